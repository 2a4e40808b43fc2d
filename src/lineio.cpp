// Kestrune, a gomoku engine.
// lineio: stream buffers over a line source and a line sink.
#include "lineio.h"

std::streambuf::int_type LineSourceBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (!source(line)) return traits_type::eof();
  // Words never run from one line into the next.
  line.push_back('\n');
  setg(line.data(), line.data(), line.data() + line.size());
  return traits_type::to_int_type(*gptr());
}

// Unbuffered: every character comes here or through xsputn, and a line goes
// out the moment its newline is written, which is before the flush and
// before the writer lets go of the output lock.
std::streambuf::int_type LineSinkBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  if (ch == '\n') {
    sink(pending);
    pending.clear();
  } else
    pending.push_back(ch);
  return c;
}

std::streamsize LineSinkBuf::xsputn(const char* s, std::streamsize n) {
  for (std::streamsize i = 0; i < n; ++i) overflow(traits_type::to_int_type(s[i]));
  return n;
}
