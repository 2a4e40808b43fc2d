// The board page: the state (game record with its cursor, settings, engine
// status and what the engine said about the position), the controls that
// change it, and `sync`, which after every change redraws the page and tells
// the engine what to do about the position on the board.

import { Game, RULES, BLACK, WHITE } from './game.js';
import { Engine, THREADED_AVAILABLE } from './engine.js';
import { BoardView } from './board-view.js';
import { ValueGraph } from './graph.js';
import {
  NotationError, cellName, formatPosition, parsePosition, formatHash, parseHash, parseSize,
  formatPsq, parsePsq, formatSgf, parseSgf,
} from './notation.js';

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);

// ---- state ----

const DEFAULTS = {
  width: 15, height: 15, rule: 'freestyle', black: 'human', white: 'engine',
  turnTime: 2, gameTime: 0, threads: 1, hashMb: 128, nbest: 1, analyse: false, numbers: true,
};

function loadSettings() {
  try {
    return { ...DEFAULTS, ...JSON.parse(localStorage.getItem('kestrune-settings') ?? '{}') };
  } catch {
    return { ...DEFAULTS };
  }
}

const state = {
  settings: loadSettings(),
  game: null,
  // The engine's view of the position on the board.
  analysis: { key: null, reports: [], set: [], best: null, lost: [] },
  forbidden: { key: null, cells: [] },
  // Black's win rate after each ply, as the engine last judged it.
  evals: [],
  // The engine moves only when asked again after the user went back or forth
  // in the record to a position where an engine is to move.
  paused: false,
  // One move by the engine for a side a human plays (Engine move).
  engineNow: false,
  // What the engine was last set to do, and for which position.
  task: { key: null, kind: 'none', stopped: false },
  turnStart: performance.now(),
};
state.game = new Game(state.settings.width, state.settings.height, state.settings.rule);

const threaded = THREADED_AVAILABLE && params.get('engine') !== 'st';
if (!threaded) state.settings.threads = 1;

const engine = new Engine({
  threaded,
  size: () => ({ width: state.game.width, height: state.game.height }),
  handlers: {
    greeting: () => { showEngineInfo(); sync(); },
    status: (s) => { document.body.dataset.engine = s; renderStatus(); },
    report: (r, think) => onReport(r, think),
    iteration: (set, think) => onIteration(set, think),
    realtime: (e, think) => onRealtime(e, think),
    forbid: (cells, key) => { state.forbidden = { key, cells }; render(); },
    error: (text) => showMessage(text, 'error'),
    message: () => {},
    line: (dir, text) => log(dir, text),
  },
});

const board = new BoardView($('board'), (x, y) => humanMove(x, y));
const graph = new ValueGraph($('graph'), (ply) => navigate(ply));

// ---- helpers ----

const playerOf = (colour) => (colour === BLACK ? state.settings.black : state.settings.white);
const colourName = (c) => (c === BLACK ? 'Black' : 'White');

function positionKey(game = state.game) {
  return `${game.width}x${game.height}/${game.rule}/${formatPosition(game)}`;
}

function showMessage(text, kind = 'info') {
  const m = $('message');
  m.textContent = text;
  m.className = kind;
}

function clearMessage() {
  showMessage('');
}

const logLines = [];
function log(dir, text) {
  logLines.push(`${dir} ${text}`);
  if (logLines.length > 400) logLines.splice(0, logLines.length - 400);
  if ($('log-box').open) $('log').textContent = logLines.join('\n');
}

function saveSettings() {
  localStorage.setItem('kestrune-settings', JSON.stringify(state.settings));
}

function formatValue(r) {
  if (!r) return '–';
  if (r.mate) return r.mate > 0 ? `wins in ${r.mate}` : `loses in ${-r.mate}`;
  return r.value > 0 ? `+${r.value}` : `${r.value}`;
}

function formatCount(n, approx) {
  if (!Number.isFinite(n)) return '–';
  const s = n >= 1e9 ? `${(n / 1e9).toFixed(2)} G` : n >= 1e6 ? `${(n / 1e6).toFixed(2)} M` : n >= 1e3 ? `${(n / 1e3).toFixed(1)} k` : `${n}`;
  return approx ? `≈ ${s}` : s;
}

// ---- engine reports ----

function onReport(r, think) {
  if (think.key !== positionKey()) return;
  if (state.analysis.key !== think.key) state.analysis = { key: think.key, reports: [], set: [], best: null, lost: [] };
  if (r.rank === 1) {
    state.analysis.reports = [r];
    const blackWins = state.game.toMove() === BLACK ? r.winrate : 1 - r.winrate;
    state.evals[state.game.cursor] = blackWins;
  }
  scheduleRender();
}

