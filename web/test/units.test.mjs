// The page's modules that need no browser: the game record and its rules,
// the notations, and the reading of the engine's output.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Game, BLACK, WHITE } from '../js/game.js';
import {
  NotationError, formatPosition, parsePosition, formatHash, parseHash, formatPsq, parsePsq, formatSgf, parseSgf,
} from '../js/notation.js';
import { OutputReader, parseReportLine, winrateOf } from '../js/report.js';

const fromString = (s, rule = 'freestyle', size = 15) => new Game(size, size, rule, parsePosition(s, size, size));

describe('game', () => {
  // Black builds a row on row 8 (with white answering on row 10); the last
  // black move completes the run given.
  test('fives by rule', () => {
    const cases = [
      // [rule, position, winner]
      ['freestyle', 'a8a10b8b10c8c10d8d10e8', BLACK],
      ['freestyle', 'a8a10b8b10c8c10d8d10f8f10e8', BLACK], // six: still a win
      ['exact', 'a8a10b8b10c8c10d8d10f8f10e8', null], // six: no win
      ['exact', 'a8a10b8b10c8c10d8d10e8', BLACK],
      ['renju', 'a8a10b8b10c8c10d8d10f8f10e8', null], // black's overline is no win
      ['renju', 'a10a8b10b8c10c8d10d8f10f8o1e8', WHITE], // white's overline wins
      ['freestyle', 'a8a10b8b10c8c10d8', null],
    ];
    for (const [rule, pos, winner] of cases) {
      const r = fromString(pos, rule).result();
      assert.equal(r ? r.winner : null, winner, `${rule} ${pos}`);
    }
  });

  test('the record keeps its redo line only for the same move', () => {
    const g = fromString('h8h9i8');
    g.undo(2);
    g.play(7, 6); // h9 again: the line stays
    assert.equal(g.moves.length, 3);
    g.undo(1);
    g.play(0, 0); // another move: the rest goes
    assert.equal(formatPosition(g), 'h8a15');
    assert.equal(g.moves.length, 2);
    assert.throws(() => g.play(0, 0), /taken/);
  });

  test("an engine's line is played out only as far as it can be", () => {
    const g = fromString('h8h9');
    const c = (s) => parsePosition(s, 15, 15);
    assert.deepEqual(formatPosition(new Game(15, 15, 'freestyle', g.playable([...c('i8j9k10'), ...c('k10l11')]))), 'i8j9k10');
    assert.deepEqual(g.playable(c('i8h9j9')).length, 1); // h9 is taken
    assert.deepEqual(g.playable([{ x: 3, y: 3 }, { x: 15, y: 0 }]).length, 1); // off the board
  });

  test('a full board without a five is a draw', () => {
    // Columns in pairs of two rows: no five anywhere on a 5x5 board.
    const moves = [];
    const order = [];
    for (let y = 0; y < 5; ++y) for (let x = 0; x < 5; ++x) order.push({ x, y });
    // Colour pattern by (x + 2y) mod 4 < 2 has runs of at most two in every line.
    const black = order.filter((c) => (c.x + 2 * c.y) % 4 < 2), white = order.filter((c) => (c.x + 2 * c.y) % 4 >= 2);
    while (black.length || white.length) {
      if (black.length) moves.push(black.shift());
      if (white.length) moves.push(white.shift());
    }
    const g = new Game(5, 5, 'freestyle', moves);
    assert.deepEqual(g.result(), { winner: 0, line: [], at: 25 });
  });
});

