// What the end-to-end tests share: starting the engine, reading its lines
// against expectations, and (on Linux) reading its memory from /proc.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine_process.h"

// Generous: a loaded machine or a sanitized build starts slowly.
constexpr int E2E_TIMEOUT_MS = 10000;

inline std::unique_ptr<EngineProcess> start_engine() {
  auto engine = std::make_unique<EngineProcess>(engine_command());
  EXPECT_EQ(engine->read_line(E2E_TIMEOUT_MS).value_or("<no greeting>"), GREETING);
  return engine;
}

// An expected line ending in '*' matches any line with that prefix.
inline bool line_matches(const std::string& expected, const std::string& line) {
  if (!expected.empty() && expected.back() == '*')
    return line.compare(0, expected.size() - 1, expected, 0, expected.size() - 1) == 0;
  return line == expected;
}

// Reads one line per expected entry, in order.
inline void expect_lines(EngineProcess& engine, const std::vector<std::string>& expected,
                         int timeout_ms = E2E_TIMEOUT_MS) {
  for (const std::string& e : expected) {
    auto line = engine.read_line(timeout_ms);
    ASSERT_TRUE(line.has_value()) << "no line within the timeout, expected: " << e;
    EXPECT_TRUE(line_matches(e, *line)) << "expected: " << e << "\n     got: " << *line;
  }
}

// Nothing is left unanswered: the next line after ABOUT is its answer.
inline void expect_nothing_more(EngineProcess& engine) {
  ASSERT_TRUE(engine.send("ABOUT"));
  expect_lines(engine, {IDENTITY});
}

// END ends the process cleanly.
inline void end_engine(EngineProcess& engine, int timeout_ms = 2 * E2E_TIMEOUT_MS) {
  ASSERT_TRUE(engine.send("END"));
  EXPECT_EQ(engine.wait_exit(timeout_ms).value_or(-1), 0);
}

#ifdef __linux__
// A number of /proc/<pid>/status, such as "Threads" or "VmHWM" (in kB).
inline long long proc_status(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1));
  return -1;
}

// The largest memory mapping of the process in MiB: the hash table is one
// block, far larger than anything else the engine maps.
inline long largest_mapping_mib(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  unsigned long long largest = 0;
  while (std::getline(maps, line)) {
    unsigned long long lo, hi;
    char dash;
    std::istringstream range(line);
    if (range >> std::hex >> lo >> dash >> hi && hi - lo > largest) largest = hi - lo;
  }
  return long(largest >> 20);
}
#endif