function onIteration(set, think) {
  if (think.key !== positionKey()) return;
  state.analysis.set = set;
  scheduleRender();
}

function onRealtime(e, think) {
  if (think.key !== positionKey()) return;
  if (e.kind === 'BEST') state.analysis.best = e.cell;
  else if (e.kind === 'LOST' && e.cell) state.analysis.lost.push(e.cell);
  else if (e.kind === 'REFRESH') state.analysis.lost = [];
  scheduleRender();
}

// ---- what the engine should do ----

function engineTask() {
  const g = state.game;
  if (g.result()) return 'none';
  if (state.engineNow || (playerOf(g.toMove()) === 'engine' && !state.paused)) return 'move';
  return state.settings.analyse ? 'analyse' : 'none';
}

function limits(kind) {
  if (kind === 'analyse') return { turnMs: null };
  const s = state.settings;
  const turnMs = Math.max(100, Math.round(s.turnTime * 1000));
  if (!(s.gameTime > 0)) return { turnMs, matchMs: 0 };
  const matchMs = Math.round(s.gameTime * 60000);
  const colour = state.game.toMove();
  const used = state.game.played().reduce((t, m, i) => t + (state.game.colourOf(i) === colour ? m.ms ?? 0 : 0), 0);
  return { turnMs, matchMs, leftMs: Math.max(0, matchMs - used) };
}

// Redraws, keeps the link up to date and sets the engine to its task for
// the position on the board (a move, an analysis, or nothing), unless it is
// on that task already.
function sync() {
  history.replaceState(null, '', formatHash(state.game));
  render();
  if (engine.status === 'loading' || engine.status === 'failed') return;
  const kind = engineTask();
  const s = state.settings;
  const key = positionKey();
  const taskKey = `${key}|${kind}|${s.nbest}|${s.threads}|${s.hashMb}|${s.turnTime}|${s.gameTime}`;
  if (state.task.key === taskKey) return;
  state.task = { key: taskKey, kind, stopped: false };
  state.turnStart = performance.now();

  engine.cancel();
  const g = state.game;
  engine.position({
    moves: g.played(),
    settings: { width: g.width, height: g.height, rule: RULES[g.rule].code, threads: s.threads, hashMb: s.hashMb },
    renju: g.rule === 'renju',
    key,
  });
  if (kind === 'none') return;
  const ply = g.cursor;
  engine.think({ limits: limits(kind), nbest: kind === 'analyse' ? s.nbest : 1, kind, ply, key }).then((answer) => {
    if (!answer || positionKey() !== key) return;
    const think = { ms: Math.round(performance.now() - state.turnStart) };
    if (kind === 'move' && answer.move) {
      const refusal = state.game.refusal(answer.move.x, answer.move.y);
      if (refusal) return showMessage(`The engine answered ${answer.move.x},${answer.move.y}: ${refusal}`, 'error');
      state.engineNow = false;
      state.game.play(answer.move.x, answer.move.y, think.ms);
      sync();
    } else if (kind === 'move') {
      showMessage('The engine found no move to play.', 'error');
    } else {
      state.task.stopped = true;
      renderStatus();
    }
  });
}

// ---- user actions ----

function humanMove(x, y) {
  const g = state.game;
  if (engine.status === 'loading') return showMessage('The engine is still starting.', 'info');
  const colour = g.toMove();
  if (!g.result() && engineTask() === 'move')
    return showMessage('The engine is to move; press Stop to make it move now.', 'info');
  const forbiddenKnown = state.forbidden.key === positionKey();
  if (g.rule === 'renju' && colour === BLACK && !forbiddenKnown && !g.result())
    return showMessage('Checking the forbidden cells, try again.', 'info');
  const forbidden = new Set(forbiddenKnown ? state.forbidden.cells.map((c) => `${c.x},${c.y}`) : []);
  const refusal = g.refusal(x, y, forbidden);
  if (refusal) return showMessage(`${cellName(x, y, g.height)}: ${refusal}.`, 'error');
  clearMessage();
  g.play(x, y, Math.round(performance.now() - state.turnStart));
  state.paused = false;
  sync();
}

// Going back and forth in the record pauses an engine that is to move there.
function navigate(n) {
  state.game.jump(n);
  state.engineNow = false;
  state.paused = playerOf(state.game.toMove()) === 'engine';
  clearMessage();
  sync();
}

