// The game record: board size, rule, the moves in order (with the time each
// took) and a cursor, the number of moves on the board now. Moves past the
// cursor are the redo line; playing a move other than the next one there
// starts a new line. Cells are {x, y}: x the column from the left, y the row
// from the top, both from 0, as in the engine protocol.

export const RULES = {
  freestyle: { code: 0, label: 'Freestyle' },
  exact: { code: 1, label: 'Exactly five' },
  renju: { code: 4, label: 'Renju' },
};

export const BLACK = 1;
export const WHITE = 2;

export const MIN_SIDE = 5;
export const MAX_SIDE = 20;

const DIRECTIONS = [[1, 0], [0, 1], [1, 1], [1, -1]];

export class Game {
  constructor(width = 15, height = width, rule = 'freestyle', moves = []) {
    if (!validSide(width) || !validSide(height)) throw new Error(`board sides run from ${MIN_SIDE} to ${MAX_SIDE}`);
    if (!RULES[rule]) throw new Error(`unknown rule ${rule}`);
    this.width = width;
    this.height = height;
    this.rule = rule;
    this.moves = [];
    this.cursor = 0;
    for (const m of moves) this.play(m.x, m.y, m.ms ?? 0);
  }

  clone() {
    const g = new Game(this.width, this.height, this.rule);
    g.moves = this.moves.map((m) => ({ ...m }));
    g.cursor = this.cursor;
    return g;
  }

  // The moves on the board now.
  played() {
    return this.moves.slice(0, this.cursor);
  }

  colourOf(index) {
    return index % 2 === 0 ? BLACK : WHITE;
  }

  toMove() {
    return this.colourOf(this.cursor);
  }

  // A width x height grid of 0 (empty), BLACK or WHITE after the first n moves.
  grid(n = this.cursor) {
    const g = Array.from({ length: this.height }, () => new Array(this.width).fill(0));
    for (let i = 0; i < n; ++i) g[this.moves[i].y][this.moves[i].x] = this.colourOf(i);
    return g;
  }

  onBoard(x, y) {
    return Number.isInteger(x) && Number.isInteger(y) && x >= 0 && y >= 0 && x < this.width && y < this.height;
  }

  // Why (x, y) cannot be played now, or null when it can. Black's renju
  // fouls are the engine's to tell (forbidden, a set of "x,y" keys).
  refusal(x, y, forbidden = null) {
    if (!this.onBoard(x, y)) return 'off the board';
    if (this.result()) return 'the game is over';
    if (this.grid()[y][x]) return 'that cell is taken';
    if (this.rule === 'renju' && this.toMove() === BLACK && forbidden?.has(`${x},${y}`))
      return 'that cell is forbidden for black under renju';
    return null;
  }

  // Plays (x, y) at the cursor. The redo line is kept when the move is its
  // next one, and dropped otherwise.
  play(x, y, ms = 0) {
    if (!this.onBoard(x, y)) throw new Error(`${x},${y} is off the ${this.width}x${this.height} board`);
    if (this.grid()[y][x]) throw new Error(`${x},${y} is taken`);
    const next = this.moves[this.cursor];
    if (next && next.x === x && next.y === y) {
      ++this.cursor;
      return;
    }
    this.moves.length = this.cursor;
    this.moves.push({ x, y, ms });
    ++this.cursor;
  }

  // The start of a line of moves from the cursor (an engine's variation)
  // that can be played out: up to the first cell that is taken, off the
  // board or named twice.
  playable(line) {
    const g = this.grid();
    const seen = new Set();
    const out = [];
    for (const c of line) {
      const key = `${c.x},${c.y}`;
      if (!this.onBoard(c.x, c.y) || g[c.y][c.x] || seen.has(key)) break;
      seen.add(key);
      out.push(c);
    }
    return out;
  }

  undo(plies = 1) {
    this.cursor = Math.max(0, this.cursor - plies);
  }

  redo() {
    if (this.cursor < this.moves.length) ++this.cursor;
  }

  jump(n) {
    this.cursor = Math.max(0, Math.min(this.moves.length, n));
  }

  // The stones of the five that move `index` made, or null. Freestyle: five
  // or more. Exactly five: exactly five, for both sides. Renju: exactly five
  // for black (an overline is a foul, no win), five or more for white.
  fiveOf(index, grid) {
    const { x, y } = this.moves[index];
    const colour = this.colourOf(index);
    const exact = this.rule === 'exact' || (this.rule === 'renju' && colour === BLACK);
    for (const [dx, dy] of DIRECTIONS) {
      const line = [{ x, y }];
      for (const s of [1, -1])
        for (let k = 1; ; ++k) {
          const cx = x + s * k * dx, cy = y + s * k * dy;
          if (!this.onBoard(cx, cy) || grid[cy][cx] !== colour) break;
          line.push({ x: cx, y: cy });
        }
      if (line.length === 5 || (line.length > 5 && !exact)) return line;
    }
    return null;
  }

  // The game's end at the cursor: {winner: BLACK|WHITE|0 (a draw), line, at}
  // or null while it goes on. A record that goes on past a five ends there.
  result() {
    const g = Array.from({ length: this.height }, () => new Array(this.width).fill(0));
    for (let i = 0; i < this.cursor; ++i) {
      const m = this.moves[i];
      g[m.y][m.x] = this.colourOf(i);
      const line = this.fiveOf(i, g);
      if (line) return { winner: this.colourOf(i), line, at: i + 1 };
    }
    if (this.cursor === this.width * this.height) return { winner: 0, line: [], at: this.cursor };
    return null;
  }
}

export function validSide(n) {
  return Number.isInteger(n) && n >= MIN_SIDE && n <= MAX_SIDE;
}
