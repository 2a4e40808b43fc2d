// Kestrune, a gomoku engine.
// protocol: the Gomocup command loop.
#include "protocol.h"

#include <iostream>

#include "misc.h"
#include "thread.h"
#include "tt.h"

// --- placeholders ---
void engine_init() {
  sync_cout << "MESSAGE " << Engine::NAME << " " << Engine::VERSION << " by " << Engine::AUTHOR << sync_endl;
}
void loop(std::istream&) {}
