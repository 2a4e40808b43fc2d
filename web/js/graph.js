// The value over the game: black's win rate after each move, as far as the
// engine has judged the positions, drawn as a line over the move numbers.
// A click on the graph jumps to that move.

const NS = 'http://www.w3.org/2000/svg';
const W = 600, H = 120, PAD = 6;

function el(name, attrs, parent, text = null) {
  const e = document.createElementNS(NS, name);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (text !== null) e.textContent = text;
  parent.appendChild(e);
  return e;
}

export class ValueGraph {
  constructor(svg, onJump) {
    this.svg = svg;
    this.plies = 1;
    svg.setAttribute('viewBox', `0 0 ${W} ${H}`);
    svg.setAttribute('preserveAspectRatio', 'none');
    svg.addEventListener('click', (e) => {
      const box = svg.getBoundingClientRect();
      const px = ((e.clientX - box.left) / box.width) * W;
      const ply = Math.round((px - PAD) / this.step());
      onJump(Math.max(0, Math.min(this.plies, ply)));
    });
  }

  step() {
    return (W - 2 * PAD) / Math.max(this.plies, 1);
  }

  // evals[ply] = black's win rate in the position after `ply` moves, or
  // undefined where it is unknown; plies = the moves of the record; cursor
  // = the position on the board.
  render(evals, plies, cursor) {
    this.plies = Math.max(plies, 1);
    const svg = this.svg;
    svg.replaceChildren();
    const x = (p) => PAD + p * this.step();
    const y = (w) => PAD + (1 - w) * (H - 2 * PAD);
    el('rect', { class: 'graph-bg', x: 0, y: 0, width: W, height: H }, svg);
    el('rect', { class: 'graph-white', x: 0, y: y(0.5), width: W, height: H - y(0.5) }, svg);
    el('line', { class: 'graph-mid', x1: 0, y1: y(0.5), x2: W, y2: y(0.5) }, svg);
    const pts = [];
    for (let p = 0; p <= plies; ++p) if (evals[p] !== undefined) pts.push(`${x(p).toFixed(1)},${y(evals[p]).toFixed(1)}`);
    if (pts.length) {
      el('polyline', { class: 'graph-line', points: pts.join(' ') }, svg);
      for (const pt of pts) {
        const [a, b] = pt.split(',');
        el('circle', { class: 'graph-dot', cx: a, cy: b, r: 2.2 }, svg);
      }
    }
    el('line', { class: 'graph-cursor', x1: x(cursor), y1: 0, x2: x(cursor), y2: H }, svg);
  }
}
