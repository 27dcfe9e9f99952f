// The page: the panel's controls (controls.js), a live preview of the real
// result at full resolution (preview-view.js), opening and saving
// (open-image.js, save-result.js). The effect runs in a Web Worker
// (worker.js) through the module's own entry points; render-state.js decides
// which render runs when. The parameter strings are read and written by a
// second instance of the module here, so that the controls never wait for a
// running render.
/* global createCrazelModule, CrazelApi */
import * as renders from './render-state.js';
import { startControls, pictureSeed, pictureOpened, pictureClosed, parameterString, resolution, crackScale } from './controls.js';
import { viewPicture, clearView, originalArrived, showResult } from './preview-view.js';
import { setUpOpening, tooLargeMessage, markSteps } from './open-image.js';
import { saveResult } from './save-result.js';

const RERENDER_DELAY_MS = 150;
const $ = (id) => document.getElementById(id);

const state = {
  image: null,        // the decoded file: frames for the worker, alpha kept here
  imageId: 0,         // counts the images the worker was given
  imageName: '',
  reduction: 1,       // the preview shows every reduction-th pixel
  result: null,       // { text, resolution, scale, pixels } of the result shown
  renderTimer: 0,      // the delay before a render of newer settings
  stoppedRenders: 0,
  textReady: false,   // the module instance for parameter strings is there
};

// ---- the worker ----
const worker = new Worker('worker.js');
// The id of the wanted render, shared with the worker so that its progress
// function can answer "stop" (needs a cross-origin isolated page).
const wanted = self.crossOriginIsolated ? new Int32Array(new SharedArrayBuffer(4)) : null;
if (wanted) worker.postMessage({ kind: 'control', buffer: wanted.buffer });
const life = renders.newRenderState(!!wanted);

// What a render of the settings shown would be the result of.
function renderKey() {
  if (!state.image || !state.textReady) return null;
  return { imageId: state.imageId, text: parameterString(), resolution: resolution(), scale: crackScale() };
}

// The render life cycle's steps, carried out in order; `m` is the worker's
// message they answer, if any.
function carryOut(steps, m) {
  for (const s of steps) {
    switch (s.step) {
      case 'stop': if (wanted) Atomics.store(wanted, 0, s.id); break;
      case 'wait':
        clearTimeout(state.renderTimer);
        state.renderTimer = setTimeout(() => carryOut(renders.delayEnded(life, renderKey())), RERENDER_DELAY_MS);
        break;
      case 'send': worker.postMessage({ kind: 'render', id: s.id, ...s.key }); break;
      case 'phase':
        document.body.dataset.state = s.phase;
        if (s.phase === 'rendering') {
          showProgress(0);
          setStatus('Rendering…');
        }
        if (s.phase === 'ready') showProgress(1);  // nothing runs: the bar ends whole, however the run ended
        break;
      case 'show': takeResult(m); break;
      case 'failed': showFailure(m); break;
      case 'save': save(); break;
      case 'download-waits': setStatus('Rendering… the download follows'); break;
    }
  }
}

const resultKey = (m) => ({ imageId: m.imageId, text: m.text, resolution: m.resolution, scale: m.scale });

worker.onmessage = (event) => {
  const m = event.data;
  switch (m.kind) {
    case 'image-ready': imageReady(m); break;
    case 'image-refused':
      if (m.imageId === state.imageId) { showMessage(tooLargeMessage(state.imageName, 0)); forgetImage(); }
      break;
    case 'progress': if (m.id === life.wanted) showProgress(m.value / Math.max(m.total, 1)); break;
    case 'rendered': carryOut(renders.rendered(life, m.id, resultKey(m), renderKey()), m); break;
    case 'failed': carryOut(renders.renderFailed(life, m.id, renderKey()), m); break;
    case 'skipped': carryOut(renders.renderSkipped(life, m.id, renderKey())); break;
    case 'stopped':
      state.stoppedRenders += 1;
      document.body.dataset.stoppedRenders = String(state.stoppedRenders);
      carryOut(renders.renderStopped(life, m.id, renderKey()));
      break;
  }
};

// The worker holds the image and hands its pixels back.
function imageReady(m) {
  if (!state.image || m.imageId !== state.imageId) return;
  state.image.pixels = new Uint8Array(m.pixels);
  markSteps(m.marks);
  performance.mark('loaded');
  originalArrived(state.image.pixels);
  performance.mark('original-drawn');
  const kind = m.bytesPerPixel === 1 ? 'grey' : 'RGB';
  setStatus(`${m.width} x ${m.height}, ${kind}${state.image.alpha ? ' with alpha' : ''}${reductionNote()}`);
}

