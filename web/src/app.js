// The page: the panel's controls, the parameter string, a live preview of the
// real result at full resolution, and the download. The effect runs in a Web
// Worker (worker.js) through the module's own entry points; the parameter
// strings are read and written by a second instance of the module here, so
// that the controls never wait for a running render.
/* global createCrazelModule, CrazelApi */
import { decodeImageFile, DecodeError, DEFAULT_RESOLUTION } from './decode.js';
import { encodeResult, resultName } from './encode.js';

const RERENDER_DELAY_MS = 150;
// Both frames live in the module's memory, which can grow to 2 GiB.
const MAX_FRAME_BYTES = 700 * 1024 * 1024;

const $ = (id) => document.getElementById(id);
const controls = {
  brightness: $('brightness'), crackSpacing: $('crack-spacing'), crackDepth: $('crack-depth'),
  seed: $('seed'), resolution: $('resolution'), parameters: $('parameters'),
};
let directionButtons = [];  // made from the module's direction table
const preview = $('preview');
const previewBox = $('preview-box');

const state = {
  fields: {},            // the five parameters; defaults from the module's table
  tables: null,          // the module's parameter and direction tables
  image: null,           // the decoded file: frames for the worker, alpha kept here
  imageName: '',
  parameterString: '',   // what the controls give, as the module writes it
  result: null,          // { text, pixels } of the latest finished render
  picture: null,         // the preview's ImageData, kept for the next drawing
  showingOriginal: false,
  renderTimer: 0,
  nextId: 1,
  wantedRender: 0,       // id of the render the page waits for
  runningRender: 0,      // id the worker is busy with, 0 when idle
  stoppedRenders: 0,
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
    case 'image-ready':
      if (!state.image) break;
      setStatus(`${m.width} x ${m.height}, ${m.bytesPerPixel === 1 ? 'grey' : 'RGB'}${state.image.alpha ? ' with alpha' : ''}`);
      break;
    case 'image-refused': showMessage(tooLargeMessage(state.imageName)); forgetImage(); break;
    case 'progress': if (m.id === state.wantedRender) showProgress(m.value / Math.max(m.total, 1)); break;
    case 'skipped': renderFinished(); break;
    case 'stopped':
      state.stoppedRenders += 1;
      document.body.dataset.stoppedRenders = String(state.stoppedRenders);
      renderFinished();
      break;
    case 'rendered':
      if (m.id === state.wantedRender) {
        state.result = { text: m.text, pixels: new Uint8Array(m.pixels), milliseconds: m.milliseconds };
        drawFrame(state.showingOriginal ? state.image.pixels : state.result.pixels);
        showProgress(1);
        setStatus(`Rendered in ${Math.round(m.milliseconds)} ms on ${m.threads === 1 ? 'one thread' : m.threads + ' threads'}`);
        document.body.dataset.renderedParameters = m.text;
        document.body.dataset.renderMilliseconds = String(m.milliseconds);
        document.body.dataset.renderThreads = String(m.threads);
        document.body.dataset.renders = String(Number(document.body.dataset.renders || 0) + 1);
        $('download').disabled = false;
      }
      renderFinished();
      break;
  }
};

let textApi = null;  // the module instance for parameter strings

// ---- controls ----
function resolution() {
  const value = Math.trunc(Number(controls.resolution.value));
  return value >= 1 && value <= 100000 ? value : DEFAULT_RESOLUTION;
}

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

// The controls show the fields, and the parameter string follows them.
function showParameters() {
  showFields();
  state.parameterString = textApi.writeParameters(state.fields, resolution());
  controls.parameters.value = state.parameterString;
}

// The controls changed: the parameter string follows, then the preview.
function fieldsChanged() {
  if (!textApi) return;
  showParameters();
  scheduleRender(RERENDER_DELAY_MS);
}

function clamp(value, low, high) { return Math.min(Math.max(value, low), high); }

// A parameter string read by the module: every control takes its value, in
// the ranges the effect itself uses.
function readParameterString(text) {
  if (!textApi) return;
  const valid = textApi.query(2, text.trim(), resolution()).answer === 1;  // the module's own check
  showMessage(valid ? '' : 'The crack spacing in that parameter string is outside 4 to 100 pixels at this '
    + 'resolution: it was brought into range.');
  const f = textApi.readParameters(text.trim(), resolution());
  const { parms, directions } = state.tables;
  const within = (name) => clamp(f[name], parms[name].minimum, parms[name].maximum);
  state.fields = {
    // Outside the table the effect takes the last direction.
    direction: directions.some((d) => d.value === f.direction) ? f.direction : directions[directions.length - 1].value,
    crackSpacing: within('crackSpacing'),
    crackDepth: within('crackDepth'),
    brightness: within('brightness'),
    seed: f.seed,
  };
  fieldsChanged();
}

for (const name of ['brightness', 'crackSpacing', 'crackDepth']) {
  controls[name].addEventListener('input', () => {
    state.fields[name] = Number(controls[name].value);
    fieldsChanged();
  });
}
controls.seed.addEventListener('change', () => {
  const value = Number(controls.seed.value);
  if (Number.isFinite(value)) state.fields.seed = Math.trunc(value) | 0;
  fieldsChanged();
});
$('new-cracks').addEventListener('click', () => {
  state.fields.seed = randomSeed();
  fieldsChanged();
});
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
  state.fields.seed = randomSeed();
}

function randomSeed() {
  return crypto.getRandomValues(new Int32Array(1))[0];
}

// ---- rendering ----
function scheduleRender(delay) {
  if (!state.image || !state.parameterString) return;
  clearTimeout(state.renderTimer);
  state.renderTimer = setTimeout(startRender, delay);
}

