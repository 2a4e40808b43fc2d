// Reading the engine's output lines. Two forms of search report exist:
//
//  - the report line, "MESSAGE [(k) ]dep D-S ev V nd N tm T sp S[ pv c1 c2 ...]",
//    one per iteration (k ranks the lines of YXNBEST, printed as a group).
//    V is a value from the side to move's view, or +vP / -vP for a win or a
//    loss in P plies; N is rounded (12k, 3m); S is nodes a millisecond; the
//    line is in cells written as a letter for y and a number width - x.
//  - the INFO block chosen by "INFO show_detail 2": "INFO PV k", then one
//    key a line (NUMPV, DEPTH, SELDEPTH, NODES, TOTALNODES, TOTALTIME, SPEED,
//    EVAL, WINRATE, BESTLINE x,y ...), closed by "INFO PV DONE". Where it
//    comes, it is used and the report lines are not.
//
// A report is {rank, ranks, depth, seldepth, value, mate, winrate, nodes,
// nodesApprox, time, nps, line: [{x, y}]}, value and win rate from the view
// of the side to move; mate is the signed number of plies to a proven end.

// Value units per logit of the engine's evaluation (its weights were fitted
// by logistic regression at that scale): win rate = 1 / (1 + e^(-value/200)).
export const VALUE_SCALE = 200;

export function winrateOf(value, mate) {
  if (mate) return mate > 0 ? 1 : 0;
  return 1 / (1 + Math.exp(-value / VALUE_SCALE));
}

const SUFFIX = { k: 1e3, m: 1e6, g: 1e9, t: 1e12 };

function parseNodes(text) {
  const m = /^(\d+)([kmgt]?)$/.exec(text);
  return m ? Number(m[1]) * (SUFFIX[m[2]] ?? 1) : NaN;
}

// "+v5" / "-v5" (the report line) or "+M5" / "-M5" (the INFO block).
function parseValue(text) {
  const mate = /^([+-])[vM](\d+)$/.exec(text);
  if (mate) {
    const plies = Number(mate[2]);
    return { value: mate[1] === '+' ? 32000 - plies : plies - 32000, mate: mate[1] === '+' ? Math.max(plies, 1) : -Math.max(plies, 1) };
  }
  return /^-?\d+$/.test(text) ? { value: Number(text), mate: 0 } : null;
}

// A cell of the report line: the letter is y, the number counts x down from
// the width (the engine's own notation of cells).
function parseReportCell(text, width, height) {
  const m = /^([a-t])(\d{1,2})$/.exec(text);
  if (!m) return null;
  const y = m[1].charCodeAt(0) - 97, x = width - Number(m[2]);
  return x >= 0 && x < width && y >= 0 && y < height ? { x, y } : null;
}

export function parseCoord(text, width = 20, height = 20) {
  const m = /^(\d{1,2}),(\d{1,2})$/.exec(text.trim());
  if (!m) return null;
  const x = Number(m[1]), y = Number(m[2]);
  return x < width && y < height ? { x, y } : null;
}

const REPORT = /^MESSAGE (?:\((\d+)\) )?dep (\d+)-(\d+) ev (\S+) nd (\S+) tm (\d+) sp (\d+)(?: pv (.*))?$/;

export function parseReportLine(line, width, height) {
  const m = REPORT.exec(line);
  if (!m) return null;
  const v = parseValue(m[4]);
  if (!v) return null;
  const cells = (m[8] ?? '').trim().split(/\s+/).filter(Boolean).map((c) => parseReportCell(c, width, height));
  const time = Number(m[6]);
  return {
    rank: m[1] ? Number(m[1]) : 1,
    ranks: null,
    depth: Number(m[2]),
    seldepth: Number(m[3]),
    value: v.value,
    mate: v.mate,
    winrate: winrateOf(v.value, v.mate),
    nodes: parseNodes(m[5]),
    nodesApprox: /[kmgt]$/.test(m[5]),
    time,
    nps: Number(m[7]) * 1000,
    line: cells.every(Boolean) ? cells : cells.slice(0, cells.indexOf(null)),
  };
}

