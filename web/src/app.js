// The page: the panel's controls, the parameter string, a live preview of the
// real result at full resolution, and the download. The effect runs in a Web
// Worker (worker.js) through the module's own entry points; the parameter
// strings are read and written by a second instance of the module here, so
// that the controls never wait for a running render.
/* global createCrazelModule, CrazelApi */
import { DEFAULT_RESOLUTION } from './browser-header.js';
import { lossyFits, resultName, FORMATS } from './encode.js';
import { gigabytes, largestMegapixels, MEMORY_BUDGET } from './memory.js';
import { preparePreview, drawPreview } from './preview.js';

const RERENDER_DELAY_MS = 150;

const $ = (id) => document.getElementById(id);
const controls = {
  brightness: $('brightness'), crackSpacing: $('crack-spacing'), crackDepth: $('crack-depth'),
  seed: $('seed'), resolution: $('resolution'), parameters: $('parameters'), scale: $('scale'),
};
let directionButtons = [];  // made from the module's direction table
const preview = $('preview');
const previewBox = $('preview-box');

const state = {
  fields: {},            // the five parameters; defaults from the module's table
  tables: null,          // the module's parameter and direction tables
  image: null,           // the decoded file: frames for the worker, alpha kept here
  imageId: 0,            // counts the images the worker was given
  imageName: '',
  reduction: 1,          // the preview shows every reduction-th pixel
  parameterString: '',   // what the controls give, as the module writes it
  result: null,          // { imageId, text, resolution, scale, pixels } of the latest finished render
  showingOriginal: false,
  renderTimer: 0,
  nextId: 1,
  wantedRender: 0,       // id of the render the page waits for
  runningRender: 0,      // id the worker is busy with, 0 when idle
  queuedRender: false,   // the wanted render waits for the running one (no shared memory)
  failedRender: null,    // the key of the render that failed, not tried again
  downloadWanted: false, // Download was clicked before the shown string's result existed
  seedGiven: false,      // the user chose a seed; until then each picture gives its own
  stoppedRenders: 0,
  decoder: null,         // the worker decoding the latest chosen file
  openId: 0,             // counts the files chosen
};

// ---- the worker ----
const worker = new Worker('worker.js');
// The id of the wanted render, shared with the worker so that its progress
// function can answer "stop" (needs a cross-origin isolated page).
const wanted = self.crossOriginIsolated ? new Int32Array(new SharedArrayBuffer(4)) : null;
if (wanted) worker.postMessage({ kind: 'control', buffer: wanted.buffer });

worker.onmessage = (event) => {
  const m = event.data;
  switch (m.kind) {
    case 'image-ready': imageReady(m); break;
    case 'image-refused':
      if (m.imageId === state.imageId) { showMessage(tooLargeMessage(state.imageName, 0)); forgetImage(); }
      break;
    case 'progress': if (m.id === state.wantedRender) showProgress(m.value / Math.max(m.total, 1)); break;
    case 'rendered': if (m.id === state.wantedRender) takeResult(m); renderFinished(m.id); break;
    case 'failed': if (m.id === state.wantedRender) renderFailed(m); renderFinished(m.id); break;
    case 'skipped': state.failedRender = renderKey(); renderFinished(m.id); break;
    case 'stopped':
      state.stoppedRenders += 1;
      document.body.dataset.stoppedRenders = String(state.stoppedRenders);
      renderFinished(m.id);
      break;
  }
};

// The worker holds the image and hands its pixels back.
function imageReady(m) {
  if (!state.image || m.imageId !== state.imageId) return;
  state.image.pixels = new Uint8Array(m.pixels);
  originalButton.disabled = false;
  // The original while the worker renders the first result.
  if (!state.result) showPicture(state.image.pixels);
  const kind = m.bytesPerPixel === 1 ? 'grey' : 'RGB';
  setStatus(`${m.width} x ${m.height}, ${kind}${state.image.alpha ? ' with alpha' : ''}${reductionNote()}`);
}

