// The engine as the page sees it: a Web Worker running the WebAssembly
// build, spoken to in the engine's own protocol. This module starts it,
// passes lines both ways, and keeps track of the requests in flight.
//
// Every think (BEGIN, YXNBEST) is answered by exactly one line (a move,
// SWAP or "ERROR no legal move"), and any command stops a running think,
// which then answers at once. Thinks are therefore answered in the order
// they were sent: the oldest one in flight owns the next answer and every
// report before it. A think the page no longer wants (the position changed,
// the game was reset) is marked superseded: its reports are dropped and its
// answer only closes it.

import { OutputReader } from './report.js';

export const THREADED_AVAILABLE = typeof SharedArrayBuffer !== 'undefined' && globalThis.crossOriginIsolated === true;

export class Engine {
  // handlers: greeting(text), report(report, think), iteration(reports, think),
  // forbid(cells, key), realtime(event, think), error(text), message(text),
  // status(status), line(direction, text) for the log.
  constructor({ threaded = THREADED_AVAILABLE, handlers = {}, size }) {
    this.threaded = threaded;
    this.on = handlers;
    this.status = 'loading';
    this.thinks = []; // in flight, oldest first
    this.forbids = []; // keys of the positions YXSHOWFORBID was asked for
    this.sent = {}; // settings the engine holds
    this.startMs = 0;
    this.startupMs = null;
    this.greeting = null;
    this.reader = new OutputReader(
      {
        greeting: (text) => this.greeted(text),
        answer: (answer) => this.answered(answer),
        report: (r) => this.current() && this.on.report?.(r, this.current()),
        iteration: (set) => this.current() && this.on.iteration?.(set, this.current()),
        realtime: (e) => this.current() && this.on.realtime?.(e, this.current()),
        forbid: (cells) => this.on.forbid?.(cells, this.forbids.shift()),
        error: (text) => this.on.error?.(text),
        message: (text) => this.on.message?.(text),
      },
      size,
    );
  }

  start() {
    this.startMs = performance.now();
    const url = new URL('../engine-worker.js', import.meta.url);
    if (this.threaded) url.searchParams.set('threads', '1');
    this.worker = new Worker(url);
    this.worker.onmessage = (e) => this.received(e.data);
    this.worker.onerror = (e) => {
      e.preventDefault();
      this.failed(`The engine failed (${e.message || 'its worker did not load'}); reload the page to start it again.`);
    };
    // Once greeted: the board programs' reports (the per-iteration report
    // lines now, the INFO blocks where the engine has them).
    this.send(['YXSHOWINFO', 'INFO show_detail 2']);
  }

  received(data) {
    if (data.type === 'line') {
      this.on.line?.('<', data.line);
      this.reader.feed(data.line);
    } else if (data.type === 'fatal') this.failed(data.text);
    else if (data.type === 'exit') this.failed(`the engine ended (status ${data.status})`);
  }

  greeted(text) {
    this.greeting = text;
    this.startupMs = Math.round(performance.now() - this.startMs);
    this.setStatus('idle');
    this.on.greeting?.(text);
  }

  failed(text) {
    this.setStatus('failed');
    this.on.error?.(text);
    for (const t of this.thinks.splice(0)) t.resolve(null);
  }

  setStatus(s) {
    if (this.status === 'failed') return;
    this.status = s;
    this.on.status?.(s);
  }

  send(lines) {
    for (const l of lines) this.on.line?.('>', l);
    this.worker.postMessage({ lines });
  }

  // The think that owns the reports now, unless the page has given it up.
  current() {
    const t = this.thinks[0];
    return t && !t.superseded ? t : null;
  }

  answered(answer) {
    const t = this.thinks.shift();
    if (!t) return; // nothing asked: an answer the page never waited for
    t.ms = Math.round(performance.now() - t.sentAt);
    t.resolve(t.superseded ? null : answer);
    if (!this.thinks.length) this.setStatus('idle');
  }

  // Gives up every think in flight and stops the engine; their answers are
  // dropped.
  cancel() {
    if (!this.thinks.length) return;
    for (const t of this.thinks) t.superseded = true;
    this.send(['YXSTOP']);
  }

  // Ends the running think now; it answers with its best move so far.
  stop() {
    if (this.thinks.length) this.send(['YXSTOP']);
  }

  // The settings that travel with a position: threads, hash, rule and size,
  // each sent only when it changed.
  settingLines({ width, height, rule, threads, hashMb }) {
    const lines = [];
    const put = (key, value, line) => {
      if (this.sent[key] !== value) {
        this.sent[key] = value;
        lines.push(line);
      }
    };
    put('threads', threads, `INFO thread_num ${threads}`);
    put('hash', hashMb, `INFO hash_size ${hashMb * 1024}`);
    put('rule', rule, `INFO rule ${rule}`);
    put('size', `${width}x${height}`, width === height ? `START ${width}` : `RECTSTART ${width},${height}`);
    return lines;
  }

  // Sets up a position: the stones in play order, each with its owner
  // (1 the side to move, 2 the other); under renju it asks for black's
  // forbidden cells, answered through forbid(cells, key).
  position({ moves, settings, renju, key }) {
    const lines = this.settingLines(settings);
    const toMove = moves.length % 2;
    lines.push('YXBOARD', ...moves.map((m, i) => `${m.x},${m.y},${i % 2 === toMove ? 1 : 2}`), 'DONE');
    if (renju) {
      lines.push('YXSHOWFORBID');
      this.forbids.push(key);
    }
    this.send(lines);
  }

  // Thinks on the position set up last. limits: {turnMs, matchMs, leftMs}
  // (unlimited when turnMs is null); nbest > 1 ranks that many moves.
  // Resolves to the answer ({move}, {swap} or {none}), or null when the
  // think was superseded or the engine failed.
  // key names the position, so that late reports of an old think never land
  // on a newer position.
  think({ limits, nbest = 1, kind, ply, key }) {
    const lines = [];
    const BIG = 2147483647;
    if (limits.turnMs == null) {
      // Until stopped: more time than any session lasts (the engine also
      // reads a match time this large as no limit).
      lines.push(`INFO timeout_turn ${BIG}`, `INFO timeout_match ${BIG}`, `INFO time_left ${BIG}`);
    } else {
      lines.push(`INFO timeout_turn ${limits.turnMs}`, `INFO timeout_match ${limits.matchMs ?? 0}`,
        `INFO time_left ${limits.leftMs ?? BIG}`);
    }
    lines.push(nbest > 1 ? `YXNBEST ${nbest}` : 'BEGIN');
    for (const t of this.thinks) t.superseded = true;
    return new Promise((resolve) => {
      this.thinks.push({ resolve, kind, ply, key, sentAt: performance.now(), superseded: false });
      this.setStatus(kind === 'analyse' ? 'analysing' : 'thinking');
      this.send(lines);
    });
  }

  terminate() {
    this.worker?.terminate();
  }
}
