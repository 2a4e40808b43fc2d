#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "movegen.h"
#include "thread.h"

namespace {

using Stones = std::vector<std::pair<int, int>>;

std::unique_ptr<Board> board_with(const Stones& stones) {
  auto b = std::make_unique<Board>();
  for (auto [x, y] : stones) b->do_move(make_move(x, y));
  return b;
}

std::vector<ExtMove> drain(MoveGen& mg) {
  std::vector<ExtMove> out;
  for (ExtMove e = mg.next_move(); e.move != MOVE_NONE; e = mg.next_move()) out.push_back(e);
  return out;
}

std::set<Move> cells_of(const std::vector<ExtMove>& v) {
  std::set<Move> s;
  for (const ExtMove& e : v) s.insert(e.move);
  return s;
}

TEST(MovePicker, TranspositionMoveFirstAndOnlyOnce) {
  auto b = board_with({{9, 9}, {9, 10}, {10, 10}});
  const MoveList& ml = b->candidates();
  Move tt = ml.moves[ml.count - 1];
  MoveGen mg(b.get(), MAIN_TT, tt, false, 5, nullptr, MOVE_NONE);
  auto moves = drain(mg);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves[0].move, tt);
  EXPECT_EQ(moves[0].value, SCORE_NONE);
  EXPECT_EQ(std::count_if(moves.begin(), moves.end(), [&](const ExtMove& e) { return e.move == tt; }), 1);
  EXPECT_EQ(int(moves.size()), ml.count);
}

TEST(MovePicker, InvalidTranspositionMoveIsDropped) {
  auto b = board_with({{9, 9}, {9, 10}, {10, 10}});
  for (Move bad : {Move(make_move(0, 0)), Move(make_move(9, 9)), Move(1)}) {
    MoveGen mg(b.get(), MAIN_TT, bad, false, 5, nullptr, MOVE_NONE);
    auto moves = drain(mg);
    EXPECT_FALSE(cells_of(moves).count(bad));
    for (const ExtMove& e : moves) EXPECT_NE(e.value, SCORE_NONE);
  }
}

TEST(MovePicker, DescendingOrderFirstOfEqualsWinsAndEndIsSticky) {
  for (const Stones& stones : {Stones{{9, 9}}, Stones{{9, 9}, {9, 10}, {10, 10}, {3, 3}, {12, 12}, {11, 9}}}) {
    auto b = board_with(stones);
    MoveGen gen(b.get(), MAIN_TT, MOVE_NONE, false, 5, nullptr, MOVE_NONE);
    gen.generate<MAIN_ALL>();
    std::vector<ExtMove> generated(gen.begin(), gen.end());

    MoveGen mg(b.get(), MAIN_TT, MOVE_NONE, false, 5, nullptr, MOVE_NONE);
    auto moves = drain(mg);
    ASSERT_EQ(moves.size(), generated.size());
    EXPECT_EQ(cells_of(moves), cells_of(generated));
    for (size_t i = 1; i < moves.size(); ++i) EXPECT_GE(moves[i - 1].value, moves[i].value) << i;
    // Of several best moves, the one generated first comes out first.
    auto first_best = std::max_element(generated.begin(), generated.end(),
                                       [](const ExtMove& a, const ExtMove& c) { return a.value < c.value; });
    EXPECT_EQ(moves[0].move, first_best->move);
    EXPECT_GT(std::count_if(generated.begin(), generated.end(),
                            [&](const ExtMove& e) { return e.value == first_best->value; }),
              stones.size() == 1 ? 1 : 0);
    for (int i = 0; i < 3; ++i) {
      ExtMove e = mg.next_move();
      EXPECT_EQ(e.move, MOVE_NONE);
      EXPECT_EQ(e.value, SCORE_NONE);
      EXPECT_EQ(e.packed(), PACKED_NONE);
    }
  }
}