function takeResult(m) {
  state.result = { imageId: m.imageId, text: m.text, resolution: m.resolution, scale: m.scale,
    pixels: new Uint8Array(m.pixels) };
  state.failedRender = null;
  if (!state.showingOriginal) showPicture(state.result.pixels);
  showProgress(1);
  const threads = m.threads === 1 ? 'one thread' : m.threads + ' threads';
  setStatus(`Rendered at crack scale ${m.scale} in ${Math.round(m.milliseconds)} ms on ${threads}${reductionNote()}`);
  document.body.dataset.renderedParameters = m.text;
  document.body.dataset.renderedScale = String(m.scale);
  document.body.dataset.renderMilliseconds = String(m.milliseconds);
  document.body.dataset.renderThreads = String(m.threads);
  document.body.dataset.renders = String(Number(document.body.dataset.renders || 0) + 1);
  if (state.downloadWanted && resultIsShown()) {
    state.downloadWanted = false;
    saveResult();
  }
}

// A run that ended for another reason than a stop: said, and not tried again
// until something changes.
function renderFailed(m) {
  state.failedRender = renderKey();
  state.downloadWanted = false;
  showMessage(`The effect could not run on ${state.imageName}: ${m.reason === 'memory'
    ? "there is not enough memory for it in this page's module" : 'the module stopped it'}.`);
  setStatus('Not rendered');
}

let textApi = null;  // the module instance for parameter strings

// ---- controls ----
function resolution() {
  const value = Math.trunc(Number(controls.resolution.value));
  const { min, max } = controls.resolution;  // the module's range, once it is loaded
  return value >= Number(min) && value <= Number(max) ? value : DEFAULT_RESOLUTION;
}

// The crack scale of the next render: the one chosen, or the one `auto`
// picks for the image.
function crackScale() {
  if (controls.scale.value !== 'auto') return Number(controls.scale.value);
  return state.image ? textApi.autoCrackScale(state.image.width, state.image.height) : 1;
}

// `auto` says what it picks; the command line gives the same image.
function showScale() {
  const auto = controls.scale.options[0];
  auto.textContent = state.image && textApi ? `auto (${crackScale()})` : 'auto';
  const name = state.imageName ? ' ' + shellWord(state.imageName) : '';
  $('command').value = `crazel --params "${state.parameterString}" --resolution ${resolution()}`
    + ` --scale ${crackScale()}${name}${name ? ' ' + shellWord(resultName(state.imageName)) : ''}`;
}
const shellWord = (word) => (/^[\w.,+@%/-]+$/.test(word) ? word : `'${word.replace(/'/g, "'\\''")}'`);

function showFields() {
  const f = state.fields;
  for (const name of ['brightness', 'crackSpacing', 'crackDepth']) {
    controls[name].value = String(f[name]);
    $(controls[name].id + '-value').textContent = String(f[name]);
  }
  controls.seed.value = String(f.seed);
  for (const button of directionButtons) {
    const on = Number(button.dataset.direction) === f.direction;
    button.setAttribute('aria-checked', String(on));
    button.tabIndex = on ? 0 : -1;
  }
}

// The controls show the fields, and the parameter string follows them. The
// spacing becomes one the string holds at this resolution, the nearest on the
// way from `spacingFrom` (the slider's value before a move).
function showParameters(spacingFrom) {
  const held = heldSpacings(resolution());
  const wanted = state.fields.crackSpacing;
  state.fields.crackSpacing = nearestHeld(held, wanted, spacingFrom === undefined ? wanted : spacingFrom);
  const written = { ...state.fields, crackSpacing: held.get(state.fields.crackSpacing) };
  state.parameterString = textApi.writeParameters(written, resolution());
  controls.parameters.value = state.parameterString;
  markParameters(true);
  showFields();
  showScale();
}

