// Kestrune, a gomoku engine.
// wasm: the process entry of the WebAssembly build, which runs in a Web
// Worker on behalf of a browser page. The worker hands over each command line
// with kestrune_command(); the lines queue here, and the command loop reads
// them through a LineSourceBuf as its input stream. std::cout writes into a
// LineSinkBuf whose lines queue for the worker, which takes them with
// kestrune_take_output() when Module.kestruneDrain() is called on its thread.
// The protocol and the loop are the console engine's.
//
// Threaded build: the loop runs on a thread of its own, as on a console, and
// a command stops a search the moment it arrives. The worker's own thread
// only passes lines and starts threads, so it never blocks.
//
// Single-threaded build: the loop and the search run on the worker's thread.
// The loop reads the lines that have come, and returns when they run out,
// as at the end of any input; main() then waits for more (Asyncify suspends
// it while the worker takes in messages) and runs the loop again. A search
// runs inside the loop, and its poll (command_waiting) suspends it now and
// then to let the worker take in commands; one that has come stops the
// search. Every call from main() down to the poll is direct, so Asyncify,
// told to ignore indirect calls, instruments only those functions. A page
// must send each command whole in one message, which the page's worker
// hands over line by line before the engine runs again.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "benchmark.h"
#include "lineio.h"
#include "misc.h"
#include "protocol.h"

#ifdef __EMSCRIPTEN_PTHREADS__
#include <condition_variable>
#endif

namespace {

std::mutex input_mutex;
std::deque<std::string> input;

std::mutex output_mutex;
// Lines the worker has not taken yet, each ending in a newline.
std::string output;
// What kestrune_take_output() handed out last; it lives until the next call.
std::string taken;

void post_line(const std::string& line) {
  bool first;
  {
    std::lock_guard<std::mutex> lock(output_mutex);
    first = output.empty();
    output += line;
    output += '\n';
  }
  // One call per batch: a drain takes every line queued before it runs.
#ifdef __EMSCRIPTEN_PTHREADS__
  if (first) MAIN_THREAD_ASYNC_EM_ASM({ Module.kestruneDrain(); });
#else
  if (first) EM_ASM({ Module.kestruneDrain(); });
#endif
}

#ifdef __EMSCRIPTEN_PTHREADS__

std::condition_variable input_cv;

bool next_line(std::string& line) {
  std::unique_lock<std::mutex> lock(input_mutex);
  input_cv.wait(lock, [] { return !input.empty(); });
  line = std::move(input.front());
  input.pop_front();
  return true;
}

#else

// Suspends the caller (Asyncify) until the worker has been handed a line.
EM_ASYNC_JS(void, wait_for_command, (), {
  await new Promise(resolve => { Module.kestruneWake = resolve; });
});

// Suspends the caller for one turn of the worker's event loop, in which the
// messages that have reached it are handled. A message on a channel of its
// own queues behind those already posted to the worker, and costs far less
// than a timer, which the browser holds back to some milliseconds when it is
// set again and again.
EM_ASYNC_JS(void, yield_to_worker, (), {
  if (!Module.kestruneYield) {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { const r = Module.kestruneResume; Module.kestruneResume = null; r(); };
    Module.kestruneYield = channel.port2;
  }
  await new Promise(resolve => {
    Module.kestruneResume = resolve;
    Module.kestruneYield.postMessage(0);
  });
});

// The lines that have come; false, the end of this input, once they run out.
bool drained = false;

bool next_line(std::string& line) {
  if (input.empty()) {
    drained = true;
    return false;
  }
  line = std::move(input.front());
  input.pop_front();
  return true;
}

#endif

// The console engine's main: `bench [depth]`, or the command loop.
void run(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "bench") {
    bench(args.size() >= 2 ? std::atoi(args[1].c_str()) : 0);
    return;
  }
  engine_init();
  LineSourceBuf source(next_line);
  std::istream in(&source);
#ifdef __EMSCRIPTEN_PTHREADS__
  loop(in);
#else
  // Until END: a return with lines unread is one.
  do {
    while (input.empty()) wait_for_command();
    drained = false;
    loop(in);
  } while (drained);
#endif
}

}  // namespace

#ifndef __EMSCRIPTEN_PTHREADS__

// How often a search lets the worker take in commands. A turn of the event
// loop and the unwinding and rewinding of the search's stack cost some tens
// of microseconds; every 20 ms that is well under a per cent of the speed,
// and a stop waits at most that long.
constexpr int64_t YIELD_INTERVAL_MS = 20;

bool command_waiting() {
  static int64_t last_yield = 0;
  if (!input.empty()) return true;
  if (now() - last_yield < YIELD_INTERVAL_MS) return false;
  yield_to_worker();
  last_yield = now();
  return !input.empty();
}

#endif

extern "C" {

// A command line from the page. In the single-threaded build it wakes the
// loop if the loop is waiting for one.
EMSCRIPTEN_KEEPALIVE void kestrune_command(const char* line) {
  {
    std::lock_guard<std::mutex> lock(input_mutex);
    input.emplace_back(line);
  }
#ifdef __EMSCRIPTEN_PTHREADS__
  input_cv.notify_one();
#else
  EM_ASM({
    const wake = Module.kestruneWake;
    Module.kestruneWake = null;
    if (wake) wake();
  });
#endif
}

// Every output line queued since the last call, each ending in a newline.
EMSCRIPTEN_KEEPALIVE const char* kestrune_take_output() {
  std::lock_guard<std::mutex> lock(output_mutex);
  taken.swap(output);
  output.clear();
  return taken.c_str();
}

}  // extern "C"

int main(int argc, char* argv[]) {
  // Never destroyed: threads may still write while the runtime winds down.
  static LineSinkBuf* sink = new LineSinkBuf(post_line);
  std::cout.rdbuf(sink);
  std::vector<std::string> args(argv + 1, argv + argc);
#ifdef __EMSCRIPTEN_PTHREADS__
  // The worker's thread must stay free to start the engine's threads and to
  // pass lines; the engine runs on a thread of its own, which is never joined.
  new NativeThread([args] { run(args); });
#else
  run(args);
#endif
  return 0;
}