function undo() {
  const g = state.game;
  if (g.cursor === 0) return;
  g.undo(1);
  state.engineNow = false;
  // Against the engine, back to the position where the human was to move.
  const human = state.settings.black === 'human' || state.settings.white === 'human';
  while (g.cursor > 0 && human && playerOf(g.toMove()) === 'engine') g.undo(1);
  state.paused = playerOf(g.toMove()) === 'engine';
  clearMessage();
  sync();
}

function newGame() {
  const s = state.settings;
  state.game = new Game(s.width, s.height, s.rule);
  state.evals = [];
  state.paused = false;
  state.engineNow = false;
  clearMessage();
  sync();
}

// Replaces the game with one read from text; a reader's error leaves the
// game as it was and says why.
function loadGame(read, what) {
  let game;
  try {
    game = read();
  } catch (e) {
    if (!(e instanceof NotationError) && !(e instanceof Error)) throw e;
    showMessage(`Cannot load ${what}: ${e.message}. The game is unchanged.`, 'error');
    return false;
  }
  state.game = game;
  state.game.jump(game.moves.length);
  Object.assign(state.settings, { width: game.width, height: game.height, rule: game.rule });
  saveSettings();
  state.evals = [];
  state.paused = playerOf(game.toMove()) === 'engine';
  state.engineNow = false;
  showMessage(`Loaded ${what}: ${game.moves.length} moves.`, 'info');
  renderSettings();
  sync();
  return true;
}

function download(name, text, type) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([text], { type }));
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  const box = $('export-text');
  box.hidden = false;
  box.value = text;
}

function resultText(r) {
  if (!r) return '';
  return r.winner ? `${colourName(r.winner)} wins with five at move ${r.at}` : 'Draw: the board is full';
}

function sgfResult(r) {
  return !r ? '' : r.winner === BLACK ? 'B+' : r.winner === WHITE ? 'W+' : 'Draw';
}

// ---- rendering ----

let renderQueued = false;
function scheduleRender() {
  if (renderQueued) return;
  renderQueued = true;
  requestAnimationFrame(() => {
    renderQueued = false;
    render();
  });
}

function showEngineInfo() {
  const kind = engine.threaded ? `threaded, up to ${navigator.hardwareConcurrency || 1} threads` : 'single-threaded';
  $('engine-info').textContent = `${engine.greeting} · WebAssembly, ${kind} · started in ${(engine.startupMs / 1000).toFixed(1)} s`;
}

function renderStatus() {
  const g = state.game;
  const r = g.result();
  let text;
  if (engine.status === 'failed') text = 'The engine has stopped.';
  else if (r) text = resultText(r) + '.';
  else {
    const colour = g.toMove();
    const who = playerOf(colour);
    text = `${colourName(colour)} to move (${who})`;
    if (engine.status === 'loading') text += ' · the engine is starting';
    else if (engine.status === 'thinking') text += ' · the engine is thinking';
    else if (engine.status === 'analysing') text += ' · analysing until stopped';
    else if (state.task.kind === 'analyse' && state.task.stopped) text += state.task.stopping ? ' · analysis stopped' : ' · analysis finished';
    else if (who === 'engine' && state.paused) text += ' · press Engine move to continue';
  }
  $('status').textContent = text;
  document.body.dataset.result = r ? (r.winner === BLACK ? 'black' : r.winner === WHITE ? 'white' : 'draw') : '';
  $('stop').disabled = !(engine.status === 'thinking' || engine.status === 'analysing');
}

