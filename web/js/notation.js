// Writing games down and reading them back: position strings (and the link
// that carries one), Piskvork .psq files and SGF. Every reader checks all of
// its input before it builds anything and throws a NotationError whose
// message says what is wrong and where, so that a bad paste or file changes
// nothing.

import { Game, RULES, validSide, MIN_SIDE, MAX_SIDE } from './game.js';

export class NotationError extends Error {}

const LETTERS = 'abcdefghijklmnopqrst';

// ---- position strings: column letter, then row number from the bottom ----

export function cellName(x, y, height) {
  return `${LETTERS[x]}${height - y}`;
}

export function formatPosition(game) {
  return game.played().map((m) => cellName(m.x, m.y, game.height)).join('');
}

// The moves of a position string such as "h8h9i8" on a width x height board,
// black first. Blanks and commas between cells are allowed.
export function parsePosition(text, width, height) {
  const s = text.trim().toLowerCase().replace(/[\s,]+/g, '');
  const moves = [];
  const seen = new Set();
  const cell = /([a-z])(\d{1,2})/y;
  let pos = 0;
  while (pos < s.length) {
    cell.lastIndex = pos;
    const m = cell.exec(s);
    if (!m) throw new NotationError(`"${s.slice(pos, pos + 6)}" at character ${pos + 1} is not a cell like h8`);
    const x = LETTERS.indexOf(m[1]);
    const row = Number(m[2]);
    if (x < 0 || x >= width || row < 1 || row > height)
      throw new NotationError(`${m[0]} is off the ${width}x${height} board`);
    const y = height - row;
    if (seen.has(`${x},${y}`)) throw new NotationError(`${m[0]} is played twice`);
    seen.add(`${x},${y}`);
    moves.push({ x, y, ms: 0 });
    pos = cell.lastIndex;
  }
  return moves;
}

// ---- the link: size, rule and position in the URL's fragment ----
// #size=15&rule=renju&pos=h8h9i8 (size WxH for a rectangle); a bare position
// string (#h8h9i8) keeps the size and rule of the game on the page.

export function formatHash(game) {
  const size = game.width === game.height ? `${game.width}` : `${game.width}x${game.height}`;
  return `#size=${size}&rule=${game.rule}&pos=${formatPosition(game)}`;
}

export function parseSize(text) {
  const m = /^(\d{1,2})(?:x(\d{1,2}))?$/.exec(String(text).trim().toLowerCase());
  const w = m ? Number(m[1]) : NaN;
  const h = m ? Number(m[2] ?? m[1]) : NaN;
  if (!validSide(w) || !validSide(h))
    throw new NotationError(`board size "${text}": each side runs from ${MIN_SIDE} to ${MAX_SIDE} (15, 20 or 17x13)`);
  return { width: w, height: h };
}

