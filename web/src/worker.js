// The effect off the page's thread: one image's frames in the module's memory
// and renders that stop through the progress function's answer as soon as the
// page wants a newer one.
/* global importScripts, createCrazelModule, CrazelApi */
'use strict';
// Threads need memory shared with the pool's workers, which only a
// cross-origin isolated page has; otherwise the single-thread module, which
// gives the same bytes.
const threaded = self.crossOriginIsolated === true && typeof SharedArrayBuffer === 'function';
const moduleScript = threaded ? 'crazel-threads.js' : 'crazel.js';
importScripts(moduleScript, 'crazel-api.js');

let api = null;
let image = null;
// Word 0: the id of the render the page wants now (shared with the page when
// it is cross-origin isolated; otherwise renders run to their end).
let wanted = null;
// The pool's workers load the module's script by this address (a worker's
// own script address is not the module's).
const ready = createCrazelModule({ mainScriptUrlOrBlob: moduleScript }).then((module) => { api = new CrazelApi(module); });

function reply(message, transfer) { self.postMessage(message, transfer || []); }

function loadImage({ width, height, bytesPerPixel, pixels }) {
  if (image) api.destroyImage(image);
  image = null;
  try {
    image = api.createImage(width, height, bytesPerPixel);
  } catch (error) {
    reply({ kind: 'image-refused', reason: 'memory' });
    return;
  }
  api.sourcePixels(image).set(new Uint8Array(pixels));
  reply({ kind: 'image-ready', width, height, bytesPerPixel });
}

function render({ id, text, resolution }) {
  if (!image) {  // refused for memory: nothing to render
    reply({ kind: 'skipped', id });
    return;
  }
  let lastShown = -1;
  let threads = 1;
  const started = performance.now();
  const completed = api.render(image, text, resolution, (value, total) => {
    if (wanted && Atomics.load(wanted, 0) !== id) return true;  // a newer render is due
    threads = Math.max(threads, api.runningThreads());
    const percent = total > 0 ? Math.floor((100 * value) / total) : 0;
    if (percent !== lastShown) {
      lastShown = percent;
      reply({ kind: 'progress', id, value, total });
    }
    return false;
  });
  const milliseconds = performance.now() - started;
  if (!completed) {
    reply({ kind: 'stopped', id, text });
    return;
  }
  const pixels = api.resultPixels(image).slice();
  reply({ kind: 'rendered', id, text, resolution, milliseconds, threads, pixels: pixels.buffer }, [pixels.buffer]);
}

self.onmessage = async (event) => {
  await ready;
  const message = event.data;
  switch (message.kind) {
    case 'control': wanted = new Int32Array(message.buffer); break;
    case 'image': loadImage(message); break;
    case 'render': render(message); break;
  }
};