function markParameters(valid) {
  controls.parameters.setAttribute('aria-invalid', String(!valid));
  controls.parameters.classList.toggle('invalid', !valid);
}

// The pixel spacings a parameter string can hold at a resolution, each with
// a spacing that writes it. Three places of inches hold every one up to 1000
// pixels per inch but not above; and the tool refuses a spacing written as
// 0.000, so that only strings its check takes are offered.
const heldAtResolution = new Map();
function heldSpacings(at) {
  if (heldAtResolution.has(at)) return heldAtResolution.get(at);
  const { minimum, maximum, defaultValue } = state.tables.parms.crackSpacing;
  const held = new Map();  // spacing held -> spacing written
  for (let spacing = minimum; spacing <= maximum; ++spacing) {
    const text = textApi.writeParameters({ ...state.fields, crackSpacing: spacing }, at);
    if (!textApi.checkParameters(text).ok) continue;
    const back = textApi.readParameters(text, at).crackSpacing;
    if (!held.has(back)) held.set(back, spacing);
  }
  if (!held.size) held.set(defaultValue, defaultValue);
  heldAtResolution.set(at, held);
  return held;
}

// Moving up or down, the next held spacing that way; else the closest.
function nearestHeld(held, wanted, from) {
  if (held.has(wanted)) return wanted;
  const values = [...held.keys()].sort((a, b) => a - b);
  if (wanted > from) return values.find((v) => v >= wanted) ?? values[values.length - 1];
  if (wanted < from) return [...values].reverse().find((v) => v <= wanted) ?? values[0];
  return values.reduce((best, v) => (Math.abs(v - wanted) < Math.abs(best - wanted) ? v : best));
}

// The controls changed: the parameter string follows, then the preview.
function fieldsChanged(spacingFrom) {
  if (!textApi) return;
  showParameters(spacingFrom);
  scheduleRender(RERENDER_DELAY_MS);
}

// A parameter string typed or pasted: checked as the tool checks it, then
// read by the module, whose reading (the spacing kept in range) every control
// takes. A refused string leaves the settings as they were.
function readParameterString(text) {
  if (!textApi) return;
  const check = textApi.checkParameters(text.trim());
  if (!check.ok) {
    controls.parameters.value = text;
    markParameters(false);
    showMessage(`That parameter string was not taken: ${check.message}. The settings stay as they were (${state.parameterString}).`);
    return;
  }
  const spacingHeld = textApi.query(2, text.trim(), resolution()).answer === 1;  // the module's own check
  const { minimum, maximum } = state.tables.parms.crackSpacing;
  showMessage(spacingHeld ? '' : `The crack spacing in that parameter string is outside ${minimum} to ${maximum}`
    + ' pixels at this resolution: it was brought into range.');
  state.fields = textApi.readParameters(text.trim(), resolution());
  state.seedGiven = true;
  fieldsChanged();
}

for (const name of ['brightness', 'crackSpacing', 'crackDepth']) {
  controls[name].addEventListener('input', () => {
    const before = state.fields[name];
    state.fields[name] = Number(controls[name].value);
    fieldsChanged(name === 'crackSpacing' ? before : undefined);
  });
}
controls.seed.addEventListener('change', () => {
  const value = Number(controls.seed.value);
  if (Number.isFinite(value)) {
    state.fields.seed = Math.trunc(value) | 0;
    state.seedGiven = true;
  }
  fieldsChanged();
});
$('new-cracks').addEventListener('click', () => {
  state.fields.seed = randomSeed();
  state.seedGiven = true;
  fieldsChanged();
});
controls.scale.addEventListener('change', () => fieldsChanged());
controls.resolution.addEventListener('change', () => {
  controls.resolution.value = String(resolution());
  fieldsChanged();
});
// Enter or leaving the field; the string the controls gave is no change.
controls.parameters.addEventListener('change', () => {
  if (controls.parameters.value !== state.parameterString) readParameterString(controls.parameters.value);
});
controls.parameters.addEventListener('paste', (event) => {
  const text = event.clipboardData && event.clipboardData.getData('text');
  if (!text) return;  // an image, for the page
  event.preventDefault();
  event.stopPropagation();  // a parameter string, not an image
  readParameterString(text);
});

