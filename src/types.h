// Kestrune, a gomoku engine.
// types: the values every module speaks in: cells and moves, pieces, rules,
// game results, and the search's scores, depths and bounds.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Cells and moves
//
// The 20x20 board lies in a 32x32 array with at least four border cells on
// every side, so a walk of up to four steps from a board cell never wraps.
// A move is the index of its cell: x,y is x * 32 + y + 132.

using Move = uint16_t;
constexpr Move MOVE_NONE = 0;

constexpr int BOARD_SIDE = 20;  // the largest side, and the default
constexpr int MIN_BOARD_SIDE = 5;
constexpr int ARRAY_CELLS = 1024;
constexpr int MAX_PLIES = 400;  // stones on a full board

constexpr Move make_move(int x, int y) { return Move(x * 32 + y + 132); }
constexpr int move_x(Move m) { return (m >> 5) - 4; }
constexpr int move_y(Move m) { return (m & 31) - 4; }
constexpr bool is_board_cell(int m) {
  return m >= 0 && m < ARRAY_CELLS && (m >> 5) >= 4 && (m >> 5) <= 23 && (m & 31) >= 4 &&
         (m & 31) <= 23;
}

// ---------------------------------------------------------------------------
// Pieces, rules and results

enum Piece : uint32_t { BLACK = 0, WHITE = 1, EMPTY = 2, BORDER = 3 };
constexpr Piece operator~(Piece c) { return Piece(c ^ 1); }

enum Rule : uint32_t { FREESTYLE = 0, EXACT_FIVE = 1, RENJU = 4 };

// Result codes of the game-result tests; BLACK and WHITE name the winner.
constexpr int DRAW = 4;
constexpr int NO_RESULT = 5;

// ---------------------------------------------------------------------------
// Search values

// Value of a position for the side to move (negamax).
using Score = int16_t;
// Remaining depth in plies.
using Depth = int8_t;

// A win at ply p is SCORE_WIN - p; every value from SCORE_WIN_MIN up is a
// win, and its negation a loss.
constexpr Score SCORE_DRAW = 0;
constexpr Score SCORE_WIN = 32000;
constexpr Score SCORE_INFINITE = 32001;
constexpr Score SCORE_NONE = 32002;
constexpr Score SCORE_WIN_MIN = 31600;

constexpr bool is_win(int v) { return v >= SCORE_WIN_MIN; }
constexpr bool is_loss(int v) { return v <= -SCORE_WIN_MIN; }
// A win or a loss: the game's outcome is known.
constexpr bool is_decisive(int v) { return is_win(v) || is_loss(v); }

enum Bound : uint8_t { BOUND_NONE = 0, BOUND_UPPER = 1, BOUND_LOWER = 2, BOUND_EXACT = 3 };
