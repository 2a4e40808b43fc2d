// Draws the board as SVG: grid, coordinates, stones with move numbers, the
// last move, the winning five, black's forbidden cells under renju, the
// principal variation as numbered ghost stones and the ranked candidate
// moves as labelled cells. Every cell has a hit area carrying data-cell="x,y"
// that reports clicks.

import { BLACK } from './game.js';
import { cellName } from './notation.js';

const NS = 'http://www.w3.org/2000/svg';
const C = 36; // one cell
const M = 30; // margin for the coordinates

function el(name, attrs = {}, parent = null, text = null) {
  const e = document.createElementNS(NS, name);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (text !== null) e.textContent = text;
  if (parent) parent.appendChild(e);
  return e;
}

const cx = (x) => M + C / 2 + x * C;
const cy = (y) => M + C / 2 + y * C;

// The star points of the usual boards: the centre, and four more on boards
// of 13 and above.
function starPoints(w, h) {
  const pts = [];
  if (w % 2 && h % 2) pts.push([(w - 1) / 2, (h - 1) / 2]);
  if (w >= 13 && h >= 13) {
    const d = w >= 19 ? 4 : 3;
    pts.push([d, d], [w - 1 - d, d], [d, h - 1 - d], [w - 1 - d, h - 1 - d]);
  }
  return pts;
}

export class BoardView {
  constructor(svg, onClick) {
    this.svg = svg;
    this.onClick = onClick;
    this.size = null;
    svg.addEventListener('click', (e) => {
      const cell = e.target.closest?.('[data-cell]');
      if (!cell) return;
      const [x, y] = cell.dataset.cell.split(',').map(Number);
      this.onClick(x, y);
    });
  }

  // The parts that depend on the size only: board, grid, labels, hit areas.
  layout(w, h) {
    this.size = `${w}x${h}`;
    const svg = this.svg;
    svg.replaceChildren();
    svg.setAttribute('viewBox', `0 0 ${2 * M + w * C} ${2 * M + h * C}`);
    el('rect', { class: 'wood', x: 0, y: 0, width: 2 * M + w * C, height: 2 * M + h * C, rx: 10 }, svg);
    const grid = el('g', { class: 'grid' }, svg);
    for (let x = 0; x < w; ++x) el('line', { x1: cx(x), y1: cy(0), x2: cx(x), y2: cy(h - 1) }, grid);
    for (let y = 0; y < h; ++y) el('line', { x1: cx(0), y1: cy(y), x2: cx(w - 1), y2: cy(y) }, grid);
    for (const [x, y] of starPoints(w, h)) el('circle', { class: 'star', cx: cx(x), cy: cy(y), r: 3.5 }, grid);
    const labels = el('g', { class: 'labels' }, svg);
    for (let x = 0; x < w; ++x) {
      const letter = cellName(x, 0, 1)[0];
      el('text', { x: cx(x), y: M - 10 }, labels, letter);
      el('text', { x: cx(x), y: 2 * M + h * C - 8 }, labels, letter);
    }
    for (let y = 0; y < h; ++y) {
      el('text', { x: M / 2, y: cy(y) + 4 }, labels, String(h - y));
      el('text', { x: 1.5 * M + w * C, y: cy(y) + 4 }, labels, String(h - y));
    }
    this.layers = {};
    // Bottom to top; the candidates' labels sit over the ghost stones.
    for (const name of ['marks', 'stones', 'hints', 'labels', 'hits']) this.layers[name] = el('g', { class: name }, svg);
    for (let y = 0; y < h; ++y)
      for (let x = 0; x < w; ++x)
        el('rect', { class: 'hit', x: cx(x) - C / 2, y: cy(y) - C / 2, width: C, height: C, 'data-cell': `${x},${y}` }, this.layers.hits)
          .appendChild(el('title', {}, null, cellName(x, y, h)));
  }

  // view: {game, numbers, forbidden: [{x,y}], pv: [{x,y}], nbest: [{x,y,label}],
  //        best: {x,y}|null, lost: [{x,y}]}
  render(view) {
    const { game } = view;
    if (this.size !== `${game.width}x${game.height}`) this.layout(game.width, game.height);
    const { marks, stones, hints, labels } = this.layers;
    for (const layer of [marks, stones, hints, labels]) layer.replaceChildren();

    const result = game.result();
    const played = game.played();
    played.forEach((m, i) => {
      const colour = game.colourOf(i) === BLACK ? 'black' : 'white';
      const last = i === played.length - 1;
      const g = el('g', { class: `stone ${colour}${last ? ' last' : ''}`, 'data-cell': `${m.x},${m.y}` }, stones);
      el('circle', { cx: cx(m.x), cy: cy(m.y), r: C * 0.45 }, g);
      if (view.numbers) el('text', { x: cx(m.x), y: cy(m.y) + 4.5 }, g, String(i + 1));
      else if (last) el('circle', { class: 'last-dot', cx: cx(m.x), cy: cy(m.y), r: 4 }, g);
    });
    if (result && result.line.length) {
      const a = result.line.reduce((p, q) => (q.x + q.y * 100 < p.x + p.y * 100 ? q : p));
      const b = result.line.reduce((p, q) => (q.x + q.y * 100 > p.x + p.y * 100 ? q : p));
      el('line', { class: 'five', x1: cx(a.x), y1: cy(a.y), x2: cx(b.x), y2: cy(b.y) }, hints);
    }

    for (const f of view.forbidden ?? [])
      el('path', {
        class: 'forbid', 'data-cell': `${f.x},${f.y}`,
        d: `M${cx(f.x) - 7},${cy(f.y) - 7}L${cx(f.x) + 7},${cy(f.y) + 7}M${cx(f.x) + 7},${cy(f.y) - 7}L${cx(f.x) - 7},${cy(f.y) + 7}`,
      }, marks);

    for (const l of view.lost ?? [])
      el('circle', { class: 'lost', cx: cx(l.x), cy: cy(l.y), r: 5 }, marks);

    for (const n of view.nbest ?? []) {
      const g = el('g', { class: `nbest${n.rank === 1 ? ' first' : ''}`, 'data-cell': `${n.x},${n.y}` }, labels);
      el('rect', { x: cx(n.x) - C * 0.46, y: cy(n.y) - C * 0.46, width: C * 0.92, height: C * 0.92, rx: 6 }, g);
      el('text', { class: 'rank', x: cx(n.x), y: cy(n.y) - 3 }, g, `#${n.rank}`);
      el('text', { class: 'value', x: cx(n.x), y: cy(n.y) + 10 }, g, n.label);
    }

    // The line to come, numbered from 1, the side to move first. Its first
    // move is left to the candidates' mark where they are shown.
    const ranked = new Set((view.nbest ?? []).map((n) => `${n.x},${n.y}`));
    (view.pv ?? []).forEach((p, i) => {
      if (i === 0 && ranked.has(`${p.x},${p.y}`)) return;
      const colour = game.colourOf(game.cursor + i) === BLACK ? 'black' : 'white';
      const g = el('g', { class: `ghost ${colour}`, 'data-cell': `${p.x},${p.y}` }, hints);
      el('circle', { cx: cx(p.x), cy: cy(p.y), r: C * 0.42 }, g);
      el('text', { x: cx(p.x), y: cy(p.y) + 4.5 }, g, String(i + 1));
    });

    if (view.best) el('circle', { class: 'best', cx: cx(view.best.x), cy: cy(view.best.y), r: C * 0.48 }, hints);
  }
}