function render() {
  const g = state.game;
  const key = positionKey();
  const a = state.analysis.key === key ? state.analysis : { reports: [], set: [], best: null, lost: [] };
  const top = a.reports[0];
  // The engine's line now and then names a cell twice near its end; it is
  // drawn and written only as far as it can be played.
  const line = top ? g.playable(top.line) : [];
  const set = a.set.length > 1 ? a.set : [];
  const showForbidden = g.rule === 'renju' && g.toMove() === BLACK && state.forbidden.key === key && !g.result();

  board.render({
    game: g,
    numbers: state.settings.numbers,
    forbidden: showForbidden ? state.forbidden.cells : [],
    pv: line.slice(0, 12),
    nbest: set.map((r) => (r.line[0] ? { ...r.line[0], rank: r.rank, label: formatValue(r).replace('wins in ', '+M').replace('loses in ', '-M') } : null)).filter(Boolean),
    best: a.best,
    lost: a.lost,
  });

  $('depth').textContent = top ? `${top.depth}/${top.seldepth}` : '–';
  $('value').textContent = formatValue(top);
  $('winrate').textContent = top ? `${(top.winrate * 100).toFixed(1)} % for ${colourName(g.toMove()).toLowerCase()}` : '–';
  $('nodes').textContent = top ? formatCount(top.nodes, top.nodesApprox) : '–';
  $('speed').textContent = top ? `${formatCount(top.nps)}/s` : '–';
  $('time').textContent = top ? `${(top.time / 1000).toFixed(1)} s` : '–';
  $('pv').textContent = line.map((c) => cellName(c.x, c.y, g.height)).join(' ');
  const rows = set.map((r) => `<tr><td>${r.rank}</td><td>${r.line[0] ? cellName(r.line[0].x, r.line[0].y, g.height) : '–'}</td><td>${formatValue(r)}</td><td>${(r.winrate * 100).toFixed(0)} %</td><td>d${r.depth}</td></tr>`);
  $('nbest-table').tBodies[0].innerHTML = rows.join('');

  graph.render(state.evals, g.moves.length, g.cursor);

  const list = $('moves');
  const items = g.moves.map((m, i) => {
    const cls = `${i < g.cursor ? 'played' : 'ahead'}${i === g.cursor - 1 ? ' current' : ''}`;
    return `<li class="${cls}" data-ply="${i + 1}">${cellName(m.x, m.y, g.height)}</li>`;
  });
  list.innerHTML = items.join('');
  // Keeps the current move in sight, scrolling the list and not the page.
  const cur = list.querySelector('.current');
  if (cur && (cur.offsetTop < list.scrollTop || cur.offsetTop > list.scrollTop + list.clientHeight - cur.offsetHeight))
    list.scrollTop = cur.offsetTop - list.clientHeight / 2;

  const pos = $('position');
  if (document.activeElement !== pos) pos.value = formatPosition(g);
  renderStatus();
}

function renderSettings() {
  const s = state.settings;
  const sq = s.width === s.height && (s.width === 15 || s.width === 20);
  $('size').value = sq ? String(s.width) : 'custom';
  $('custom-size').hidden = sq;
  if (!sq) $('custom-size').value = s.width === s.height ? `${s.width}` : `${s.width}x${s.height}`;
  $('rule').value = s.rule;
  $('black').value = s.black;
  $('white').value = s.white;
  $('turn-time').value = s.turnTime;
  $('game-time').value = s.gameTime;
  $('threads').value = s.threads;
  $('threads').max = threaded ? Math.max(1, navigator.hardwareConcurrency || 1) : 1;
  $('threads').disabled = !threaded;
  $('hash').value = s.hashMb;
  $('nbest').value = s.nbest;
  $('analyse').checked = s.analyse;
  $('numbers').checked = s.numbers;
}

// ---- wiring ----

function setting(id, key, parse, { restart = false } = {}) {
  $(id).addEventListener('change', () => {
    const v = parse($(id));
    if (v === null) {
      renderSettings();
      return;
    }
    state.settings[key] = v;
    saveSettings();
    if (restart) newGame();
    else sync();
  });
}

const number = (lo, hi, int = false) => (input) => {
  const v = Number(input.value);
  if (!Number.isFinite(v) || v < lo || v > hi || (int && !Number.isInteger(v))) {
    showMessage(`${input.labels?.[0]?.textContent.trim() ?? input.id}: give a number from ${lo} to ${hi}.`, 'error');
    return null;
  }
  return v;
};

function applySize(text) {
  try {
    const { width, height } = parseSize(text);
    Object.assign(state.settings, { width, height });
    saveSettings();
    newGame();
  } catch (e) {
    showMessage(`${e.message}. The game is unchanged.`, 'error');
    renderSettings();
  }
}

$('size').addEventListener('change', () => {
  const v = $('size').value;
  if (v === 'custom') {
    $('custom-size').hidden = false;
    $('custom-size').focus();
  } else applySize(v);
});
$('custom-size').addEventListener('change', () => applySize($('custom-size').value));
$('rule').addEventListener('change', () => {
  // The stones stay; the rule they are judged by changes.
  state.settings.rule = state.game.rule = $('rule').value;
  saveSettings();
  state.evals = [];
  sync();
});
for (const side of ['black', 'white'])
  $(side).addEventListener('change', () => {
    state.settings[side] = $(side).value;
    state.paused = false;
    saveSettings();
    sync();
  });