// A game from a fragment, or null for an empty one.
export function parseHash(hash, current) {
  const h = decodeURIComponent(hash.replace(/^#/, '')).trim();
  if (!h) return null;
  if (!h.includes('=')) return new Game(current.width, current.height, current.rule, parsePosition(h, current.width, current.height));
  const params = new URLSearchParams(h);
  const { width, height } = params.has('size') ? parseSize(params.get('size')) : current;
  const rule = params.get('rule') ?? current.rule;
  if (!RULES[rule]) throw new NotationError(`unknown rule "${rule}" (freestyle, exact or renju)`);
  return new Game(width, height, rule, parsePosition(params.get('pos') ?? '', width, height));
}

// ---- Piskvork .psq ----
// "Piskvorky WxH, L1:L2, h", then one "x,y,ms" line per move, 1-based. Lines
// after the moves (engine names, a result) are the program's and are skipped.

export function formatPsq(game) {
  const lines = [`Piskvorky ${game.width}x${game.height}, 11:11, 0`];
  for (const m of game.played()) lines.push(`${m.x + 1},${m.y + 1},${Math.max(0, Math.round(m.ms ?? 0))}`);
  return lines.join('\r\n') + '\r\n';
}

export function parsePsq(text, rule) {
  const lines = text.replace(/^\uFEFF/, '').split(/\r?\n/);
  const head = /^Piskvorky\s+(\d+)x(\d+),\s*\d+:\d+,\s*\d+\s*$/.exec(lines[0] ?? '');
  if (!head) throw new NotationError('the first line must be like "Piskvorky 15x15, 11:11, 0"');
  const width = Number(head[1]), height = Number(head[2]);
  if (!validSide(width) || !validSide(height))
    throw new NotationError(`a ${width}x${height} board is not supported (sides ${MIN_SIDE} to ${MAX_SIDE})`);
  const moves = [];
  const seen = new Set();
  for (let i = 1; i < lines.length; ++i) {
    const m = /^\s*(-?\d+),(-?\d+),(-?\d+)\s*$/.exec(lines[i]);
    if (!m) break;
    const x = Number(m[1]) - 1, y = Number(m[2]) - 1;
    if (x < 0 || y < 0 || x >= width || y >= height)
      throw new NotationError(`line ${i + 1}: ${m[1]},${m[2]} is off the ${width}x${height} board`);
    if (seen.has(`${x},${y}`)) throw new NotationError(`line ${i + 1}: ${m[1]},${m[2]} is played twice`);
    seen.add(`${x},${y}`);
    moves.push({ x, y, ms: Math.max(0, Number(m[3])) });
  }
  return new Game(width, height, rule, moves);
}

// ---- SGF (GM[4], gomoku) ----

const SGF_RULE = { freestyle: 'Freestyle', exact: 'Exactly five', renju: 'Renju' };

function sgfEscape(s) {
  return s.replace(/[\\\]]/g, (c) => `\\${c}`);
}

export function formatSgf(game, { black = '', white = '', result = '' } = {}) {
  const size = game.width === game.height ? `${game.width}` : `${game.width}:${game.height}`;
  let s = `(;GM[4]FF[4]CA[UTF-8]AP[Kestrune board]SZ[${size}]RU[${SGF_RULE[game.rule]}]`;
  if (black) s += `PB[${sgfEscape(black)}]`;
  if (white) s += `PW[${sgfEscape(white)}]`;
  if (result) s += `RE[${result}]`;
  game.played().forEach((m, i) => {
    s += `;${i % 2 === 0 ? 'B' : 'W'}[${LETTERS[m.x]}${LETTERS[m.y]}]`;
  });
  return s + ')\n';
}

// The nodes of the main line (the first variation wherever the tree
// branches) of the file's first game tree; a node is a list of properties.
function sgfNodes(text) {
  let i = text.indexOf('(');
  if (i < 0) throw new NotationError('no game tree "(;...)" found');
  const skip = () => {
    while (i < text.length && /\s/.test(text[i])) ++i;
  };
  const value = (id) => {
    let v = '';
    ++i; // [
    while (i < text.length && text[i] !== ']') {
      if (text[i] === '\\') ++i;
      v += text[i++] ?? '';
    }
    if (i >= text.length) throw new NotationError(`a value of ${id} is not closed with ]`);
    ++i; // ]
    return v;
  };
  const node = () => {
    ++i; // ;
    const props = [];
    for (skip(); /[A-Za-z]/.test(text[i] ?? ''); skip()) {
      const id = /^[A-Za-z]+/.exec(text.slice(i))[0];
      i += id.length;
      skip();
      const values = [];
      for (; text[i] === '['; skip()) values.push(value(id));
      if (!values.length) throw new NotationError(`property ${id} has no value`);
      props.push({ id: id.toUpperCase(), values });
    }
    return props;
  };
  // A tree: "(", its nodes, its variations, ")". Only the first variation
  // is kept; the others are read past.
  const tree = (keep) => {
    ++i; // (
    const nodes = [];
    for (skip(); text[i] === ';'; skip()) nodes.push(node());
    if (!nodes.length) throw new NotationError(`a game tree without nodes at character ${i + 1}`);
    let first = true;
    for (; text[i] === '('; skip()) {
      const rest = tree(keep && first);
      if (keep && first) nodes.push(...rest);
      first = false;
    }
    if (text[i] !== ')') throw new NotationError(`unexpected ${i < text.length ? `"${text[i]}" at character ${i + 1}` : 'end of file'}`);
    ++i;
    return keep ? nodes : [];
  };
  return tree(true);
}

export function parseSgf(text, rule) {
  const nodes = sgfNodes(text);
  const root = nodes[0];
  const prop = (id) => root.find((p) => p.id === id)?.values[0];
  const gm = prop('GM');
  if (gm !== undefined && gm.trim() !== '4') throw new NotationError(`GM[${gm}] is not gomoku (GM[4])`);
  const sz = (prop('SZ') ?? '15').trim();
  const m = /^(\d+)(?::(\d+))?$/.exec(sz);
  const width = m ? Number(m[1]) : NaN, height = m ? Number(m[2] ?? m[1]) : NaN;
  if (!validSide(width) || !validSide(height)) throw new NotationError(`board size SZ[${sz}] is not supported (sides ${MIN_SIDE} to ${MAX_SIDE})`);
  const ru = (prop('RU') ?? '').trim().toLowerCase();
  const sgfRule = Object.keys(SGF_RULE).find((r) => SGF_RULE[r].toLowerCase() === ru);
  if (root.some((p) => p.id === 'AB' || p.id === 'AW'))
    throw new NotationError('set-up stones (AB/AW) are not supported, only moves');
  const moves = [];
  const seen = new Set();
  for (const node of nodes) {
    for (const p of node) {
      if (p.id !== 'B' && p.id !== 'W') continue;
      const n = moves.length + 1;
      const want = moves.length % 2 === 0 ? 'B' : 'W';
      if (p.id !== want) throw new NotationError(`move ${n} is ${p.id} where ${want} must play (the sides alternate, black first)`);
      const v = p.values[0].trim().toLowerCase();
      const x = LETTERS.indexOf(v[0]), y = LETTERS.indexOf(v[1]);
      if (v.length !== 2 || x < 0 || y < 0 || x >= width || y >= height)
        throw new NotationError(`move ${n} ${p.id}[${v}] is not a cell of the ${width}x${height} board`);
      if (seen.has(`${x},${y}`)) throw new NotationError(`move ${n} ${p.id}[${v}] is played twice`);
      seen.add(`${x},${y}`);
      moves.push({ x, y, ms: 0 });
    }
  }
  return new Game(width, height, sgfRule ?? rule, moves);
}
