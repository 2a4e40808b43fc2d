// Kestrune, a gomoku engine.
// benchmark: a fixed set of positions searched with one thread to a fixed
// depth. The total node count is a signature of the search: a change that is
// meant not to alter play must not change it.
#include "benchmark.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "misc.h"
#include "report.h"
#include "search.h"
#include "thread.h"
#include "timeman.h"
#include "tt.h"

namespace {

// Moves as offsets from the centre (10,10), black first.
const char* BenchPositions[] = {
    "-10,7, -8,9, -10,6, -7,9, -10,5, -6,9, -5,9, -10,4, -4,9, -10,3, -3,9, -10,2, -5,8",
    "-10,6, -10,9, -7,9, -7,6",
    "7,7, 4,7, 5,7, 3,6, 5,5, 4,4, 3,5, 4,1, 5,3, 2,5",
    "-4,-10, -3,9, -2,-10, -2,-8, -3,-7, -4,-8, -5,-7, -2,-7, -2,-6",
    "-10,9, -6,5, -7,6, -6,9, -5,6",
    "6,7, 3,4, 4,5, 1,5, 2,6, 7,2, 4,2",
    "-7,6, -5,4, -5,8, -9,4, -7,2, -5,2, -6,5, -7,5",
    "-10,3, -4,9, -9,4, -5,8, -8,5, -6,7, -3,7",
    "7,-9, 7,-8, 6,-9, 8,-6, 7,-4",
    "-8,5, -8,4, -8,2, -5,3, -6,2, -6,3, -5,4",
    "-1,6, -1,7, -1,8, -2,5, -2,7, -3,6",
    "7,8, 7,7, 8,7, 7,5, 7,6, 6,5, 5,5, 6,4",
    "6,-8, 5,-7, 7,-6, 6,-5, 4,-5, 3,-4, 4,-8, 4,-7, 5,-8, 7,-8, 3,-6",
    "7,-6, 5,-7, 3,-8, 0,-5, 1,-4",
    "0,8, 0,7, -1,6, 1,5, 2,4, 1,4, 1,3, 2,3, 3,3, 2,5, 3,5",
    "-6,-9, -6,-6, -9,-6, -3,-8, -7,-5, -8,-7, -6,-4",
    "-2,7, 0,7, 2,7, -2,5, 0,6",
    "-8,7, -6,7, -8,5, -5,5, -6,4",
    "-8,7, -8,6, -7,5, -6,5, -6,7",
    "0,7, 0,6, 2,6, 2,5, 2,3",
    "-5,7, -5,5, -2,5, -3,4, -2,4",
    "-6,7, -5,6, -2,6, -4,6, -3,5",
    "-5,7, -6,6, -7,7, -5,6, -6,3",
    "-8,-8, -6,-6, -4,-5, -6,-7",
    "-8,-8, -6,-6, -4,-5, -7,-6",
    "-8,-8, -6,-6, -4,-5, -6,-4",
    "-8,6, -5,4, -7,7, -6,5",
    "-2,7, -1,7, 0,7, -2,5, -1,5, 0,4",
    "6,7, 7,6, 8,4",
    "-9,-9, -9,-7, -7,-9, -7,-7, -5,-9, -9,-5, -6,-4",
    "4,8, 3,5, 4,6, 5,4, 5,5, 3,7, 3,4, 4,5, 6,6, 4,4, 6,3, 6,4, 7,4, 5,3, 2,6, 3,6, 5,2, 4,1, 7,5, 2,7, 1,8, 5,7, 8,5, 9,6, 4,7, 3,8, 3,9, 8,3, 7,6, 6,2, 7,1, 7,7, 5,6, 8,6, 4,3, 2,5, 0,5, 3,1, 2,0, 2,1, 5,1",
    "-10,9, -10,8, -9,8, -9,9, -10,7, -9,7, -8,9, -8,8, -8,7, -10,6, -9,6, -7,9, -7,8",
    "-1,9, 0,9, -2,9, 1,9, -3,9, 2,9, 3,7",
    "-2,-2, 1,1, -3,-3, 2,2, -2,-3, 2,1, -3,-2, 1,2, 2,0, -2,-4, 3,2, -1,-2, 1,3, -3,-1, 0,1, -4,-3, 0,-3",
    "7,7, 5,5, 6,6, 4,4",
    // Middle games from self-play, rich in fours and threes.
    "7,7, 4,7, 5,7, 3,6, 5,5, 4,4, 3,5, 4,1, 5,3, 2,5, 5,6, 5,4, 5,8, 5,9, 2,4, 4,6, 4,5, 7,5, 3,4, 2,3, 6,7, 7,8, 1,4, 3,1",
    "6,7, 3,4, 4,5, 1,5, 2,6, 7,2, 4,2, 4,4, 2,4, 2,5, 1,6, 3,6, 3,5, 5,5, 6,4, 7,5, 1,3, 4,6, 5,6, 0,3, -1,2, 0,2, 0,1, 6,6, 7,7, 6,1, -2,3, 1,0",
    "-1,6, -1,7, -1,8, -2,5, -2,7, -3,6, 0,5, -3,8, -1,4, -2,3, -3,5, -5,6, -2,4, 0,4, -4,4, -4,6, -6,6, -3,4, -4,5, -5,5, -5,4, -6,4, -7,3, -5,3, -4,2, -4,3, -3,3, -1,5, 1,3, -5,8",
    "7,-6, 5,-7, 3,-8, 0,-5, 1,-4, 5,-6, 1,-6, 6,-7, 1,-5, 1,-7, 5,-5, 6,-6, 4,-5, 6,-5, 6,-4, 3,-7, 4,-7, 6,-8, 6,-9, 4,-6, 3,-5, 2,-5, 3,-6, 4,-8, 7,-5, 0,-6",
    "0,7, 0,6, 2,6, 2,5, 2,3, 1,4, 1,5, 0,3, -1,2, 0,4, -1,4, 0,2, 0,5, -2,3, 1,7, -3,3, -1,3, -1,1, -2,2, -2,0, -1,5, -1,6, -3,-1, 4,4, 3,4, 4,5, -3,5, -2,5, 3,6, -3,0, 0,1, -4,3",
    "-8,6, -5,4, -7,7, -6,5, -7,6, -7,4, -6,4, -5,6, -4,7, -5,5, -5,7, -6,7, -6,8, -9,5, -7,5, -5,3, -5,2, -8,4, -4,6, -7,9, -4,5, -4,4, -4,8, -4,9, -6,6, -3,9, -5,8, -3,8, -6,2, -3,3, -2,4, -3,5, -4,3, -6,1, -2,5, -6,9",
};

// Turns one line of the table into moves by reading number, comma, number, then the comma that
// separates pairs. Text that does not fit this shape ends the list at that point without an error,
// so a typing slip in the table shortens the position silently.
std::vector<Move> parse_offsets(const std::string& s) {
  std::vector<Move> moves;
  std::istringstream in(s);
  int dx, dy;
  char comma;
  while (in >> dx >> comma >> dy) {
    // Offsets run from the centre, so adding 10 gives board coordinates: "-10,7" becomes
    // make_move(0, 17), and -10 to 9 covers 0 to 19.
    moves.push_back(make_move(dx + 10, dy + 10));
    in >> comma;
  }
  return moves;
}

}  // namespace

