// Kestrune, a gomoku engine.
// protocol: the command loop of the Gomocup protocol and the engine identity.
// The lines the search writes are in report.h.
#pragma once

#include <istream>

namespace Engine {
constexpr const char* NAME = "Kestrune";
constexpr const char* VERSION = "0.4.18";
constexpr const char* AUTHOR = "Ostravinkel";
constexpr const char* COUNTRY = "Veloria";
}  // namespace Engine

// Reads and carries out commands from in until END or the end of input (which
// counts as END); any search still running is stopped, and has answered,
// before it returns. Works on any stream. engine_init() must have run first.
void loop(std::istream& in);
// Start-up: search tables, one thread, the default hash table, the greeting.
void engine_init();