function startRender() {
  if (!state.image) return;
  const id = state.nextId++;
  state.wantedRender = id;
  if (wanted) Atomics.store(wanted, 0, id);  // a running render stops at its next report
  if (state.runningRender && !wanted) return;  // without shared memory: after the running one
  state.runningRender = id;
  document.body.dataset.state = 'rendering';
  showProgress(0);
  setStatus('Rendering…');
  worker.postMessage({ kind: 'render', id, text: state.parameterString, resolution: resolution() });
}

function renderFinished() {
  state.runningRender = 0;
  if (state.wantedRender && (!state.result || state.result.text !== state.parameterString)) {
    // A newer render was asked for while the worker was busy.
    if (!wanted) startRender();
    return;
  }
  document.body.dataset.state = 'ready';
}

function showProgress(fraction) { $('progress').value = Math.round(1000 * Math.min(Math.max(fraction, 0), 1)); }
function setStatus(text) { $('status').textContent = text; }
function showMessage(text) {
  const box = $('message');
  box.textContent = text;
  box.hidden = !text;
}

// ---- the preview ----
function drawFrame(pixels) {
  const { width, height, bytesPerPixel, alpha } = state.image;
  const context = preview.getContext('2d');
  if (!state.picture || state.picture.width !== width || state.picture.height !== height) {
    state.picture = context.createImageData(width, height);
  }
  const picture = state.picture;
  // Whole pixels at a time: RGBA bytes are one little-endian word, A highest.
  const words = new Uint32Array(picture.data.buffer);
  const count = width * height;
  if (bytesPerPixel === 1) {
    for (let p = 0; p < count; ++p) words[p] = 0xff000000 | (pixels[p] * 0x010101);
  } else {
    for (let p = 0, i = 0; p < count; ++p, i += 3) {
      words[p] = (0xff000000 | (pixels[i + 2] << 16) | (pixels[i + 1] << 8) | pixels[i]) >>> 0;
    }
  }
  if (alpha) {
    const rgba = picture.data;
    for (let p = 0; p < count; ++p) rgba[4 * p + 3] = alpha[p];
  }
  context.putImageData(picture, 0, 0);
}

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
    previewBox.scrollLeft = fx * state.image.width - previewBox.clientWidth / 2;
    previewBox.scrollTop = fy * state.image.height - previewBox.clientHeight / 2;
  }
}
preview.addEventListener('click', toggleZoom);
previewBox.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' || event.key === ' ') { event.preventDefault(); toggleZoom(null); }
});

function showOriginal(on) {
  if (!state.image || !state.result || state.showingOriginal === on) return;
  state.showingOriginal = on;
  $('original').setAttribute('aria-pressed', String(on));
  drawFrame(on ? state.image.pixels : state.result.pixels);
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
const typing = (element) => element && (element.tagName === 'INPUT' && element.type !== 'range' && element.type !== 'file');
document.addEventListener('keydown', (event) => {
  if ((event.key === 'o' || event.key === 'O') && !typing(document.activeElement) && !event.ctrlKey && !event.metaKey) showOriginal(true);
});
document.addEventListener('keyup', (event) => { if (event.key === 'o' || event.key === 'O') showOriginal(false); });

// ---- opening and saving ----
function tooLargeMessage(name) {
  return `${name || 'The image'} is too large for this page's memory. Try a smaller image.`;
}

function forgetImage() {
  state.image = null;
  state.result = null;
  state.picture = null;
  preview.width = preview.height = 0;
  previewBox.classList.remove('has-image');
  $('download').disabled = true;
  originalButton.disabled = true;
  setStatus('Open an image to begin.');
  document.body.dataset.state = 'empty';
}

async function openFile(file) {
  if (!file) return;
  document.body.dataset.state = 'loading';
  showMessage('');
  setStatus(`Reading ${file.name}…`);
  let image;
  try {
    image = await decodeImageFile(file, MAX_FRAME_BYTES);
  } catch (error) {
    const reason = error instanceof DecodeError ? error.reason : 'format';
    showMessage(reason === 'memory' ? tooLargeMessage(file.name)
      : `${file.name} could not be opened: it is not an image this browser can decode.`);
    setStatus(state.image ? `Still showing ${state.imageName}` : 'Open an image to begin.');
    document.body.dataset.state = state.image ? 'ready' : 'empty';
    return;
  }
  // A render of the previous image still running stops; its result is not shown.
  state.wantedRender = 0;
  if (wanted) Atomics.store(wanted, 0, 0);
  state.image = image;
  state.imageName = file.name;
  state.result = null;
  state.showingOriginal = false;
  $('file-name').textContent = file.name;
  preview.width = image.width;
  preview.height = image.height;
  previewBox.classList.add('has-image');
  originalButton.disabled = false;
  $('download').disabled = true;
  controls.resolution.value = String(image.resolution);
  const copy = image.pixels.slice();
  worker.postMessage({ kind: 'image', width: image.width, height: image.height, bytesPerPixel: image.bytesPerPixel,
    pixels: copy.buffer }, [copy.buffer]);
  if (textApi) {
    showParameters();
    startRender();  // at once: the worker takes the image first
  }
  drawFrame(image.pixels);  // the original while the worker renders the first result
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

$('download').addEventListener('click', () => {
  if (!state.image || !state.result) return;
  const png = encodeResult(state.image, state.result.pixels, state.result.text);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([png], { type: 'image/png' }));
  link.download = resultName(state.imageName);
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
});

document.body.dataset.state = 'empty';
createCrazelModule().then((module) => {
  textApi = new CrazelApi(module);
  state.tables = textApi.tables();
  buildControls(state.tables);
  fieldsChanged();
});
