// The preview on screen: the picture fitted to its box (or 1:1, scrolled,
// after a click), the original while "Hold for original" or the O key is
// held, and the before/after split: the original left of a divider that is
// dragged with a mouse or a finger, or moved with the keys.
import { preparePreview, drawPreview } from './preview.js';

const $ = (id) => document.getElementById(id);
const stage = $('preview-stage');  // the box with the labels over it
const box = $('preview-box');
const frame = $('preview-frame');
const canvas = $('preview');
const originalCanvas = $('preview-original');  // the split's original side
const divider = $('divider');
const originalButton = $('original');
const compareButton = $('compare');

const view = {
  image: null,        // the picture's frame record (width, height, bytesPerPixel, alpha)
  reduction: 1,       // the preview shows every reduction-th pixel
  original: null,     // the picture's pixels, once the worker handed them back
  result: null,       // the shown result's pixels
  holding: false,     // the original is shown whole
  split: false,       // the before/after split is on
  splitAt: 50,        // the divider's place, in percent of the picture seen
  cannotDraw: () => {},
};

// A new picture: the canvas sized for it, nothing drawn yet. Returns the
// reduction of the preview.
export function viewPicture(image, cannotDraw) {
  view.image = image;
  view.original = null;
  view.result = null;
  view.cannotDraw = cannotDraw;
  endHold();
  view.reduction = preparePreview(canvas, image);
  originalCanvas.width = view.split ? canvas.width : 0;
  originalCanvas.height = view.split ? canvas.height : 0;
  box.classList.add('has-image');
  stage.style.setProperty('--picture-ratio', `${canvas.width} / ${canvas.height}`);
  originalButton.disabled = compareButton.disabled = true;  // until the worker hands the pixels back
  fitFrame();
  return view.reduction;
}

export function clearView() {
  view.image = view.original = view.result = null;
  setSplit(false);
  endHold();
  canvas.width = canvas.height = 0;
  box.classList.remove('has-image');
  originalButton.disabled = compareButton.disabled = true;
  fitFrame();
}

// The picture's own pixels: shown until the first result, and the other side
// of every comparison.
export function originalArrived(pixels) {
  view.original = pixels;
  originalButton.disabled = compareButton.disabled = false;
  if (!view.result) draw(canvas, pixels);
  if (view.split) draw(originalCanvas, pixels);
}

export function showResult(pixels) {
  view.result = pixels;
  if (!view.holding) draw(canvas, pixels);
}

function draw(target, pixels) {
  if (!drawPreview(target, view.image, pixels, view.reduction)) view.cannotDraw();
}

// ---- fitting ----
// In the fit view the frame is the picture's rectangle, as large as the box
// allows; 1:1 it is the canvas's own size and the box scrolls.
function fitFrame() {
  const fit = box.classList.contains('fit');
  let width = canvas.width;
  let height = canvas.height;
  if (fit && width && height) {
    const factor = Math.min(box.clientWidth / width, box.clientHeight / height);
    width = Math.max(1, Math.floor(width * factor));
    height = Math.max(1, Math.floor(height * factor));
    box.classList.toggle('enlarged', factor > 1);
  }
  frame.style.width = width + 'px';
  frame.style.height = height + 'px';
  placeOverlays();
}
new ResizeObserver(fitFrame).observe(box);

function toggleZoom(event) {
  if (!view.image) return;
  const fit = box.classList.contains('fit');
  // The picture's point under the pointer (its centre from the keyboard).
  const rect = frame.getBoundingClientRect();
  const fx = event && event.clientX != null && rect.width ? (event.clientX - rect.left) / rect.width : 0.5;
  const fy = event && event.clientY != null && rect.height ? (event.clientY - rect.top) / rect.height : 0.5;
  box.classList.toggle('fit', !fit);
  box.classList.toggle('actual', fit);
  fitFrame();
  if (fit) {
    box.scrollLeft = fx * canvas.width - box.clientWidth / 2;
    box.scrollTop = fy * canvas.height - box.clientHeight / 2;
    placeOverlays();  // now, not at the scroll event
  }
}
frame.addEventListener('click', toggleZoom);
box.addEventListener('keydown', (event) => {
  if (event.target === box && (event.key === 'Enter' || event.key === ' ')) {
    event.preventDefault();
    toggleZoom(null);
  }
});

// ---- the original, held ----
function markHold(on) {
  view.holding = on;
  originalButton.setAttribute('aria-pressed', String(on));
  $('original-label').hidden = !on;
}
function showOriginal(on) {
  if (!view.original || !view.result || view.holding === on) return;
  markHold(on);
  draw(canvas, on ? view.original : view.result);
}
// A new picture or none: nothing of the last one to go back to.
function endHold() { markHold(false); }
originalButton.addEventListener('pointerdown', () => showOriginal(true));
for (const type of ['pointerup', 'pointerleave', 'pointercancel', 'blur']) {
  originalButton.addEventListener(type, () => showOriginal(false));
}
// A long press of a finger is a hold, not a menu.
originalButton.addEventListener('contextmenu', (event) => event.preventDefault());
originalButton.addEventListener('keydown', (event) => {
  if (event.key === ' ' || event.key === 'Enter') { event.preventDefault(); showOriginal(true); }
});
originalButton.addEventListener('keyup', () => showOriginal(false));
// A field that takes the O key itself: text, numbers, a list's letters.
const typing = (element) => element && (element.tagName === 'SELECT'
  || (element.tagName === 'INPUT' && element.type !== 'range' && element.type !== 'file'));