// The direction grid: one radio group, arrow keys move the light.
function selectDirection(direction, focus) {
  state.fields.direction = direction;
  fieldsChanged();
  if (focus) directionButtons.find((b) => Number(b.dataset.direction) === direction).focus();
}
// The grid's cells as the module's table places them; the centre is none.
function directionAt(row, column) {
  const found = state.tables.directions.find((d) => d.row === row && d.column === column);
  return found ? found.value : 0;
}
function moveDirection(direction, dx, dy) {
  const from = state.tables.directions.find((d) => d.value === direction);
  let row = from.row;
  let column = from.column;
  do {
    row = (row + dy + 3) % 3;
    column = (column + dx + 3) % 3;
  } while (directionAt(row, column) === 0);
  return directionAt(row, column);
}
// "nw" is read out as "north-west".
const COMPASS_WORDS = { n: 'north', s: 'south', e: 'east', w: 'west' };
function compassWords(name) { return [...name].map((letter) => COMPASS_WORDS[letter]).join('-'); }

// The buttons of the grid and the sliders' ranges, from the module's tables.
function buildControls(tables) {
  const grid = $('direction-grid');
  const centre = grid.querySelector('.centre');
  centre.style.gridRow = '2';
  centre.style.gridColumn = '2';
  directionButtons = tables.directions.map((d) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.setAttribute('role', 'radio');
    button.dataset.direction = String(d.value);
    button.setAttribute('aria-label', `Light from the ${compassWords(d.name)} (${d.name})`);
    button.style.gridRow = String(d.row + 1);
    button.style.gridColumn = String(d.column + 1);
    const picture = document.createElement('img');
    picture.src = `art/arrow_${d.picture}.png`;
    picture.alt = '';
    button.append(picture);
    button.addEventListener('click', () => selectDirection(d.value, true));
    button.addEventListener('keydown', (event) => {
      const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      const move = moves[event.key];
      if (!move) return;
      event.preventDefault();
      selectDirection(moveDirection(d.value, move[0], move[1]), true);
    });
    grid.append(button);
    return button;
  });
  for (const name of ['brightness', 'crackSpacing', 'crackDepth', 'seed']) {
    controls[name].min = String(tables.parms[name].minimum);
    controls[name].max = String(tables.parms[name].maximum);
  }
  state.fields = {};
  for (const name of ['direction', 'crackSpacing', 'crackDepth', 'brightness']) {
    state.fields[name] = tables.parms[name].defaultValue;
  }
  state.fields.seed = randomSeed();  // until a picture gives one
  controls.resolution.min = String(tables.resolution.minimum);
  controls.resolution.max = String(tables.resolution.maximum);
  const { minimum, maximum } = textApi.crackScaleRange();
  for (let n = minimum; n <= maximum; ++n) controls.scale.append(new Option(String(n), String(n)));
}

function randomSeed() {
  return crypto.getRandomValues(new Int32Array(1))[0];
}

// ---- rendering ----
// What a result is the result of.
function renderKey() {
  return { imageId: state.imageId, text: state.parameterString, resolution: resolution(), scale: crackScale() };
}
const sameKey = (a, b) => !!a && !!b && a.imageId === b.imageId && a.text === b.text && a.resolution === b.resolution
  && a.scale === b.scale;
// The latest result is the one of the image, string, resolution and scale shown.
function resultIsShown() { return sameKey(state.result, renderKey()); }

