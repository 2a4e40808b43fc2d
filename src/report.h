// Kestrune, a gomoku engine.
// report: every line of text the engine writes for the search: move notation,
// the search's reports, the analysis lines of board programs (REALTIME and
// the INFO block), its reply and the board dump. The search decides what to
// say; this says it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "board.h"
#include "search.h"

// Text forms of a move: the protocol's "x,y", and the variation's "j11" on a
// board `width` cells wide (the column y as a letter, then width - x), with
// "NONE" for MOVE_NONE, a pass of the search.
std::string move_to_string(Move m);
std::string move_to_coord(Move m, int width);
// A node count with its unit, as the report prints it.
std::string format_nodes(uint64_t n);
// The report line of a search result: nodes searched (the report counts one
// more than the threads did), the deepest ply reached, elapsed ms (likewise
// one more) and whether the variation goes with it. A rank (YXNBEST) stands
// in parentheses after "MESSAGE".
std::string format_report(const RootExtMove& r, uint64_t nodes, int ply_max, int64_t elapsed, bool with_pv,
                          int rank = 0);
// The position as the move list "MESSAGE n moves j11 k11 " (no line end).
std::string format_board(const Board& b);

// The search's report under one taking of the output lock: a line for the
// best result, or when ranked (YXNBEST) the lines in rank order, each with its
// rank and its variation.
void print_report(std::span<const RootExtMove> lines, bool ranked, bool with_pv, uint64_t nodes, int ply_max,
                  int64_t elapsed);
// The best move so far, while the search goes on ("MESSAGE REALTIME BEST").
void print_realtime_best(Move m);

// The analysis lines of board programs, chosen by the bits of INFO
// show_detail: REALTIME lines that mark the root moves as they are searched,
// and a block of INFO lines per principal variation.
constexpr uint32_t DETAIL_REALTIME = 1;
constexpr uint32_t DETAIL_PV_BLOCKS = 2;

// "MESSAGE REALTIME <what> x,y" (POS, DONE, LOST, BEST).
std::string format_realtime(const char* what, Move m);
void print_realtime(const char* what, Move m);
// The end of an iteration: "MESSAGE REALTIME REFRESH", then the best move.
void print_realtime_refresh(Move best);

// A value as the INFO block gives it: an integer, or +M<plies> / -M<plies>
// for a win or a loss that many plies away.
std::string format_eval(Score v);
// The value through the win-rate curve the evaluation was fitted on: a
// logistic of 200 units a logit, 1 for a win and 0 for a loss; four decimals.
double win_rate(Score v);
std::string format_winrate(Score v);
// What the INFO block says of the whole search beside each line: every
// thread's nodes, the ms since the command (at least 1), the deepest ply.
struct SearchTotals {
  uint64_t nodes;
  int64_t elapsed;
  int ply_max;
};
// The block of line k (1-based) of count: "INFO PV k" ... "INFO PV DONE",
// one key a line, no line end after the last.
std::string format_pv_block(const RootExtMove& r, int k, int count, const SearchTotals& t);
// The blocks of all lines under one taking of the output lock.
void print_pv_blocks(std::span<const RootExtMove> lines, const SearchTotals& t);
// The answer to a request to move: "SWAP" when the engine takes the other
// side's stones, otherwise its move, or an error when no cell is left to play.
void print_reply(Move m, bool swap);
// YXBALANCETWO's answer, "x1,y1 x2,y2", or an error when no cell is left.
std::string format_pair(Move first, Move second);
void print_pair_reply(Move first, Move second);
void print_board(const Board& b);