document.addEventListener('keydown', (event) => {
  if ((event.key === 'o' || event.key === 'O') && !typing(document.activeElement) && !event.ctrlKey && !event.metaKey) {
    showOriginal(true);
  }
});
document.addEventListener('keyup', (event) => { if (event.key === 'o' || event.key === 'O') showOriginal(false); });

// ---- before / after ----
function setSplit(on) {
  view.split = on;
  compareButton.setAttribute('aria-pressed', String(on));
  originalCanvas.hidden = divider.hidden = $('split-labels').hidden = !on;
  if (on) {
    originalCanvas.width = canvas.width;
    originalCanvas.height = canvas.height;
    if (view.original) draw(originalCanvas, view.original);
  } else {
    originalCanvas.width = originalCanvas.height = 0;  // its memory back
  }
  placeOverlays();
}
compareButton.addEventListener('click', () => {
  setSplit(!view.split);
  if (view.split) divider.focus({ preventScroll: true });
});

// The part of the picture the box shows, in the window's pixels: all of it
// in the fit view, the scrolled-to part 1:1.
function seenPart() {
  const f = frame.getBoundingClientRect();
  const b = box.getBoundingClientRect();
  const left = Math.max(f.left, b.left);
  const top = Math.max(f.top, b.top);
  return { frame: f, left, top, width: Math.max(Math.min(f.right, b.right) - left, 0),
    height: Math.max(Math.min(f.bottom, b.bottom) - top, 0) };
}

const GRIP_WIDTH = 44;  // as style.css has it: room for a finger

// The labels over the part seen; the divider at splitAt percent of its
// width, the original left of it.
function placeOverlays() {
  const seen = seenPart();
  const stageRect = stage.getBoundingClientRect();
  const labels = $('picture-labels').style;
  labels.left = seen.left - stageRect.left + 'px';
  labels.top = seen.top - stageRect.top + 'px';
  labels.width = seen.width + 'px';
  labels.height = seen.height + 'px';
  if (!view.split) return;
  const frameWidth = seen.frame.width;
  const x = seen.left - seen.frame.left + (seen.width * view.splitAt) / 100;  // in the frame
  // The grip stays inside the frame (a box that overflowed would scroll); the line runs to its edges.
  const grip = Math.min(Math.max(x - GRIP_WIDTH / 2, 0), Math.max(frameWidth - GRIP_WIDTH, 0));
  divider.style.left = grip + 'px';
  divider.style.setProperty('--line', x - grip + 'px');
  originalCanvas.style.clipPath = `inset(0 ${Math.max(frameWidth - x, 0)}px 0 0)`;
  divider.setAttribute('aria-valuenow', String(Math.round(view.splitAt)));
  divider.setAttribute('aria-valuetext', `${Math.round(view.splitAt)} % original`);
}
box.addEventListener('scroll', placeOverlays);

function moveDivider(percent) {
  view.splitAt = Math.min(Math.max(percent, 0), 100);
  placeOverlays();
}

// Dragged: the pointer is kept by the divider until it is let go.
divider.addEventListener('pointerdown', (event) => {
  event.preventDefault();
  divider.setPointerCapture(event.pointerId);
  divider.focus({ preventScroll: true });
});
divider.addEventListener('pointermove', (event) => {
  if (!divider.hasPointerCapture(event.pointerId)) return;
  const seen = seenPart();
  if (seen.width) moveDivider((100 * (event.clientX - seen.left)) / seen.width);
});
divider.addEventListener('click', (event) => event.stopPropagation());  // not a zoom
// Arrows by 1 % (10 with Shift), Page Up and Down by 10 %, Home and End to the ends.
const DIVIDER_STEPS = { ArrowLeft: -1, ArrowDown: -1, ArrowRight: 1, ArrowUp: 1, PageDown: -10, PageUp: 10 };
divider.addEventListener('keydown', (event) => {
  let to = null;
  if (event.key in DIVIDER_STEPS) {
    to = view.splitAt + DIVIDER_STEPS[event.key] * (event.shiftKey && event.key.startsWith('Arrow') ? 10 : 1);
  } else if (event.key === 'Home') to = 0;
  else if (event.key === 'End') to = 100;
  if (to === null) return;
  event.preventDefault();
  event.stopPropagation();
  moveDivider(to);
});

// On a phone the view stays at the top of the screen: a field scrolled to
// (by Tab, or by the browser for the keyboard) is put below it, not under it.
const viewElement = $('view');
new ResizeObserver(() => {
  const sticky = getComputedStyle(viewElement).position === 'sticky';
  document.documentElement.style.setProperty('--view-height', sticky ? viewElement.offsetHeight + 'px' : '0px');
}).observe(viewElement);