function scheduleRender(delay) {
  if (!state.image || !state.parameterString) return;
  state.failedRender = null;
  // The running render is of settings no longer shown: it stops now.
  if (wanted && state.runningRender) Atomics.store(wanted, 0, 0);
  clearTimeout(state.renderTimer);
  state.renderTimer = setTimeout(() => { state.renderTimer = 0; startRender(); }, delay);
}

function startRender() {
  if (!state.image || resultIsShown()) {
    if (state.image) document.body.dataset.state = 'ready';
    return;
  }
  const id = state.nextId++;
  state.wantedRender = id;
  if (wanted) Atomics.store(wanted, 0, id);  // a running render stops at its next report
  state.queuedRender = !!state.runningRender && !wanted;  // without shared memory: after the running one
  document.body.dataset.state = 'rendering';
  showProgress(0);
  setStatus('Rendering…');
  if (state.queuedRender) return;
  state.runningRender = id;
  worker.postMessage({ kind: 'render', id, imageId: state.imageId, text: state.parameterString, resolution: resolution(),
    scale: crackScale() });
}

function renderFinished(id) {
  if (id !== state.runningRender) return;  // a newer render is already with the worker
  state.runningRender = 0;
  if (state.queuedRender) {
    state.queuedRender = false;
    startRender();
    return;
  }
  if (state.renderTimer) return;  // a render of newer settings is due
  if (state.image && !resultIsShown() && !sameKey(state.failedRender, renderKey())) {
    startRender();  // the string changed while the worker was busy
    return;
  }
  document.body.dataset.state = state.image ? 'ready' : 'empty';
}

function showProgress(fraction) { $('progress').value = Math.round(1000 * Math.min(Math.max(fraction, 0), 1)); }
function setStatus(text) { $('status').textContent = text; }
function showMessage(text) {
  const box = $('message');
  box.textContent = text;
  box.hidden = !text;
}

// ---- the preview ----
function showPicture(pixels) {
  if (!drawPreview(preview, state.image, pixels, state.reduction)) setStatus('This browser cannot show a picture this large');
}
function reductionNote() { return state.reduction > 1 ? ` (preview at 1:${state.reduction})` : ''; }

function toggleZoom(event) {
  if (!state.image) return;
  const fit = previewBox.classList.contains('fit');
  // The picture's point under the pointer (its centre from the keyboard).
  const rect = preview.getBoundingClientRect();
  const fx = event && event.clientX != null && rect.width ? (event.clientX - rect.left) / rect.width : 0.5;
  const fy = event && event.clientY != null && rect.height ? (event.clientY - rect.top) / rect.height : 0.5;
  previewBox.classList.toggle('fit', !fit);
  previewBox.classList.toggle('actual', fit);
  if (fit) {
    previewBox.scrollLeft = fx * preview.width - previewBox.clientWidth / 2;
    previewBox.scrollTop = fy * preview.height - previewBox.clientHeight / 2;
  }
}
preview.addEventListener('click', toggleZoom);
previewBox.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' || event.key === ' ') { event.preventDefault(); toggleZoom(null); }
});

function showOriginal(on) {
  if (!state.image || !state.image.pixels || !state.result || state.showingOriginal === on) return;
  state.showingOriginal = on;
  $('original').setAttribute('aria-pressed', String(on));
  $('original-label').hidden = !on;
  showPicture(on ? state.image.pixels : state.result.pixels);
}
const originalButton = $('original');
originalButton.addEventListener('pointerdown', () => showOriginal(true));
for (const type of ['pointerup', 'pointerleave', 'pointercancel', 'blur']) {
  originalButton.addEventListener(type, () => showOriginal(false));
}
originalButton.addEventListener('keydown', (event) => {
  if (event.key === ' ' || event.key === 'Enter') { event.preventDefault(); showOriginal(true); }
});
originalButton.addEventListener('keyup', () => showOriginal(false));
// A field that takes the O key itself: text, numbers, a list's letters.
const typing = (element) => element && (element.tagName === 'SELECT'
  || (element.tagName === 'INPUT' && element.type !== 'range' && element.type !== 'file'));
