// The panel's controls: the light direction grid, the sliders, the seed,
// the resolution, the crack scale, the parameter string and the command line
// beside it. The controls show five fields; the parameter string follows
// them, written and read by the module instance for parameter strings (never
// the worker's, which may be busy rendering).
import { DEFAULT_RESOLUTION } from './browser-header.js';
import { resultName } from './encode.js';
import { commandLine, isCommandLine, readCommandLine } from './command-line.js';

const $ = (id) => document.getElementById(id);
const controls = {
  brightness: $('brightness'), crackSpacing: $('crack-spacing'), crackDepth: $('crack-depth'),
  seed: $('seed'), resolution: $('resolution'), parameters: $('parameters'), scale: $('scale'),
};
const SLIDERS = ['brightness', 'crackSpacing', 'crackDepth'];

const panel = {
  api: null,             // the module instance for parameter strings
  tables: null,          // its parameter and direction tables
  fields: {},            // the five parameters
  parameterString: '',   // what the controls give, as the module writes it
  seedGiven: false,      // the user chose a seed; until then each picture gives its own
  picture: null,         // { width, height, name } of the picture open
  changed: () => {},     // told after every change of the settings
  directionButtons: [],  // made from the module's direction table
};

export const parameterString = () => panel.parameterString;

export function resolution() {
  const value = Math.trunc(Number(controls.resolution.value));
  const range = panel.tables ? panel.tables.resolution : null;  // the tool's range, from the module
  return range && value >= range.minimum && value <= range.maximum ? value : DEFAULT_RESOLUTION;
}

// The crack scale of the next render: the one chosen, or the one `auto`
// picks for the picture.
export function crackScale() {
  if (controls.scale.value !== 'auto') return Number(controls.scale.value);
  return panel.picture && panel.api ? panel.api.autoCrackScale(panel.picture.width, panel.picture.height) : 1;
}

// `auto` says what it picks; the command line gives the same image.
function showScale() {
  controls.scale.options[0].textContent = panel.picture && panel.api ? `auto (${crackScale()})` : 'auto';
  const name = panel.picture ? panel.picture.name : '';
  $('command').value = commandLine({ text: panel.parameterString, resolution: resolution(), scale: crackScale(),
    input: name, output: name && resultName(name) });
}

function showFields() {
  const f = panel.fields;
  for (const name of SLIDERS) {
    controls[name].value = String(f[name]);
    $(controls[name].id + '-value').textContent = String(f[name]);
  }
  controls.seed.value = String(f.seed);
  for (const button of panel.directionButtons) {
    const on = Number(button.dataset.direction) === f.direction;
    button.setAttribute('aria-checked', String(on));
    button.tabIndex = on ? 0 : -1;
  }
}

// The controls show the fields, and the parameter string follows them. The
// spacing becomes one the string holds at this resolution, the nearest on the
// way from `spacingFrom` (the slider's value before a move).
export function showParameters(spacingFrom) {
  const held = heldSpacings(resolution());
  const wanted = panel.fields.crackSpacing;
  panel.fields.crackSpacing = nearestHeld(held, wanted, spacingFrom === undefined ? wanted : spacingFrom);
  const written = { ...panel.fields, crackSpacing: held.get(panel.fields.crackSpacing) };
  panel.parameterString = panel.api.writeParameters(written, resolution());
  controls.parameters.value = panel.parameterString;
  markParameters(true, '');
  showFields();
  showScale();
}

// The field's state, and the reason or note beside it.
function markParameters(valid, note) {
  controls.parameters.setAttribute('aria-invalid', String(!valid));
  const box = $('parameters-note');
  box.textContent = note;
  box.hidden = !note;
  box.classList.toggle('refused', !valid);
  if (note) box.scrollIntoView({ block: 'nearest' });  // not left below the screen's edge
}