function takeResult(m) {
  state.result = { ...resultKey(m), pixels: new Uint8Array(m.pixels) };
  const first = performance.getEntriesByName('result-drawn', 'mark').length === 0;  // of this picture
  if (first) markSteps({ ...m.marks, rendered: performance.timeOrigin + performance.now() });
  showResult(state.result.pixels);
  if (first) performance.mark('result-drawn');
  showProgress(1);
  const threads = m.threads === 1 ? 'one thread' : m.threads + ' threads';
  setStatus(`Rendered at crack scale ${m.scale} in ${Math.round(m.milliseconds)} ms on ${threads}${reductionNote()}`);
  document.body.dataset.renderedParameters = m.text;
  document.body.dataset.renderedScale = String(m.scale);
  document.body.dataset.renderMilliseconds = String(m.milliseconds);
  document.body.dataset.renderThreads = String(m.threads);
  document.body.dataset.renders = String(Number(document.body.dataset.renders || 0) + 1);
}

// A run that ended for another reason than a stop: said, and not tried again
// until something changes.
function showFailure(m) {
  showMessage(`The effect could not run on ${state.imageName}: ${m.reason === 'memory'
    ? "there is not enough memory for it in this page's module" : 'the module stopped it'}.`);
  setStatus('Not rendered');
}

function settingsChanged() {
  carryOut(renders.settingsChanged(life, renderKey()));
}

function showProgress(fraction) { $('progress').value = Math.round(1000 * Math.min(Math.max(fraction, 0), 1)); }
function setStatus(text) { $('status').textContent = text; }
function showMessage(text) {
  const box = $('message');
  box.textContent = text;
  box.hidden = !text;
}
function reductionNote() { return state.reduction > 1 ? ` (preview at 1:${state.reduction})` : ''; }
const cannotDraw = () => setStatus('This browser cannot show a picture this large');

// ---- the picture ----
function forgetImage() {
  state.image = null;
  state.result = null;
  pictureClosed();
  clearView();
  $('download').disabled = true;
  setStatus('Open an image to begin.');
  carryOut(renders.pictureGone(life));
}

function showImage(name, image) {
  // A render of the previous image still running stops; its result is not shown.
  carryOut(renders.pictureChanged(life));
  state.image = image;
  state.imageId += 1;
  state.imageName = name;
  state.result = null;
  $('file-name').textContent = name;
  // The pixels go to the worker at once, and come back once they are in its
  // frames; the seed is read from them first.
  const seed = pictureSeed(image);
  const pixels = image.pixels;
  image.pixels = null;
  worker.postMessage({ kind: 'image', imageId: state.imageId, width: image.width, height: image.height,
    bytesPerPixel: image.bytesPerPixel, pixels: pixels.buffer }, [pixels.buffer]);
  pictureOpened(image, name, seed);
  carryOut(renders.startRender(life, renderKey()));  // at once: the worker takes the image first
  state.reduction = viewPicture(image, cannotDraw);
  $('download').disabled = false;
}

setUpOpening({
  reading(name) {
    document.body.dataset.state = 'loading';
    showMessage('');
    setStatus(`Reading ${name}…`);
  },
  decoding(name, header) {
    setStatus(`Decoding ${name} (${header.width} x ${header.height})…`);
    // The worker makes the frames for it meanwhile.
    worker.postMessage({ kind: 'prepare', width: header.width, height: header.height, bytesPerPixel: header.bytesPerPixel });
  },
  opened: showImage,
  refused(name, message) {
    worker.postMessage({ kind: 'prepare' });  // nothing comes: the frames made for it go
    showMessage(message);
    setStatus(state.image ? `Still showing ${state.imageName}` : 'Open an image to begin.');
    document.body.dataset.state = state.image ? 'ready' : 'empty';
  },
});

// ---- saving ----
// The file saved is always the result of the string shown: clicked before
// that result exists, Download waits for it.
$('download').addEventListener('click', () => carryOut(renders.downloadAsked(life, renderKey())));

function save() {
  saveResult(state.image, state.imageName, state.result, { status: setStatus, message: showMessage });
}

// Enter in a field sends nothing anywhere.
$('panel').addEventListener('submit', (event) => event.preventDefault());

document.body.dataset.state = 'empty';
createCrazelModule().then((module) => {
  state.textReady = true;
  startControls(new CrazelApi(module), settingsChanged);
});