// Turns the engine's lines into events for the page. Feed it every line;
// it calls the handlers it was given:
//   greeting(text), answer({move} | {swap} | {none}), report(report),
//   iteration(reports) after a complete set of ranked lines,
//   forbid(cells), realtime({kind, cell}), error(text), message(text).
export class OutputReader {
  constructor(handlers, size = () => ({ width: 15, height: 15 })) {
    this.on = handlers;
    this.size = size;
    this.block = null; // the INFO block being read
    this.infoBlocks = false; // the engine speaks the INFO block
    this.set = []; // reports of the iteration being read
    this.greeted = false;
  }

  emit(name, arg) {
    this.on[name]?.(arg);
  }

  // Reports arrive rank by rank; rank 1 opens a new iteration, and the set
  // is complete at the last rank (the block's NUMPV, or one for BEGIN).
  collect(report) {
    if (report.rank === 1) this.set = [];
    this.set[report.rank - 1] = report;
    this.emit('report', report);
    if (!report.ranks || report.rank >= report.ranks) this.emit('iteration', this.set.filter(Boolean));
  }

  feed(line) {
    const { width, height } = this.size();
    if (this.block) return this.feedBlock(line, width, height);
    if (/^INFO PV \d+$/.test(line)) {
      this.infoBlocks = true;
      this.block = { rank: Number(line.slice(8)) };
      return;
    }
    if (/^-?\d+,-?\d+$/.test(line)) return this.emit('answer', { move: parseCoord(line, width, height) });
    if (line === 'SWAP') return this.emit('answer', { swap: true });
    if (line === 'ERROR no legal move') return this.emit('answer', { none: true });
    if (line.startsWith('FORBID ')) {
      const digits = line.slice(7).replace(/\.$/, '');
      const cells = [];
      for (let i = 0; i + 4 <= digits.length; i += 4)
        cells.push({ x: Number(digits.slice(i, i + 2)), y: Number(digits.slice(i + 2, i + 4)) });
      return this.emit('forbid', cells);
    }
    if (line.startsWith('ERROR')) return this.emit('error', line);
    const rt = /^MESSAGE REALTIME (POS|DONE|LOST|BEST|REFRESH)(?: (\d+,\d+))?$/.exec(line);
    if (rt) return this.emit('realtime', { kind: rt[1], cell: rt[2] ? parseCoord(rt[2], width, height) : null });
    if (!this.greeted && /^MESSAGE \S+ \S+ by /.test(line)) {
      this.greeted = true;
      return this.emit('greeting', line.slice(8));
    }
    if (line.startsWith('MESSAGE ') && REPORT.test(line)) {
      if (this.infoBlocks) return; // the same iteration, told in the block
      const report = parseReportLine(line, width, height);
      if (report) return this.collect(report);
    }
    if (line.startsWith('MESSAGE ')) return this.emit('message', line.slice(8));
    this.emit('message', line);
  }

  feedBlock(line, width, height) {
    const b = this.block;
    if (line === 'INFO PV DONE') {
      this.block = null;
      const v = parseValue(b.EVAL ?? '0') ?? { value: 0, mate: 0 };
      const winrate = b.WINRATE !== undefined && !Number.isNaN(Number(b.WINRATE)) ? Number(b.WINRATE) : winrateOf(v.value, v.mate);
      const line = (b.BESTLINE ?? '').trim().split(/\s+/).filter(Boolean).map((c) => parseCoord(c, width, height));
      return this.collect({
        rank: b.rank,
        ranks: Number(b.NUMPV) || 1,
        depth: Number(b.DEPTH) || 0,
        seldepth: Number(b.SELDEPTH) || Number(b.DEPTH) || 0,
        value: v.value,
        mate: v.mate,
        winrate,
        nodes: Number(b.TOTALNODES ?? b.NODES) || 0,
        nodesApprox: false,
        time: Number(b.TOTALTIME) || 0,
        nps: Number(b.SPEED) || 0,
        line: line.every(Boolean) ? line : line.slice(0, line.indexOf(null)),
      });
    }
    const m = /^INFO ([A-Z]+) ?(.*)$/.exec(line);
    if (m) b[m[1]] = m[2];
    else {
      // Something else cut into the block: it is dropped, the line read as usual.
      this.block = null;
      this.feed(line);
    }
  }
}