setting('turn-time', 'turnTime', number(0.1, 3600));
setting('game-time', 'gameTime', number(0, 600));
setting('threads', 'threads', number(1, 256, true));
setting('hash', 'hashMb', number(1, 1024, true));
setting('nbest', 'nbest', number(1, 10, true));
$('analyse').addEventListener('change', () => {
  state.settings.analyse = $('analyse').checked;
  saveSettings();
  sync();
});
$('numbers').addEventListener('change', () => {
  state.settings.numbers = $('numbers').checked;
  saveSettings();
  render();
});

$('first').onclick = () => navigate(0);
$('back').onclick = () => navigate(state.game.cursor - 1);
$('forward').onclick = () => navigate(state.game.cursor + 1);
$('last').onclick = () => navigate(state.game.moves.length);
$('undo').onclick = undo;
$('redo').onclick = () => navigate(state.game.cursor + 1);
$('new').onclick = newGame;
$('go').onclick = () => {
  // The engine plays the side to move: on, if it plays that side, or this
  // one move for a human.
  if (state.game.result()) return;
  if (playerOf(state.game.toMove()) === 'engine') state.paused = false;
  else state.engineNow = true;
  sync();
};
document.addEventListener('keydown', (e) => {
  if (e.target.closest('input, select, textarea') || e.altKey || e.ctrlKey || e.metaKey) return;
  if (e.key === 'ArrowLeft') navigate(state.game.cursor - 1);
  else if (e.key === 'ArrowRight') navigate(state.game.cursor + 1);
  else if (e.key === 'Home') navigate(0);
  else if (e.key === 'End') navigate(state.game.moves.length);
  else return;
  e.preventDefault();
});
$('stop').onclick = () => {
  state.task.stopping = true;
  engine.stop();
};
$('moves').addEventListener('click', (e) => {
  const li = e.target.closest('li[data-ply]');
  if (li) navigate(Number(li.dataset.ply));
});

$('load-position').onclick = () => {
  const g = state.game;
  loadGame(() => new Game(g.width, g.height, g.rule, parsePosition($('position').value, g.width, g.height)), 'the position string');
};
$('position').addEventListener('keydown', (e) => {
  if (e.key === 'Enter') $('load-position').click();
});
$('copy-position').onclick = async () => {
  const text = formatPosition(state.game);
  try {
    await navigator.clipboard.writeText(text);
    showMessage(`Copied ${text || 'the empty board'}.`, 'info');
  } catch {
    $('position').select();
    showMessage('Select the position string and copy it by hand.', 'info');
  }
};
$('export-psq').onclick = () => download('kestrune.psq', formatPsq(state.game), 'text/plain');
$('export-sgf').onclick = () => {
  const s = state.settings;
  const names = (p) => (p === 'engine' ? engine.greeting?.split(' by ')[0] ?? 'Kestrune' : 'Human');
  download('kestrune.sgf', formatSgf(state.game, { black: names(s.black), white: names(s.white), result: sgfResult(state.game.result()) }), 'application/x-go-sgf');
};
$('import-file').addEventListener('change', async () => {
  const file = $('import-file').files[0];
  if (!file) return;
  const text = await file.text();
  $('import-file').value = '';
  const sgf = /\.sgf$/i.test(file.name) || /^\s*\(\s*;/.test(text);
  loadGame(() => (sgf ? parseSgf(text, state.game.rule) : parsePsq(text, state.game.rule)), file.name);
});
$('log-box').addEventListener('toggle', () => {
  $('log').textContent = logLines.join('\n');
});
window.addEventListener('hashchange', () => {
  if (location.hash === formatHash(state.game)) return;
  const g = state.game;
  // A link that cannot be read leaves the game, and its own link, as they were.
  if (!loadGame(() => parseHash(location.hash, g) ?? new Game(g.width, g.height, g.rule), 'the link'))
    history.replaceState(null, '', formatHash(state.game));
});

// ---- start ----

if (location.hash.length > 1) {
  try {
    const g = parseHash(location.hash, state.game);
    if (g) {
      state.game = g;
      Object.assign(state.settings, { width: g.width, height: g.height, rule: g.rule });
      state.paused = playerOf(g.toMove()) === 'engine';
    }
  } catch (e) {
    showMessage(`Cannot open the link's position: ${e.message}. A new game is set up.`, 'error');
  }
}
renderSettings();
render();
engine.start();

// For the browser tests and the curious: the live state, read only.
window.kestrune = { state, engine };
