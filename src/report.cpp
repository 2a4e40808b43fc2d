// Kestrune, a gomoku engine.
// report: the text of the search's lines, each written whole under the output
// lock.
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "misc.h"
#include "thread.h"

namespace {

// Turns moves, scores, node counts and boards into protocol text. The format functions only build
// strings; the print functions hand one finished string to this helper, which writes it in a
// single output statement. Text of several lines is therefore joined with inner newlines first and
// carries none at the end, since the line end is added here. Scores and totals come from the
// caller, but the report line also reads the board width from Threads.
void reply(const std::string& line) { sync_cout << line << sync_endl; }

}  // namespace

std::string move_to_string(Move m) {
  return std::to_string(move_x(m)) + "," + std::to_string(move_y(m));
}

std::string move_to_coord(Move m, int width) {
  if (m == MOVE_NONE) return "NONE";
  // With width 15, x = 4 and y = 9 give 'j' and 15 - 4 = 11, so "j11".
  return char('a' + move_y(m)) + std::to_string(width - move_x(m));
}

// Division truncates, and each unit starts at ten of itself to keep some precision: 9999 stays
// "9999", 10000 becomes "10k", 9999999 is "9999k" and 10000000 is "10m".
std::string format_nodes(uint64_t n) {
  if (n < 10000ULL) return std::to_string(n);
  if (n < 10000000ULL) return std::to_string(n / 1000) + "k";
  if (n < 10000000000ULL) return std::to_string(n / 1000000) + "m";
  if (n < 10000000000000ULL) return std::to_string(n / 1000000000) + "g";
  return std::to_string(n / 1000000000000ULL) + "t";
}

std::string format_report(const RootExtMove& r, uint64_t nodes, int ply_max, int64_t elapsed, bool with_pv,
                          int rank) {
  std::ostringstream ss;
  ss << "MESSAGE ";
  if (rank) ss << "(" << rank << ") ";
  ss << "dep " << int(r.depth) << "-" << std::max<int>(r.depth, ply_max) << " ev ";
  // Decisive scores are stored as a distance from SCORE_WIN, so the difference is the number of
  // plies: SCORE_WIN - 5 prints "+v5", and 4 - SCORE_WIN prints "-v4".
  if (is_win(r.score))
    ss << "+v" << SCORE_WIN - r.score;
  else if (is_loss(r.score))
    ss << "-v" << r.score + SCORE_WIN;
  else
    ss << r.score;
  // The speed is in nodes per millisecond, rounded down. elapsed must not be zero;
  // Thread::print_message passes the clock plus one.
  ss << " nd " << format_nodes(nodes) << " tm " << elapsed << " sp " << nodes / uint64_t(elapsed);
  if (with_pv && r.pv[0] != MOVE_NONE) {
    ss << " pv";
    // The line ends at the first MOVE_NONE, or at MAX_PLIES when it fills the array.
    for (int i = 0; i < MAX_PLIES && r.pv[i] != MOVE_NONE; ++i) ss << " " << move_to_coord(r.pv[i], Threads.width);
  }
  return ss.str();
}

std::string format_board(const Board& b) {
  std::string text = "MESSAGE " + std::to_string(b.move_count) + (b.move_count >= 2 ? " moves " : " move ");
  for (int i = 0; i < b.move_count; ++i) text += move_to_coord(b.move_stack[i], b.width()) + ' ';
  return text;
}

void print_report(std::span<const RootExtMove> lines, bool ranked, bool with_pv, uint64_t nodes, int ply_max,
                  int64_t elapsed) {
  std::string text;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (k) text += "\n";
    // Ranked lines count from 1, because rank 0 means no rank is printed, and they show the
    // variation whatever with_pv says.
    text += ranked ? format_report(lines[k], nodes, ply_max, elapsed, true, int(k + 1))
                   : format_report(lines[k], nodes, ply_max, elapsed, with_pv);
  }
  reply(text);
}

void print_realtime_best(Move m) { reply("MESSAGE REALTIME BEST " + move_to_string(m)); }

std::string format_realtime(const char* what, Move m) {
  return std::string("MESSAGE REALTIME ") + what + " " + move_to_string(m);
}

void print_realtime(const char* what, Move m) { reply(format_realtime(what, m)); }

// Both lines go out in one reply, so no other thread's output can come between them.
void print_realtime_refresh(Move best) { reply("MESSAGE REALTIME REFRESH\n" + format_realtime("BEST", best)); }

std::string format_eval(Score v) {
  if (is_win(v)) return "+M" + std::to_string(SCORE_WIN - v);
  if (is_loss(v)) return "-M" + std::to_string(SCORE_WIN + v);
  return std::to_string(v);
}

double win_rate(Score v) {
  if (is_win(v)) return 1.0;
  if (is_loss(v)) return 0.0;
  // An even score of 0 gives 0.5, and 200 gives about 0.731.
  return 1.0 / (1.0 + std::exp(-double(v) / 200.0));
}

std::string format_winrate(Score v) {
  char text[16];
  std::snprintf(text, sizeof text, "%.4f", win_rate(v));
  return text;
}

std::string format_pv_block(const RootExtMove& r, int k, int count, const SearchTotals& t) {
  // Keeps the speed division below from dividing by zero; 50000 nodes in 250 ms give 200000 nodes
  // a second.
  const int64_t ms = std::max<int64_t>(t.elapsed, 1);
  std::ostringstream ss;
  ss << "INFO PV " << k << "\nINFO NUMPV " << count << "\nINFO DEPTH " << int(r.depth) << "\nINFO SELDEPTH "
     << std::max<int>(r.depth, t.ply_max) << "\nINFO NODES " << r.nodes << "\nINFO TOTALNODES " << t.nodes
     << "\nINFO TOTALTIME " << ms << "\nINFO SPEED " << t.nodes * 1000 / uint64_t(ms) << "\nINFO EVAL "
     << format_eval(r.score) << "\nINFO WINRATE " << format_winrate(r.score) << "\nINFO BESTLINE";
  for (int i = 0; i < MAX_PLIES && r.pv[i] != MOVE_NONE; ++i) ss << " " << move_to_string(r.pv[i]);
  ss << "\nINFO PV DONE";
  return ss.str();
}

void print_pv_blocks(std::span<const RootExtMove> lines, const SearchTotals& t) {
  std::string text;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (k) text += "\n";
    text += format_pv_block(lines[k], int(k + 1), int(lines.size()), t);
  }
  reply(text);
}

void print_reply(Move m, bool swap) {
  // The swap is tested first, so it is answered even when m is MOVE_NONE.
  reply(swap ? "SWAP" : m == MOVE_NONE ? "ERROR no legal move" : move_to_string(m));
}

std::string format_pair(Move first, Move second) {
  // One missing move voids the whole pair; half an answer is not printed.
  if (first == MOVE_NONE || second == MOVE_NONE) return "ERROR no legal move";
  return move_to_string(first) + " " + move_to_string(second);
}

void print_pair_reply(Move first, Move second) { reply(format_pair(first, second)); }

void print_board(const Board& b) { reply(format_board(b)); }