// The pixel spacings a parameter string can hold at a resolution, each with
// a spacing that writes it. Three places of inches hold every one up to 1000
// pixels per inch but not above; and the tool refuses a spacing written as
// 0.000, so that only strings its check takes are offered.
const heldAtResolution = new Map();
function heldSpacings(at) {
  if (heldAtResolution.has(at)) return heldAtResolution.get(at);
  const { minimum, maximum, defaultValue } = panel.tables.parms.crackSpacing;
  const held = new Map();  // spacing held -> spacing written
  for (let spacing = minimum; spacing <= maximum; ++spacing) {
    const text = panel.api.writeParameters({ ...panel.fields, crackSpacing: spacing }, at);
    if (!panel.api.checkParameters(text).ok) continue;
    const back = panel.api.readParameters(text, at).crackSpacing;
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
  if (!panel.api) return;
  showParameters(spacingFrom);
  panel.changed();
}

// A parameter string or command line typed or pasted: checked as the tool
// checks it, then read by the module, whose reading (the spacing kept in
// range) every control takes; a command line's resolution and crack scale
// too. A refused one leaves the settings as they were.
function readParameterField(typed) {
  if (!panel.api) return;
  const refuse = (reason, what) => {
    controls.parameters.value = typed;
    markParameters(false, `That ${what} was not taken: ${reason}. The settings stay as they were (${panel.parameterString}).`);
  };
  const line = isCommandLine(typed) ? readCommandLine(typed, panel.api.crackScaleRange(), panel.tables.resolution) : { text: typed };
  if (line.error) return refuse(line.error, 'command line');
  const text = line.text.trim();
  const check = panel.api.checkParameters(text);
  if (!check.ok) return refuse(check.message, line.text === typed ? 'parameter string' : 'command line');
  if (line.resolution !== undefined) controls.resolution.value = String(line.resolution);
  if (line.scale !== undefined) controls.scale.value = String(line.scale);
  const spacingHeld = panel.api.query(2, text, resolution()).answer === 1;  // the module's own check
  panel.fields = panel.api.readParameters(text, resolution());
  panel.seedGiven = true;
  fieldsChanged();
  if (!spacingHeld) {
    const { minimum, maximum } = panel.tables.parms.crackSpacing;
    markParameters(true, `The crack spacing in that parameter string is outside ${minimum} to ${maximum}`
      + ' pixels at this resolution: it was brought into range.');
  }
}

// The direction grid: one radio group, arrow keys move the light.
function selectDirection(direction, focus) {
  panel.fields.direction = direction;
  fieldsChanged();
  if (focus) panel.directionButtons.find((b) => Number(b.dataset.direction) === direction).focus();
}
// The grid's cells as the module's table places them; the centre is none.
function directionAt(row, column) {
  const found = panel.tables.directions.find((d) => d.row === row && d.column === column);
  return found ? found.value : 0;
}
function moveDirection(direction, dx, dy) {
  const from = panel.tables.directions.find((d) => d.value === direction);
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

const ARROW_MOVES = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
function directionButton(d) {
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
    const move = ARROW_MOVES[event.key];
    if (!move) return;
    event.preventDefault();
    selectDirection(moveDirection(d.value, move[0], move[1]), true);
  });
  return button;
}

// The buttons of the grid, the sliders' ranges and each control's tooltip
// (its parameter's description), from the module's tables.
function buildControls(tables) {
  const grid = $('direction-grid');
  const centre = grid.querySelector('.centre');
  centre.style.gridRow = '2';
  centre.style.gridColumn = '2';
  panel.directionButtons = tables.directions.map(directionButton);
  grid.append(...panel.directionButtons);
  grid.title = tables.parms.direction.description;
  for (const name of [...SLIDERS, 'seed']) {
    controls[name].min = String(tables.parms[name].minimum);
    controls[name].max = String(tables.parms[name].maximum);
    controls[name].title = tables.parms[name].description;
  }
  controls.resolution.min = String(tables.resolution.minimum);
  controls.resolution.max = String(tables.resolution.maximum);
  panel.fields = {};
  for (const name of ['direction', 'crackSpacing', 'crackDepth', 'brightness']) {
    panel.fields[name] = tables.parms[name].defaultValue;
  }
  panel.fields.seed = randomSeed();  // until a picture gives one
  const { minimum, maximum } = panel.api.crackScaleRange();
  for (let n = minimum; n <= maximum; ++n) controls.scale.append(new Option(String(n), String(n)));
}

function randomSeed() {
  return crypto.getRandomValues(new Int32Array(1))[0];
}

// The seed the tool takes from a picture's first rows, read before its
// pixels go to the worker (null before the module for parameter strings is
// there).
export function pictureSeed(image) {
  return panel.api ? panel.api.pictureSeed(image.width, image.height, image.bytesPerPixel, image.pixels) : null;
}

// A picture opened: its resolution, and its seed (from pictureSeed) unless
// one was chosen.
export function pictureOpened(image, name, seed) {
  panel.picture = { width: image.width, height: image.height, name };
  controls.resolution.value = String(image.resolution);
  if (!panel.api) return;
  if (!panel.seedGiven) panel.fields.seed = seed;
  showParameters();
}

export function pictureClosed() {
  panel.picture = null;
}

// The controls built from the module's tables; `changed` is told of every
// change of the settings from then on.
export function startControls(api, changed) {
  panel.api = api;
  panel.tables = api.tables();
  panel.changed = changed;
  buildControls(panel.tables);
  fieldsChanged();
}

for (const name of SLIDERS) {
  controls[name].addEventListener('input', () => {
    const before = panel.fields[name];
    panel.fields[name] = Number(controls[name].value);
    fieldsChanged(name === 'crackSpacing' ? before : undefined);
  });
}
controls.seed.addEventListener('change', () => {
  const value = Number(controls.seed.value);
  if (Number.isFinite(value)) {
    panel.fields.seed = Math.trunc(value) | 0;
    panel.seedGiven = true;
  }
  fieldsChanged();
});
$('new-cracks').addEventListener('click', () => {
  panel.fields.seed = randomSeed();
  panel.seedGiven = true;
  fieldsChanged();
});
controls.scale.addEventListener('change', () => fieldsChanged());
controls.resolution.addEventListener('change', () => {
  controls.resolution.value = String(resolution());
  fieldsChanged();
});
// Enter or leaving the field; the string the controls gave is no change,
// and put back it mends a refused one.
controls.parameters.addEventListener('change', () => {
  if (controls.parameters.value !== panel.parameterString) readParameterField(controls.parameters.value);
  else markParameters(true, '');
});
controls.parameters.addEventListener('paste', (event) => {
  const text = event.clipboardData && event.clipboardData.getData('text');
  if (!text) return;  // an image, for the page
  event.preventDefault();
  event.stopPropagation();  // a parameter string, not an image
  readParameterField(text);
});
