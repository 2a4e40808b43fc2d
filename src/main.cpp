// Kestrune, a gomoku engine.
// main: the process entry.
#include <cstdlib>
#include <iostream>
#include <string>

#include "protocol.h"

int main(int argc, char* argv[]) {
  if (argc >= 2 && std::string(argv[1]) == "bench") {
    bench(argc >= 3 ? std::atoi(argv[2]) : 0);
    return 0;
  }
  engine_init();
  loop(std::cin);
  return 0;
}
