// Measures the WebAssembly engine in headless Chromium: the size of each
// .wasm, the start-up time of the page's engine (worker created to greeting)
// and the engine's bench (one thread, fixed depth) against the native build.
// Not a test: numbers for the notes.
//
//   node measure.mjs [--depth D] [--runs N] [--native PATH-TO-pbrain-kestrune]...
//
// The native builds (build/pbrain-kestrune by default; --native may be given
// more than once) run the same bench in turn with the others.

import { execFileSync } from 'node:child_process';
import { statSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { ROOT, launchBrowser, openBoard, startServer } from './harness.mjs';

const { values: opt } = parseArgs({
  options: {
    depth: { type: 'string', default: '10' },
    runs: { type: 'string', default: '3' },
    native: { type: 'string', multiple: true, default: [join(ROOT, 'build', 'pbrain-kestrune')] },
  },
});
const runs = Number(opt.runs);

function benchLine(text) {
  const nodes = /Total nodes\s*:\s*(\d+)/.exec(text), time = /Time \(ms\)\s*:\s*(\d+)/.exec(text);
  return { nodes: Number(nodes?.[1]), ms: Number(time?.[1]) };
}

const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
const natives = opt.native.filter((p) => existsSync(p));
const nativeBench = (path) => benchLine(execFileSync(path, ['bench', opt.depth], { stdio: ['ignore', 'pipe', 'ignore'] }).toString());

// The builds take turns, run after run, so that a machine whose load changes
// meanwhile weighs on all of them alike.
const server = await startServer();
const browser = await launchBrowser();
const kinds = [['st', false], ['mt', true]];
const results = Object.fromEntries(kinds.map(([k]) => [k, { startups: [], benches: [] }]));
const native = Object.fromEntries(natives.map((p) => [p, []]));
try {
  const pages = {};
  for (const [kind, threaded] of kinds) pages[kind] = await openBoard(browser, server, { query: threaded ? '' : '?engine=st' });
  for (let i = 0; i < runs; ++i) {
    for (const p of natives) native[p].push(nativeBench(p));
    for (const [kind, threaded] of kinds) {
      const page = await openBoard(browser, server, { query: threaded ? '' : '?engine=st' });
      results[kind].startups.push(await page.evaluate(() => window.kestrune.engine.startupMs));
      await page.closeAll();
      const text = await pages[kind].evaluate((t, depth) => new Promise((done) => {
        const w = new Worker(`engine-worker.js?bench=${depth}${t ? '&threads=1' : ''}`);
        let out = '';
        w.onmessage = (e) => {
          if (e.data.type !== 'line') return;
          out += `${e.data.line}\n`;
          if (/^Nodes\/second/.test(e.data.line)) {
            w.terminate();
            done(out);
          }
        };
      }), threaded, opt.depth);
      results[kind].benches.push(benchLine(text));
    }
  }
} finally {
  await browser.close();
  server.stop();
}

let nativeMs = null;
for (const p of natives) {
  const runsOf = native[p];
  const ms = median(runsOf.map((b) => b.ms));
  nativeMs ??= ms;
  console.log(`native ${p}: bench ${runsOf[0].nodes} nodes, ${ms} ms, ${Math.round((runsOf[0].nodes / ms) * 1000)} nodes/s (median of ${runs}, best ${Math.min(...runsOf.map((b) => b.ms))} ms; runs ${runsOf.map((b) => b.ms).join(', ')})`);
}
for (const [kind] of kinds) {
  const r = results[kind];
  const wasm = statSync(join(ROOT, 'web', 'engine', `kestrune-${kind}.wasm`)).size;
  const ms = median(r.benches.map((b) => b.ms));
  const nodes = r.benches[0].nodes;
  const vs = nativeMs ? `, ${((nativeMs / ms) * 100).toFixed(0)} % of the first native build` : '';
  console.log(`wasm ${kind}     ${(wasm / 1024).toFixed(0)} KiB .wasm; start-up ${median(r.startups)} ms (runs ${r.startups.join(', ')}); `
    + `bench ${nodes} nodes, ${ms} ms (best ${Math.min(...r.benches.map((b) => b.ms))} ms; runs ${r.benches.map((b) => b.ms).join(', ')}), ${Math.round((nodes / ms) * 1000)} nodes/s${vs}`);
}
