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
let imageId = 0;
// The frames of the page's next picture, made while its file is decoded
// (their memory touched, so that the pixels are copied into pages already
// there), and a buffer for a result of its size likewise: the first
// preview's time is then not spent on fresh memory.
let prepared = null;
let resultBuffer = null;
// Word 0: the id of the render the page wants now (shared with the page when
// it is cross-origin isolated; otherwise renders run to their end).
let wanted = null;
// The pool's workers load the module's script by this address (a worker's
// own script address is not the module's).
const ready = createCrazelModule({ mainScriptUrlOrBlob: moduleScript }).then((module) => { api = new CrazelApi(module); });

function reply(message, transfer) { self.postMessage(message, transfer || []); }
// A step's time on the clock every thread shares, for the page's marks.
const now = () => performance.timeOrigin + performance.now();

const sameSize = (a, b) => a.width === b.width && a.height === b.height && a.bytesPerPixel === b.bytesPerPixel;

// The next picture's size from its header (none: it was refused).
function prepareImage(size) {
  if (prepared) api.destroyImage(prepared);
  prepared = null;
  if (!size.width) return;
  try {
    prepared = api.createImage(size.width, size.height, size.bytesPerPixel);
  } catch (error) {
    return;  // no room beside the picture shown: made when the pixels come
  }
  api.sourcePixels(prepared).fill(0);
  api.resultPixels(prepared).fill(0);
  const bytes = size.width * size.height * size.bytesPerPixel;
  if (!resultBuffer || resultBuffer.byteLength !== bytes) {
    try {
      resultBuffer = new ArrayBuffer(bytes);
      new Uint8Array(resultBuffer).fill(0);
    } catch (error) {
      resultBuffer = null;
    }
  }
}

// The page's pixels into the source frame; the buffer goes back to the page.
function loadImage(message) {
  const { width, height, bytesPerPixel, pixels } = message;
  if (image) api.destroyImage(image);
  image = null;
  imageId = message.imageId;
  if (prepared && !sameSize(prepared, message)) prepareImage({});
  try {
    image = prepared || api.createImage(width, height, bytesPerPixel);
    prepared = null;
  } catch (error) {
    reply({ kind: 'image-refused', imageId, reason: 'memory' });
    return;
  }
  api.sourcePixels(image).set(new Uint8Array(pixels));
  reply({ kind: 'image-ready', imageId, width, height, bytesPerPixel, pixels, marks: { 'frames-loaded': now() } },
    [pixels]);
}

function render(message) {
  const { id, text, resolution, scale } = message;
  if (!image || message.imageId !== imageId) {  // refused for memory: nothing to render
    reply({ kind: 'skipped', id });
    return;
  }
  try {
    runRender(id, text, resolution, scale);
  } catch (error) {  // no memory for the run or for its result's copy
    reply({ kind: 'failed', id, reason: error instanceof RangeError ? 'memory' : 'error' });
  }
}

function runRender(id, text, resolution, scale) {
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
  }, { scale });
  const milliseconds = performance.now() - started;
  if (!completed) {
    // The answer stopped it, or the module could not run it.
    const asked = wanted && Atomics.load(wanted, 0) !== id;
    reply({ kind: asked ? 'stopped' : 'failed', id, reason: 'memory' });
    return;
  }
  const ended = now();
  const result = api.resultPixels(image);
  let pixels;
  if (resultBuffer && resultBuffer.byteLength === result.length) {
    pixels = new Uint8Array(resultBuffer);
    pixels.set(result);
    resultBuffer = null;  // it goes to the page
  } else {
    pixels = result.slice();
  }
  const marks = { 'render-started': performance.timeOrigin + started, 'render-ended': ended, 'result-copied': now() };
  reply({ kind: 'rendered', id, imageId, text, resolution, scale, milliseconds, threads, pixels: pixels.buffer, marks },
    [pixels.buffer]);
}

self.onmessage = async (event) => {
  await ready;
  const message = event.data;
  switch (message.kind) {
    case 'control': wanted = new Int32Array(message.buffer); break;
    case 'prepare': prepareImage(message); break;
    case 'image': loadImage(message); break;
    case 'render': render(message); break;
  }
};