describe('notation', () => {
  test('position strings and links round-trip; bad ones say why', () => {
    const g = fromString('h8 h9, I8');
    assert.equal(formatPosition(g), 'h8h9i8');
    assert.deepEqual(g.moves.slice(0, 2).map((m) => [m.x, m.y]), [[7, 7], [7, 6]]);
    const rect = new Game(17, 9, 'renju', parsePosition('q1a9', 17, 9));
    assert.equal(formatHash(rect), '#size=17x9&rule=renju&pos=q1a9');
    const back = parseHash(formatHash(rect), g);
    assert.deepEqual([back.width, back.height, back.rule, formatPosition(back)], [17, 9, 'renju', 'q1a9']);
    assert.equal(formatPosition(parseHash('#h8', g)), 'h8');
    const bad = [
      ['h8h', /"h" at character 3 is not a cell like h8/],
      ['h8p1', /p1 is off the 15x15 board/],
      ['h16', /h16 is off the 15x15 board/],
      ['h8h8', /h8 is played twice/],
      ['h0', /h0 is off/],
    ];
    for (const [s, why] of bad) assert.throws(() => parsePosition(s, 15, 15), (e) => e instanceof NotationError && why.test(e.message), s);
    assert.throws(() => parseHash('#size=21&pos=h8', g), /each side runs from 5 to 20/);
    assert.throws(() => parseHash('#rule=caro&pos=h8', g), /unknown rule "caro"/);
  });

  test('.psq files round-trip, skip what follows the moves, and refuse bad ones', () => {
    const g = fromString('h8h9i8', 'freestyle', 20);
    g.moves[1].ms = 1234;
    const text = formatPsq(g);
    assert.equal(text, 'Piskvorky 20x20, 11:11, 0\r\n8,13,0\r\n8,12,1234\r\n9,13,0\r\n');
    const back = parsePsq(`${text}Kestrune\r\n-1\r\n`, 'renju');
    assert.deepEqual([back.width, back.rule, formatPosition(back), back.moves[1].ms], [20, 'renju', 'h8h9i8', 1234]);
    const bad = [
      ['Piskvorky 15x15\n8,8,0\n', /first line must be like/],
      ['Piskvorky 30x30, 11:11, 0\n', /30x30 board is not supported/],
      ['Piskvorky 15x15, 11:11, 0\n8,8,0\n16,1,0\n', /line 3: 16,1 is off the 15x15 board/],
      ['Piskvorky 15x15, 11:11, 0\n8,8,0\n8,8,0\n', /line 3: 8,8 is played twice/],
    ];
    for (const [s, why] of bad) assert.throws(() => parsePsq(s, 'freestyle'), why);
  });

  test('SGF round-trips, follows the main line, and refuses what is no gomoku game', () => {
    const g = fromString('h8h9i8');
    const text = formatSgf(g, { black: 'A [x]', white: 'B', result: 'B+' });
    assert.equal(text, '(;GM[4]FF[4]CA[UTF-8]AP[Kestrune board]SZ[15]RU[Freestyle]PB[A [x\\]]PW[B]RE[B+];B[hh];W[hg];B[ih])\n');
    assert.equal(formatPosition(parseSgf(text, 'exact')), 'h8h9i8');
    // Variations: the first one is the main line.
    const tree = '(;GM[4]SZ[15:9]RU[Renju];B[aa](;W[bb];B[cc](;W[dd])(;W[ee]))(;W[ff]))';
    const v = parseSgf(tree, 'freestyle');
    assert.deepEqual([v.width, v.height, v.rule, v.moves.map((m) => `${m.x},${m.y}`).join(' ')], [15, 9, 'renju', '0,0 1,1 2,2 3,3']);
    const bad = [
      ['(;GM[1]SZ[19];B[pd])', /GM\[1\] is not gomoku/],
      ['(;GM[4]SZ[15];B[aa];B[bb])', /move 2 is B where W must play/],
      ['(;GM[4]SZ[15];B[az])', /move 1 B\[az\] is not a cell/],
      ['(;GM[4]SZ[15]AB[aa][bb])', /set-up stones/],
      ['(;GM[4]SZ[15];B[aa]', /unexpected end of file/],
      ['no tree here', /no game tree/],
    ];
    for (const [s, why] of bad) assert.throws(() => parseSgf(s, 'freestyle'), why);
  });
});