document.addEventListener('keydown', (event) => {
  if ((event.key === 'o' || event.key === 'O') && !typing(document.activeElement) && !event.ctrlKey && !event.metaKey) showOriginal(true);
});
document.addEventListener('keyup', (event) => { if (event.key === 'o' || event.key === 'O') showOriginal(false); });

// ---- opening and saving ----
function tooLargeMessage(name, need, header) {
  if (!need) return `${name || 'The image'} is too large for this page's memory. Try a smaller image.`;
  const size = header ? ` (${header.width} x ${header.height})` : '';
  const most = header ? ` Try one of at most ${largestMegapixels(header.bytesPerPixel, false)} megapixels.` : '';
  return `${name}${size} would need about ${gigabytes(need)} of memory in this page, more than the`
    + ` ${gigabytes(MEMORY_BUDGET)} it allows.${most}`;
}

function refusalMessage(name, m) {
  switch (m.reason) {
    case 'memory': return tooLargeMessage(name, m.need, m.header);
    case 'cmyk': return `${name} is a CMYK JPEG: this page works on grey and RGB pictures only (the browser would`
      + ' convert its colours, and the result would not be what crazel makes of it). crazel takes it as it is.';
    case 'damaged': return `${name} could not be opened: it is damaged (${m.message}).`;
    default: return `${name} could not be opened: it is not an image this browser can decode.`;
  }
}

function forgetImage() {
  state.image = null;
  state.result = null;
  state.downloadWanted = false;
  preview.width = preview.height = 0;
  previewBox.classList.remove('has-image');
  $('download').disabled = true;
  originalButton.disabled = true;
  setStatus('Open an image to begin.');
  document.body.dataset.state = 'empty';
}

// The file chosen last wins: the decoder of an earlier choice is ended, and
// whatever it would have said is never shown.
// A decoder started before it is needed, so that a chosen file does not
// wait for a worker to start.
let spareDecoder = new Worker('decoder.js');
function takeDecoder() {
  const decoder = spareDecoder;
  spareDecoder = new Worker('decoder.js');
  return decoder;
}

function openFile(file) {
  if (!file) return;
  if (state.decoder) state.decoder.terminate();
  const openId = ++state.openId;
  const decoder = state.decoder = takeDecoder();
  let header = null;
  const finish = () => { decoder.terminate(); if (state.decoder === decoder) state.decoder = null; };
  decoder.onmessage = (event) => {
    if (openId !== state.openId) return;
    const m = event.data;
    if (m.kind === 'header') {
      header = m;
      setStatus(`Decoding ${file.name} (${m.width} x ${m.height})…`);
    } else if (m.kind === 'image') {
      finish();
      showImage(file.name, m.image);
    } else {
      finish();
      showRefusal(file.name, { ...m, header: m.header || header });
    }
  };
  decoder.onerror = () => { if (openId === state.openId) { finish(); showRefusal(file.name, { reason: 'format' }); } };
  document.body.dataset.state = 'loading';
  showMessage('');
  setStatus(`Reading ${file.name}…`);
  decoder.postMessage({ file });
}

function showRefusal(name, m) {
  showMessage(refusalMessage(name, m));
  setStatus(state.image ? `Still showing ${state.imageName}` : 'Open an image to begin.');
  document.body.dataset.state = state.image ? 'ready' : 'empty';
}

