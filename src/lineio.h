// Kestrune, a gomoku engine.
// lineio: the protocol's lines when the engine talks to something other than
// a console. The command loop reads words from any std::istream, and every
// writer writes whole lines to std::cout under the output lock, flushing each
// one. A host without a console (the WebAssembly build in a browser page)
// hands the loop a stream over a line source and puts a line sink behind
// std::cout: the commands and the replies, and the code that reads and
// writes them, stay those of the console engine.
#pragma once

#include <functional>
#include <streambuf>
#include <string>

// An input buffer that asks its source for one line at a time. The source
// waits until a line is there and returns false at the end of input; the
// line is read as if a newline followed it.
class LineSourceBuf : public std::streambuf {
 public:
  using Source = std::function<bool(std::string&)>;
  explicit LineSourceBuf(Source source) : source(std::move(source)) {}

 protected:
  int_type underflow() override;

 private:
  Source source;
  std::string line;
};

// An output buffer that hands each finished line, without its newline, to its
// sink the moment the newline is written, which is while the writer still
// holds the output lock: lines reach the sink whole and in the order of the
// lock. A flush has nothing to add.
class LineSinkBuf : public std::streambuf {
 public:
  using Sink = std::function<void(const std::string&)>;
  explicit LineSinkBuf(Sink sink) : sink(std::move(sink)) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  Sink sink;
  std::string pending;
};
