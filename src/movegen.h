// Kestrune, a gomoku engine.
// movegen: the staged move picker and its generators by kind of threat.
#pragma once

#include <cstdint>
#include <ostream>

#include "board.h"
#include "search.h"

struct ExtMove {
  Move move;
  int16_t value;

  // Moves travel packed in one word: move low, value high.
  uint32_t packed() const { return uint32_t(move) | (uint32_t(uint16_t(value)) << 16); }
  static ExtMove unpack(uint32_t w) { return {Move(w & 0xFFFF), int16_t(uint16_t(w >> 16))}; }
};

constexpr uint32_t PACKED_NONE = 0x7D020000;  // move 0, value 32002

// The picker's value scale (SeeWeight in board.cpp). A move's static value is
// what its stone makes on its four lines (a four or an open three 2048, a
// closed three or an open two 256, a two 16, a one 1) less what it spends,
// plus what it takes from the opponent, damped for cells far from the last
// moves; bonuses on that scale order the special moves.
constexpr int ForcingValue = 2048;       // makes a four or an open three: forces the reply
constexpr int KillerBonus = 1536;        // a killer or the counter move
constexpr int ThreeDefenceBonus = 1024;  // a cell that stops an open three
constexpr int OutrightFourBonus = 2048;  // a defender's four that wins outright
constexpr int TrivialValue = 11;         // at most ones (or a far, damped two)
// The main pick adds history / HistoryOrderDiv (at most +-128) to the static
// value: it orders moves of like value. At 16 (+-512) the history overruled
// the patterns and lost its match (49.0 % over 777 games at 0.1 s); 64 won
// (+18 Elo, 2707 games).
constexpr int HistoryOrderDiv = 64;

enum Stage : int {
  MAIN_TT, MAIN_GEN, MAIN_PICK, MAIN_END,
  VCF_TT, VCF_GEN, VCF_PICK, VCF_END,
  VCT_ATTACK_TT, VCT_ATTACK_GEN, VCT_ATTACK_PICK, VCT_ATTACK_END,
  VCT_DEFENCE_TT, VCT_DEFENCE_GEN, VCT_DEFENCE_PICK, VCT_DEFENCE_END
};

enum GenType : int {
  DECIDED, THREE_DEFENCE, CANDIDATES, NEIGHBOURHOOD,
  MAIN_ALL, VCF_ALL, VCF_NEAR, FIVES, EVERY_EMPTY, VCT_ATTACK, VCT_DEFENCE
};

class MoveGen {
 public:
  // With `excluded`, the picker of a filtered root (RootFilter in search.h
  // decides what is excluded): those cells are never generated, the side to
  // move's fives come first (such a root does not stop where the board has
  // decided the game, and the generators leave them out there), and when
  // nothing else is offered every other empty cell is tried, so that the root
  // always has a move while any is allowed.
  // With `history` (the side to move's butterfly history, main search only),
  // the pick of the main stage orders by the static value plus the history
  // over HistoryOrderDiv.
  MoveGen(Board* board, Stage stage, Move tt_move, bool vcf_root, Depth depth,
          const Move* killers, Move counter_move, const CellSet* excluded = nullptr,
          const int16_t* history = nullptr);

  ExtMove next_move();
  int16_t score_of(Move m) const;
  template <GenType T> ExtMove generate();

  // Number of entries in the list (the root counts the moves of MAIN_ALL).
  int size() const { return int(last - moves); }
  const ExtMove* begin() const { return moves; }
  const ExtMove* end() const { return last; }

  friend std::ostream& operator<<(std::ostream& os, const MoveGen& mg);

 private:
  // A cell's static value, what a stone gains and takes (See), and that value
  // damped and with the bonuses (Scorer, behind score_of): each reads what it
  // needs of the board and the picker once, for the generators that value
  // many cells.
  struct See;
  struct Scorer;

  void add(Move m, int value);
  template <bool All> ExtMove generate_vcf();
  void add_vct_threat(Move m, const See& see);
  ExtMove first() const { return last != moves ? moves[0] : ExtMove::unpack(PACKED_NONE); }

  ExtMove moves[402];
  ExtMove* last;
  uint64_t generated[17];
  int cur;
  Board* board;
  Stage stage;
  Move tt_move;
  bool vcf_root;
  Depth depth;
  Move killers[2];
  Move counter_move;
  bool filtered;
  const int16_t* history;
};

template <> ExtMove MoveGen::generate<DECIDED>();
template <> ExtMove MoveGen::generate<THREE_DEFENCE>();
template <> ExtMove MoveGen::generate<CANDIDATES>();
template <> ExtMove MoveGen::generate<NEIGHBOURHOOD>();
template <> ExtMove MoveGen::generate<MAIN_ALL>();
template <> ExtMove MoveGen::generate<VCF_ALL>();
template <> ExtMove MoveGen::generate<VCF_NEAR>();
template <> ExtMove MoveGen::generate<FIVES>();
template <> ExtMove MoveGen::generate<EVERY_EMPTY>();
template <> ExtMove MoveGen::generate<VCT_ATTACK>();
template <> ExtMove MoveGen::generate<VCT_DEFENCE>();