// A cell's value fades as the play moves away from it: the same stones in
// three orders leave the same lines, so every cell has the same undamped
// value, and only the distance to the last moves differs. Cells near the last
// two moves keep the most, cells near only the two before those keep less,
// cells far from all four the least; the sign never turns.
TEST(MovePicker, ValuesFadeWithTheDistanceToTheLastMoves) {
  const std::pair<int, int> near_black[2] = {{5, 5}, {6, 6}}, near_white[2] = {{5, 7}, {7, 5}};
  const std::pair<int, int> far_black[2] = {{14, 14}, {15, 15}}, far_white[2] = {{14, 16}, {16, 14}};
  auto pairs = [](const std::pair<int, int>* black, const std::pair<int, int>* white, int i) {
    return Stones{black[i], white[i]};
  };
  auto order = [&](std::initializer_list<Stones> parts) {
    Stones all;
    for (const Stones& p : parts) all.insert(all.end(), p.begin(), p.end());
    return board_with(all);
  };
  // Latest moves near the cells, two before them near, all four far.
  auto recent = order({pairs(far_black, far_white, 0), pairs(far_black, far_white, 1),
                       pairs(near_black, near_white, 0), pairs(near_black, near_white, 1)});
  auto older = order({pairs(far_black, far_white, 0), pairs(near_black, near_white, 0),
                      pairs(near_black, near_white, 1), pairs(far_black, far_white, 1)});
  auto gone = order({pairs(near_black, near_white, 0), pairs(near_black, near_white, 1),
                     pairs(far_black, far_white, 0), pairs(far_black, far_white, 1)});
  MoveGen mg_recent(recent.get(), MAIN_TT, MOVE_NONE, false, 127, nullptr, MOVE_NONE);
  MoveGen mg_older(older.get(), MAIN_TT, MOVE_NONE, false, 127, nullptr, MOVE_NONE);
  MoveGen mg_gone(gone.get(), MAIN_TT, MOVE_NONE, false, 127, nullptr, MOVE_NONE);

  int strictly_fading = 0;
  for (int x = 3; x <= 9; ++x)
    for (int y = 3; y <= 9; ++y) {
      const Move m = make_move(x, y);
      if (recent->cells[m] != EMPTY) continue;
      SCOPED_TRACE(testing::Message() << x << "," << y);
      const int a = mg_recent.score_of(m), b = mg_older.score_of(m), c = mg_gone.score_of(m);
      EXPECT_GE(std::abs(a), std::abs(b));
      EXPECT_GE(std::abs(b), std::abs(c));
      EXPECT_GE(a * b, 0);
      EXPECT_GE(b * c, 0);
      strictly_fading += std::abs(a) > std::abs(b) && std::abs(b) > std::abs(c);
    }
  EXPECT_GT(strictly_fading, 0) << "no cell is valued less once the play has moved away";
}

// Plies before the first count as near: an opening is never damped. A cell
// on none of the stones' lines has the same undamped value on every board
// below; it fades only as plies far from it come to exist.
TEST(MovePicker, PliesBeforeTheFirstAreNearEveryCell) {
  const Stones stones = {{2, 3}, {17, 15}, {2, 16}, {16, 2}};
  const Move cell = make_move(10, 10);
  int value[5] = {};
  for (size_t k = 1; k <= stones.size(); ++k) {
    auto b = board_with(Stones(stones.begin(), stones.begin() + std::ptrdiff_t(k)));
    MoveGen mg(b.get(), MAIN_TT, MOVE_NONE, false, 127, nullptr, MOVE_NONE);
    value[k] = mg.score_of(cell);
  }
  ASSERT_GT(value[1], 0);
  for (int k = 2; k <= 4; ++k) EXPECT_LE(value[k], value[k - 1]) << k << " stones";
  EXPECT_GT(value[1], value[4]);
}

// Killers and the counter move add KillerBonus on top of the damped value.
TEST(MovePicker, KillersAndCounterMoveGetTheBonus) {
  auto b = board_with({{0, 0}, {19, 19}, {0, 2}, {19, 17}, {1, 1}, {18, 18}});
  MoveGen mg(b.get(), MAIN_TT, MOVE_NONE, false, 127, nullptr, MOVE_NONE);
  Move far = make_move(10, 10), k2 = make_move(9, 9), cm = make_move(8, 8);
  Move killers[2] = {far, k2};
  MoveGen with_bonus(b.get(), MAIN_TT, MOVE_NONE, false, 127, killers, cm);
  for (Move m : {far, k2, cm}) EXPECT_EQ(with_bonus.score_of(m), mg.score_of(m) + KillerBonus);
  EXPECT_EQ(with_bonus.score_of(make_move(7, 7)), mg.score_of(make_move(7, 7)));
}

TEST(Generators, OpponentFourGivesOnlyItsCompletingCell) {
  // White has xxxx with one completing cell (the other end is blocked); black to move.
  auto b = board_with({{0, 0}, {5, 5}, {5, 4}, {5, 6}, {0, 4}, {5, 7}, {0, 8}, {5, 8}});
  ASSERT_EQ(b->side_to_move, BLACK);
  ASSERT_EQ(b->pattern_count[b->move_count][WHITE][FOUR], 1);
  for (Depth depth : {Depth(0), Depth(5), Depth(127)}) {
    MoveGen mg(b.get(), MAIN_TT, MOVE_NONE, false, depth, nullptr, MOVE_NONE);
    auto moves = drain(mg);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].move, make_move(5, 9));
    EXPECT_EQ(moves[0].value, SCORE_NONE);
  }
}

