#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <iostream>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "lineio.h"
#include "misc.h"
#include "protocol.h"
#include "thread.h"
#include "timeman.h"

namespace {

// Hands out the given lines, then the end of input.
LineSourceBuf::Source lines_of(std::deque<std::string> lines) {
  return [lines](std::string& line) mutable {
    if (lines.empty()) return false;
    line = lines.front();
    lines.pop_front();
    return true;
  };
}

TEST(LineIo, SourceLinesNeverRunTogetherAndEndTheInput) {
  LineSourceBuf buf(lines_of({"start", "15", "", "  turn 7,7  ", "end"}));
  std::istream in(&buf);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  EXPECT_EQ(words, (std::vector<std::string>{"start", "15", "turn", "7,7", "end"}));
}

TEST(LineIo, SinkGetsWholeLinesInWritingOrder) {
  std::vector<std::string> got;
  LineSinkBuf buf([&](const std::string& line) { got.push_back(line); });
  std::ostream out(&buf);
  out << "MESSAGE " << 12 << " pieces" << std::flush;
  EXPECT_TRUE(got.empty()) << "a line went out before its end";
  out << " done" << std::endl;
  out << "a\nb\n\nc" << std::endl;  // a group of lines under one lock, one of them empty
  EXPECT_EQ(got, (std::vector<std::string>{"MESSAGE 12 pieces done", "a", "b", "", "c"}));
}

// The command loop as a host without a console runs it: commands from a line
// source, every reply (the search's move line too) into a line sink.
TEST(LineIo, CommandLoopRunsBetweenASourceAndASink) {
  std::vector<std::string> got;
  LineSinkBuf sink([&](const std::string& line) {
    if (line.rfind("MESSAGE dep ", 0) != 0) got.push_back(line);  // the search's report, if it had one
  });
  std::streambuf* old = std::cout.rdbuf(&sink);
  engine_init();
  const int64_t turn = Time.timeout_turn;
  LineSourceBuf source(lines_of({"START 15", "INFO timeout_turn 300", "TURN 7,7", "ABOUT", "TURN 7,7",
                                 "START 20", "END"}));
  std::istream in(&source);
  loop(in);
  Time.timeout_turn = turn;
  std::cout.rdbuf(old);

  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].rfind("MESSAGE Kestrune ", 0), 0u) << got[0];
  EXPECT_EQ(got[1], "OK");
  // ABOUT stops the think: the move comes first, then the identity line.
  EXPECT_TRUE(got[2].find(',') != std::string::npos && got[2].find(' ') == std::string::npos) << got[2];
  EXPECT_EQ(got[3].rfind("name=\"Kestrune\"", 0), 0u) << got[3];
  EXPECT_EQ(got[4], "ERROR invalid move");  // 7,7 is taken
  EXPECT_EQ(got[5], "OK");
}

}  // namespace
