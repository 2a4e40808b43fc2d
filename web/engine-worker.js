// Hosts the engine, compiled to WebAssembly, for the page. The page posts
// command lines ({lines: [...]}) and gets every output line back as
// {type: 'line', line}. Query parameters: threads=1 loads the threaded
// build (pthreads; the page must be cross-origin isolated), bench=D runs the
// engine's benchmark at depth D instead of the command loop.
'use strict';

const params = new URL(self.location.href).searchParams;
const flavour = params.get('threads') === '1' ? 'mt' : 'st';
const script = new URL(`engine/kestrune-${flavour}.js`, self.location.href).href;
const waiting = [];
let ready = false;

function deliver(line) {
  Module.ccall('kestrune_command', null, ['string'], [line]);
}

self.Module = {
  arguments: params.get('bench') ? ['bench', params.get('bench')] : [],
  locateFile: (path) => new URL(`engine/${path}`, self.location.href).href,
  // Threads load the engine's script by this address, not the worker's own.
  mainScriptUrlOrBlob: script,
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
  // Called on this thread whenever engine lines wait to be taken.
  kestruneDrain() {
    const text = Module.UTF8ToString(Module._kestrune_take_output());
    for (const line of text.split('\n')) if (line) postMessage({ type: 'line', line });
  },
  onRuntimeInitialized() {
    ready = true;
    postMessage({ type: 'runtime', flavour });
    for (const line of waiting.splice(0)) deliver(line);
  },
  onAbort(what) {
    postMessage({ type: 'fatal', text: `engine aborted: ${what}` });
  },
  onExit(status) {
    postMessage({ type: 'exit', status });
  },
};

self.onmessage = (event) => {
  for (const line of event.data.lines || []) {
    if (ready) deliver(line);
    else waiting.push(line);
  }
};

try {
  importScripts(script);
} catch (e) {
  postMessage({ type: 'fatal', text: `cannot load the engine (${script}): ${e.message}` });
}
