// Kestrune, a gomoku engine.
// main: the process entry.
#include <cstdlib>
#include <iostream>
#include <string>

#include "benchmark.h"
#include "datagen.h"
#include "eval.h"
#include "protocol.h"

// Picks a mode from the first argument; an unknown one falls through to the protocol loop, the
// only path here that calls engine_init.
int main(int argc, char* argv[]) {
  if (argc >= 2 && std::string(argv[1]) == "bench") {
    // A missing or non-numeric argument reaches bench as 0.
    bench(argc >= 3 ? std::atoi(argv[2]) : 0);
    return 0;
  }
  if (argc >= 2 && std::string(argv[1]) == "features") {
    Eval::features(std::cin, std::cout);
    return 0;
  }
  if (argc >= 2 && std::string(argv[1]) == "selfplay") return Datagen::selfplay_main(argc - 1, argv + 1);
  if (argc >= 2 && std::string(argv[1]) == "datagen-features") return Datagen::features_main(argc - 1, argv + 1);
  engine_init();
  loop(std::cin);
  return 0;
}