void bench(int depth) {
  // The depth is at least 1 from here on, so each position runs one iteration or more and has a
  // result to print.
  if (depth <= 0) depth = 10;
  search_init();
  Threads.set(1);
  TT.resize(16);
  Thread* th = Threads.main();
  uint64_t nodes = 0;
  // The clock starts after the table and the thread are set up, so their cost stays out of the
  // speed.
  const int64_t start = now();

  for (const char* pos : BenchPositions) {
    // Table and threads start afresh for each position, so that its node count does not depend on
    // the positions searched before it.
    TT.clear();
    Threads.reset();
    for (Move m : parse_offsets(pos)) Threads.do_move(m);

    th->reset_search();
    Threads.stop = false;
    Time.start_time = now();
    // A budget no search will use up, so that depth alone ends it and the node count does not vary
    // with the machine's speed. The quarter leaves room for sums with the start time without
    // overflow.
    Time.turn_time = INT64_MAX / 4;
    TT.new_search();
    // Deepens one ply at a time, storing the result of each finished iteration in rems before the
    // next begins.
    for (int d = 1; d <= depth; ++d) {
      th->root_depth = Depth(d);
      RootExtMove r;
      r.score = th->search_iteration();
      r.depth = Depth(d);
      std::memcpy(r.pv, th->pv, sizeof(r.pv));
      th->rems.push_back(r);
      // The test comes after the push, so the deciding iteration is the one printed below.
      // Positions decided early add the nodes of fewer depths to the total.
      if (is_decisive(r.score)) break;
    }
    nodes += th->node_cnt;
    std::cerr << "position " << pos << ": " << move_to_string(th->rems.back().pv[0]) << " ev "
              << th->rems.back().score << " nodes " << th->node_cnt << std::endl;
  }

  // The extra millisecond keeps the division below from dividing by zero when the run takes less
  // than one.
  const int64_t elapsed = now() - start + 1;
  std::cout << "Total nodes   : " << nodes << "\n"
            << "Time (ms)     : " << elapsed << "\n"
            << "Nodes/second  : " << nodes * 1000 / uint64_t(elapsed) << std::endl;
}