describe('engine output', () => {
  test('report lines: values, rounded nodes, and cells in the engine notation', () => {
    // On a 15x15 board the engine writes x,y as the letter of y and 15 - x.
    const r = parseReportLine('MESSAGE dep 12-18 ev -35 nd 71k tm 195 sp 365 pv h8 j7', 15, 15);
    assert.deepEqual(
      { ...r, winrate: undefined },
      { rank: 1, ranks: null, depth: 12, seldepth: 18, value: -35, mate: 0, winrate: undefined, nodes: 71000, nodesApprox: true, time: 195, nps: 365000, line: [{ x: 7, y: 7 }, { x: 8, y: 9 }] },
    );
    assert.ok(Math.abs(r.winrate - winrateOf(-35, 0)) < 1e-12 && r.winrate < 0.5);
    const win = parseReportLine('MESSAGE (2) dep 3-3 ev +v5 nd 9 tm 1 sp 9 pv a1', 20, 20);
    assert.deepEqual([win.rank, win.mate, win.winrate, win.line], [2, 5, 1, [{ x: 19, y: 0 }]]);
    assert.equal(parseReportLine('MESSAGE dep 3-3 ev -v2 nd 9 tm 1 sp 9', 20, 20).mate, -2);
    assert.equal(parseReportLine('MESSAGE Kestrune 0.4.18 by Ostravinkel', 20, 20), null);
  });

  test('the reader sorts lines into answers, reports, forbidden cells and the INFO block', () => {
    const got = [];
    const reader = new OutputReader(Object.fromEntries(
      ['greeting', 'answer', 'report', 'iteration', 'forbid', 'realtime', 'error', 'message'].map((k) => [k, (v) => got.push([k, v])]),
    ), () => ({ width: 15, height: 15 }));
    const feed = (lines) => {
      got.length = 0;
      for (const l of lines) reader.feed(l);
      return got.map(([k]) => k);
    };
    assert.deepEqual(feed(['MESSAGE Kestrune 0.4.18 by Ostravinkel', 'OK', 'FORBID 07120801.', '7,8', 'SWAP', 'ERROR no legal move', 'ERROR unsupported rule', 'MESSAGE REALTIME BEST 3,4']),
      ['greeting', 'message', 'forbid', 'answer', 'answer', 'answer', 'error', 'realtime']);
    assert.deepEqual(got[2][1], [{ x: 7, y: 12 }, { x: 8, y: 1 }]);
    assert.deepEqual(got[3][1], { move: { x: 7, y: 8 } });
    assert.deepEqual(got[7][1], { kind: 'BEST', cell: { x: 3, y: 4 } });

    // Report lines until the engine speaks the INFO block; then the block alone.
    assert.deepEqual(feed(['MESSAGE dep 5-6 ev 10 nd 100 tm 2 sp 50 pv h8']), ['report', 'iteration']);
    const block = (k, n, evalText, line) => [`INFO PV ${k}`, `INFO NUMPV ${n}`, 'INFO DEPTH 9', 'INFO SELDEPTH 14', 'INFO NODES 500',
      'INFO TOTALNODES 1200', 'INFO TOTALTIME 30', 'INFO SPEED 40000', `INFO EVAL ${evalText}`, 'INFO WINRATE 0.6', `INFO BESTLINE ${line}`, 'INFO PV DONE'];
    assert.deepEqual(feed([...block(1, 2, '+M7', '7,7 8,8'), 'MESSAGE (1) dep 9-14 ev +v7 nd 1k tm 30 sp 40 pv h8', ...block(2, 2, '-25', '1,2')]),
      ['report', 'report', 'iteration']);
    const [first, second] = got.filter(([k]) => k === 'report').map(([, r]) => r);
    assert.deepEqual([first.rank, first.ranks, first.depth, first.seldepth, first.mate, first.winrate, first.nodes, first.nps, first.line],
      [1, 2, 9, 14, 7, 0.6, 1200, 40000, [{ x: 7, y: 7 }, { x: 8, y: 8 }]]);
    assert.deepEqual([second.value, second.line], [-25, [{ x: 1, y: 2 }]]);
    assert.equal(got.at(-1)[1].length, 2);
    // A line that cuts into a block ends it and is read as itself.
    assert.deepEqual(feed(['INFO PV 1', 'INFO DEPTH 3', '7,7']), ['answer']);
  });
});
