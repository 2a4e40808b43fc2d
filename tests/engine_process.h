// Kestrune test support: an engine running as a child process, driven over
// pipes the way a game manager drives it.
//
// The command is an argv vector, so the same tests can run a native build
// ({ENGINE_PATH}) or a Windows build under Wine ({"wine", "pbrain-kestrune.exe"}).
// Every read and wait takes a timeout, so a hung engine fails a test quickly
// instead of hanging it. The child is killed when the object goes away.
//
// Timeouts are meant for a native optimised build. A sanitizer build starts
// and thinks several times slower; the environment variable
// KESTRUNE_TIMEOUT_SCALE (a whole factor, 1 by default) stretches every read
// and exit wait so that the same tests hold there.
//
// KESTRUNE_ENGINE_CMD, when set, replaces the engine under test: it is split
// at blanks into the command (for instance "wine /path/pbrain-kestrune.exe").
//
// POSIX only (posix_spawn, pipes, poll).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// What the engine says of itself: its first line, and its answer to ABOUT.
const std::string GREETING = "MESSAGE Kestrune 0.4.18 by Ostravinkel";
const std::string IDENTITY =
    R"(name="Kestrune", version="0.4.18", author="Ostravinkel", country="Veloria")";

// The command that starts the engine under test, with extra arguments.
inline std::vector<std::string> engine_command(const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv;
  if (const char* cmd = std::getenv("KESTRUNE_ENGINE_CMD"); cmd && *cmd) {
    std::string word;
    for (const char* c = cmd;; ++c) {
      if (*c == ' ' || *c == '\0') {
        if (!word.empty()) argv.push_back(word), word.clear();
        if (*c == '\0') break;
      } else
        word += *c;
    }
  } else
    argv.push_back(ENGINE_PATH);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// The engine is a native process whose memory maps can be read in /proc.
inline bool native_engine() {
  const char* cmd = std::getenv("KESTRUNE_ENGINE_CMD");
  return !cmd || !*cmd;
}

class EngineProcess {
 public:
  explicit EngineProcess(const std::vector<std::string>& argv) {
    if (argv.empty()) throw std::invalid_argument("EngineProcess: empty command");
    // A write to an engine that has died must fail with EPIPE, not kill the
    // test process.
    signal(SIGPIPE, SIG_IGN);

    int in_pipe[2], out_pipe[2];
    // Close-on-exec everywhere: a child spawned by another test must not
    // inherit our ends, or the engine would never see the end of its input.
    if (pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("EngineProcess: pipe");
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
      close(in_pipe[0]), close(in_pipe[1]);
      throw std::runtime_error("EngineProcess: pipe");
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    close(out_pipe[1]);
    if (rc != 0) {
      close(in_pipe[1]), close(out_pipe[0]);
      pid_ = -1;
      throw std::runtime_error("EngineProcess: cannot start " + argv[0]);
    }
    to_engine_ = in_pipe[1];
    from_engine_ = out_pipe[0];
  }

  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  ~EngineProcess() {
    close_stdin();
    if (from_engine_ >= 0) close(from_engine_);
    if (pid_ > 0 && !exit_status_) {
      kill(pid_, SIGKILL);
      int status;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
  }

  pid_t pid() const { return pid_; }

  // Writes bytes as they are (no newline added). False if the engine's input
  // is closed or the engine has gone.
  bool send_raw(const std::string& bytes) {
    if (to_engine_ < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(to_engine_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }

  // Writes one line, ended by "\n".
  bool send(const std::string& line) { return send_raw(line + "\n"); }

  // The next output line without its line end ("\n", or "\r\n" as a Windows
  // build writes it), or nothing if no whole line arrives within timeout_ms or
  // the output ends first.
  std::optional<std::string> read_line(int timeout_ms = 5000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(scaled(timeout_ms));
    while (true) {
      size_t eol = pending_.find('\n');
      if (eol != std::string::npos) {
        std::string line = pending_.substr(0, eol);
        pending_.erase(0, eol + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      if (from_engine_ < 0 || output_ended_) return std::nullopt;
      int left = remaining_ms(deadline);
      if (left <= 0) return std::nullopt;

      pollfd pfd{from_engine_, POLLIN, 0};
      int r = poll(&pfd, 1, left);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return std::nullopt;
      char buf[4096];
      ssize_t n = read(from_engine_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        output_ended_ = true;
        continue;
      }
      pending_.append(buf, size_t(n));
    }
  }

  // A timeout stretched by KESTRUNE_TIMEOUT_SCALE.
  static int64_t scaled(int64_t timeout_ms) {
    static const int64_t factor = [] {
      const char* s = std::getenv("KESTRUNE_TIMEOUT_SCALE");
      long f = s ? std::strtol(s, nullptr, 10) : 1;
      return int64_t(f >= 1 && f <= 100 ? f : 1);
    }();
    return timeout_ms * factor;
  }

  // True if no output at all arrives within timeout_ms (not stretched: a
  // slower engine only makes silence easier to see). Prefer a following
  // command with a known answer to prove silence; this is for the rare case
  // where waiting is the point (a search that must not print).
  bool quiet_for(int timeout_ms) {
    if (!pending_.empty()) return false;
    pollfd pfd{from_engine_, POLLIN, 0};
    int r;
    while ((r = poll(&pfd, 1, timeout_ms)) < 0 && errno == EINTR) {}
    return r == 0;
  }

  // Ends the engine's input (end of file for the engine).
  void close_stdin() {
    if (to_engine_ >= 0) close(to_engine_);
    to_engine_ = -1;
  }

  // The exit code once the engine has exited (128 + n when killed by signal
  // n), or nothing if it is still running after timeout_ms.
  std::optional<int> wait_exit(int timeout_ms = 5000) {
    if (exit_status_) return exit_status_;
    auto deadline = Clock::now() + std::chrono::milliseconds(scaled(timeout_ms));
    while (true) {
      int status;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status)
                       : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                             : -1;
        return exit_status_;
      }
      if (r < 0 && errno != EINTR) return std::nullopt;
      if (remaining_ms(deadline) <= 0) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  using Clock = std::chrono::steady_clock;

  static int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
  }

  pid_t pid_ = -1;
  int to_engine_ = -1;
  int from_engine_ = -1;
  bool output_ended_ = false;
  std::string pending_;
  std::optional<int> exit_status_;
};