function showImage(name, image) {
  // A render of the previous image still running stops; its result is not shown.
  state.wantedRender = 0;
  if (wanted) Atomics.store(wanted, 0, 0);
  state.image = image;
  state.imageId += 1;
  state.imageName = name;
  state.result = null;
  state.failedRender = null;
  state.downloadWanted = false;
  state.showingOriginal = false;
  $('original-label').hidden = true;
  $('file-name').textContent = name;
  state.reduction = preparePreview(preview, image);
  previewBox.classList.add('has-image');
  originalButton.disabled = true;  // until the worker hands the pixels back
  $('download').disabled = false;
  controls.resolution.value = String(image.resolution);
  if (textApi && !state.seedGiven) {
    state.fields.seed = textApi.pictureSeed(image.width, image.height, image.bytesPerPixel, image.pixels);
  }
  // The pixels go to the worker and come back once they are in its frames.
  const pixels = image.pixels;
  image.pixels = null;
  worker.postMessage({ kind: 'image', imageId: state.imageId, width: image.width, height: image.height,
    bytesPerPixel: image.bytesPerPixel, pixels: pixels.buffer }, [pixels.buffer]);
  if (textApi) {
    showParameters();
    startRender();  // at once: the worker takes the image first
  }
}

$('file').addEventListener('change', (event) => {
  openFile(event.target.files[0]);
  event.target.value = '';  // the same file again is a new choice
});
previewBox.addEventListener('dragover', (event) => { event.preventDefault(); previewBox.classList.add('dragging'); });
previewBox.addEventListener('dragleave', () => previewBox.classList.remove('dragging'));
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  event.preventDefault();
  previewBox.classList.remove('dragging');
  const file = event.dataTransfer && event.dataTransfer.files[0];
  if (file) openFile(file);
});
document.addEventListener('paste', (event) => {
  const items = event.clipboardData ? [...event.clipboardData.items] : [];
  const item = items.find((i) => i.kind === 'file');
  if (item) {
    event.preventDefault();
    const file = item.getAsFile();
    openFile(new File([file], file.name || 'pasted.png', { type: file.type }));
  }
});

// The file saved is always the result of the string shown: clicked before
// that result exists, Download waits for it.
$('download').addEventListener('click', () => {
  if (!state.image) return;
  if (resultIsShown()) {
    saveResult();
    return;
  }
  state.downloadWanted = true;
  setStatus('Rendering… the download follows');
  if (!state.renderTimer && !state.runningRender) startRender();
});

// The result of the string shown, encoded by a worker of its own.
function saveResult() {
  const format = $('format').value;
  const { image, result, imageName } = state;
  if (format !== 'png' && !lossyFits(format, image.width, image.height)) {
    showMessage(`${imageName} is too large for this browser's ${format.toUpperCase()} encoder: download it as PNG.`);
    return;
  }
  const saver = new Worker('saver.js');
  const pixels = result.pixels.slice();
  const frame = { width: image.width, height: image.height, bytesPerPixel: image.bytesPerPixel, alpha: image.alpha };
  const recipe = { parameters: result.text, scale: result.scale, resolution: result.resolution };
  saver.postMessage({ image: frame, pixels, recipe, format, quality: qualityValue() }, [pixels.buffer]);
  setStatus(`Saving ${resultName(imageName, FORMATS[format].extension)}…`);
  saver.onmessage = (event) => {
    saver.terminate();
    if (event.data.error) {
      showMessage(`${imageName} could not be saved as ${format.toUpperCase()}: ${event.data.error}.`);
      return;
    }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(event.data.blob);
    link.download = resultName(imageName, FORMATS[format].extension);
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    setStatus(`Saved ${link.download}`);
  };
}

function qualityValue() {
  const value = Math.trunc(Number($('quality').value));
  return value >= 1 && value <= 100 ? value : 90;
}
// PNG is exact and has no quality.
function showFormat() { $('format').closest('.save').classList.toggle('exact', $('format').value === 'png'); }
$('format').addEventListener('change', showFormat);
showFormat();

// Enter in a field sends nothing anywhere.
$('panel').addEventListener('submit', (event) => event.preventDefault());

document.body.dataset.state = 'empty';
createCrazelModule().then((module) => {
  textApi = new CrazelApi(module);
  state.tables = textApi.tables();
  buildControls(state.tables);
  fieldsChanged();
});
