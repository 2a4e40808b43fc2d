// Kestrune, a gomoku engine.
// threat: the threat-space search, wins by continuous fours and open threes
// with every defence considered, and its uses. Its members of Thread are
// declared in thread.h. Every use has a switch of its own so that each can be
// measured alone; all are off, as no use has won its match yet.
#pragma once

#include <cstddef>

#include "board.h"
#include "eval.h"
#include "search.h"

class Thread;

// The uses at the root: a win of the side to move looked for before the
// alpha-beta, and the moves that leave the opponent such a win kept out.
// 1000 games at 0.1 s a move showed no gain over the alpha-beta alone, which
// finds these wins itself.
constexpr bool RootVct = false;
constexpr bool RootVctDefence = false;

// The uses inside the tree, each with its switch, depth in plies, node budget
// and width (threats tried a node; 0 for all). The three are off until a match
// shows one pays; the alpha-beta (search.cpp) makes them.
struct VctUse {
  bool on;
  Depth depth;
  int nodes;
  int width;
};
// At the leaves, after the VCF, for a side to move that has open threes to
// make and faces no threat: a small search, since leaves are most nodes.
constexpr VctUse LeafVct = {false, 6, 60, 4};
// At the leaves of the principal variation only, with a larger budget: a win
// found there changes the line the search follows (bench: +21% nodes at these
// settings, against +140% for LeafVct and +570% for ShallowVct).
constexpr VctUse PvLeafVct = {false, 8, 300, 0};
// In non-PV nodes of depth up to ShallowVctDepth, on the same terms as at the
// leaves, before the moves are searched: a win found cuts the node.
constexpr VctUse ShallowVct = {false, 8, 150, 4};
constexpr int ShallowVctDepth = 2;

// Where a threat search inside the tree may pay: the side to move faces no
// four and no open three (its threes would threaten nothing) and has a cell
// that makes an open three together with more (the material of most wins by
// threats; a lone three is answered too easily to be worth the nodes).
inline bool vct_worth_trying(const Board& b) {
  const int n = b.move_count;
  const Piece us = b.side_to_move, them = b.opponent;
  const auto& cls = b.class_count[n][us];
  return !b.pattern_count[n][them][FOUR] && !b.pattern_count[n][them][OPEN_THREE] &&
         cls[C_DOUBLE_THREE] + cls[C_THREE_THREE] + cls[C_THREE_TWO] +
                 cls[C_FOUR_THREE_CLOSED] > 0;
}

// A win by continuous threats for the side to move, looked for before the
// alpha-beta with a budget that the time of the move scales down (and, under
// a node limit, a quarter of it at most). On a win, r holds it, line and all;
// whether the root may play its first move is the caller's to judge.
bool root_vct(Thread& th, RootExtMove& r);

// The opponent's wins by threats, answered before the search: when a pass
// would leave the opponent a proven win, the moves the root would search
// (those `excluded` leaves) are tried against it. True when the root should
// keep off `losing`, the moves that do not break the threat.
bool root_defence(Thread& th, const CellSet* excluded, CellSet& losing);

// YXSEARCHDEFEND: the moves (among those `excluded` leaves) after which the
// opponent no longer wins by fours and threes. The opponent is threatened
// when it has a four or an open three on the board, or when a pass would
// leave it a win by threats. Each move is tried against the threat within a
// budget that the time of the move scales; a move whose refutation was not
// proven within it counts as a defence. Returns how many defences went into
// `defences`: 0 when nothing threatens, and when nothing defends.
size_t threat_defences(Thread& th, const CellSet* excluded, CellSet& defences);