TEST(Generators, OpponentOpenThreeGivesBreaksAndOwnFours) {
  // Black: an open three on row 9 and a stone closing white's three on row 2.
  // White, to move: a closed three O x x x . . on row 2.
  auto b = board_with({{9, 8}, {2, 2}, {9, 9}, {2, 3}, {9, 10}, {2, 4}, {2, 1}});
  ASSERT_EQ(b->side_to_move, WHITE);
  const int n = b->move_count;
  ASSERT_EQ(b->pattern_count[n][BLACK][OPEN_THREE], 1);
  ASSERT_EQ(b->pattern_count[n][BLACK][FOUR], 0);

  MoveGen mg(b.get(), MAIN_TT, MOVE_NONE, false, 5, nullptr, MOVE_NONE);
  mg.generate<MAIN_ALL>();
  MoveGen ref(b.get(), MAIN_TT, MOVE_NONE, false, 5, nullptr, MOVE_NONE);
  std::set<Move> breaks;
  for (const F3Pack& p : b->f3packs[n])
    for (Move t : p.three_points)
      if (t) breaks.insert(t);
  EXPECT_EQ(breaks, (std::set<Move>{make_move(9, 7), make_move(9, 11)}));

  std::set<Move> got;
  for (const ExtMove& e : mg) {
    got.insert(e.move);
    if (breaks.count(e.move))
      EXPECT_EQ(e.value, ref.score_of(e.move) + 1024);
    else
      EXPECT_EQ(e.value, ref.score_of(e.move));
  }
  // The break cells and white's four-making cells, nothing else.
  EXPECT_EQ(got, (std::set<Move>{make_move(9, 7), make_move(9, 11), make_move(2, 5), make_move(2, 6)}));
}

TEST(Generators, OpeningNeighbourhoodAndCandidates) {
  auto b = board_with({{9, 9}, {10, 10}});
  MoveGen shallow(b.get(), MAIN_TT, MOVE_NONE, false, 1, nullptr, MOVE_NONE);
  shallow.generate<MAIN_ALL>();
  std::set<Move> expect;
  for (int i = 0; i < b->move_count; ++i)
    for (int o : N3)
      if (b->cells[b->move_stack[i] + o] == EMPTY) expect.insert(Move(b->move_stack[i] + o));
  std::set<Move> got;
  for (const ExtMove& e : shallow) got.insert(e.move);
  EXPECT_EQ(got, expect);

  MoveGen deep(b.get(), MAIN_TT, MOVE_NONE, false, 127, nullptr, MOVE_NONE);
  deep.generate<MAIN_ALL>();
  const MoveList& ml = b->candidates();
  ASSERT_EQ(deep.size(), ml.count);
  for (int i = 0; i < ml.count; ++i) EXPECT_EQ(deep.begin()[i].move, ml.moves[i]);  // list order
}

TEST(Generators, VcfMoveFilter) {
  // Black: a closed three O x x x . . on row 5 (plain fours only), a closed
  // three O x x x . on row 9 whose four at (9,12) also makes a three in
  // column 12 with (7,12) and (8,12).
  auto b = board_with({{5, 5}, {5, 4}, {5, 6}, {9, 8}, {5, 7}, {0, 0}, {9, 9}, {0, 3}, {9, 10}, {0, 6}, {9, 11},
                       {19, 19}, {8, 12}, {19, 15}, {7, 12}, {16, 19}});
  ASSERT_EQ(b->side_to_move, BLACK);
  MoveGen mg(b.get(), VCF_TT, MOVE_NONE, true, 127, nullptr, MOVE_NONE);
  auto cells = cells_of(drain(mg));
  EXPECT_TRUE(cells.count(make_move(9, 12)));
  EXPECT_FALSE(cells.count(make_move(5, 8)));
  EXPECT_FALSE(cells.count(make_move(5, 9)));
  for (Move m : cells) {
    int fours = 0;
    uint32_t any = 0;
    for (int d = 0; d < 4; ++d) {
      uint32_t w = b->flags_at(BLACK, m, d);
      fours += (w & MAKE_FOUR) != 0;
      any |= w;
    }
    EXPECT_TRUE(fours >= 2 || (fours == 1 && (any & (MAKE_OPEN_THREE | MAKE_THREE | FOUR_KEEPS_THREE))))
        << "cell " << m;
  }

  // Two fours at once are always a VCF move: black (3,3),(3,4),(3,5) closed
  // by white on (3,2), and (4,6),(5,6),(6,6) closed by white on (7,6), meet at (3,6).
  auto d4 = board_with({{3, 3}, {3, 2}, {3, 4}, {7, 6}, {3, 5}, {0, 0}, {4, 6}, {0, 3}, {5, 6}, {0, 6}, {6, 6},
                        {19, 19}});
  MoveGen mg3(d4.get(), VCF_TT, MOVE_NONE, true, 127, nullptr, MOVE_NONE);
  EXPECT_TRUE(cells_of(drain(mg3)).count(make_move(3, 6)));

  // An opponent four whose block makes no four of our own ends the VCF.
  auto blocked = board_with({{0, 0}, {5, 5}, {0, 3}, {5, 6}, {5, 4}, {5, 7}, {19, 19}, {5, 8}});
  ASSERT_EQ(blocked->side_to_move, BLACK);
  ASSERT_EQ(blocked->pattern_count[blocked->move_count][WHITE][FOUR], 1);
  MoveGen none(blocked.get(), VCF_TT, MOVE_NONE, true, 127, nullptr, MOVE_NONE);
  EXPECT_TRUE(drain(none).empty());
}

TEST(Generators, Decided) {
  // Side to move has a four: the five-making cell, valued 32000 - 1.
  auto four = board_with({{5, 5}, {0, 0}, {5, 6}, {0, 2}, {5, 7}, {0, 4}, {5, 8}, {19, 19}});
  MoveGen a(four.get(), MAIN_TT, MOVE_NONE, false, 127, nullptr, MOVE_NONE);
  ExtMove e = a.generate<DECIDED>();
  EXPECT_TRUE(e.move == make_move(5, 9) || e.move == make_move(5, 4));
  EXPECT_EQ(e.value, SCORE_WIN - 1);

  // Opponent has two fours (each closed at one end): the four point, valued 2 - 32000.
  auto two = board_with({{5, 4}, {5, 5}, {9, 4}, {5, 6}, {0, 0}, {5, 7}, {0, 3}, {5, 8}, {0, 6}, {9, 5},
                         {19, 19}, {9, 6}, {19, 16}, {9, 7}, {16, 19}, {9, 8}});
  ASSERT_EQ(two->side_to_move, BLACK);
  int plies = 0;
  ASSERT_EQ(two->check_wld(plies), WHITE);
  MoveGen c(two.get(), MAIN_TT, MOVE_NONE, false, 127, nullptr, MOVE_NONE);
  e = c.generate<DECIDED>();
  EXPECT_EQ(e.value, 2 - SCORE_WIN);
  EXPECT_EQ(e.move, two->four_point[two->move_count]);
  EXPECT_TRUE(e.move == make_move(5, 9) || e.move == make_move(9, 9));

  // Opponent has an open four and we have no four: the first candidate, in
  // list order, that takes the open four away, valued 2 - 32000. A cell that
  // leaves it standing never qualifies, however early in the list.
  auto open = board_with({{0, 0}, {5, 5}, {0, 3}, {5, 6}, {0, 6}, {5, 7}, {0, 9}, {5, 8}});
  ASSERT_EQ(open->side_to_move, BLACK);
  ASSERT_EQ(open->pattern_count[open->move_count][WHITE][OPEN_FOUR], 1);
  ASSERT_EQ(open->check_wld(plies), WHITE);
  ASSERT_EQ(plies, 2);
  const MoveList& ml = open->candidates();
  Move first_end = MOVE_NONE;
  int first_end_at = -1;
  for (int i = 0; i < ml.count && !first_end; ++i)
    if (ml.moves[i] == make_move(5, 4) || ml.moves[i] == make_move(5, 9)) first_end = ml.moves[i], first_end_at = i;
  ASSERT_GT(first_end_at, 0) << "the test needs cells before the first end in the list";
  MoveGen o(open.get(), MAIN_TT, MOVE_NONE, false, 127, nullptr, MOVE_NONE);
  e = o.generate<DECIDED>();
  EXPECT_EQ(e.move, first_end);
  EXPECT_EQ(e.value, 2 - SCORE_WIN);
  EXPECT_EQ(o.size(), 1);

  // A five already on the board: nothing to play.
  auto five = board_with({{5, 5}, {0, 0}, {5, 6}, {0, 2}, {5, 7}, {0, 4}, {5, 8}, {0, 6}, {5, 9}});
  MoveGen f(five.get(), MAIN_TT, MOVE_NONE, false, 127, nullptr, MOVE_NONE);
  EXPECT_EQ(f.generate<DECIDED>().packed(), PACKED_NONE);
}

}  // namespace
