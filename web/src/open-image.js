// Opening a picture: chosen in the file dialog, dropped on the page or
// pasted, decoded by a worker of its own (decoder.js). The file chosen last
// wins: the decoder of an earlier choice is ended, and whatever it would
// have said is never shown.
import { gigabytes, largestMegapixels, MEMORY_BUDGET } from './memory.js';

const $ = (id) => document.getElementById(id);

export function tooLargeMessage(name, need, header) {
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

const opening = {
  decoder: null,  // the worker decoding the latest chosen file
  openId: 0,      // counts the files chosen
  // A decoder started before it is needed, so that a chosen file does not
  // wait for a worker to start.
  spare: new Worker('decoder.js'),
  // The page's side: reading(name), decoding(name, header), opened(name, image), refused(name, message).
  page: null,
};

// A worker's marks (times on the clock every thread shares) as the page's.
export function markSteps(marks) {
  for (const [name, at] of Object.entries(marks || {})) performance.mark(name, { startTime: at - performance.timeOrigin });
}

// A buffer whose memory is there already (written once), made on the page's
// thread while the decoder is busy; null when it cannot be had.
function touchedBuffer(bytes) {
  try {
    const buffer = new ArrayBuffer(bytes);
    new Uint8Array(buffer).fill(0);
    return buffer;
  } catch (error) {
    return null;  // the decoder makes its own, or says there is no memory
  }
}

function takeDecoder() {
  const decoder = opening.spare;
  opening.spare = new Worker('decoder.js');
  return decoder;
}

function openFile(file) {
  if (!file) return;
  // The steps of a first preview, as performance marks from the choice on
  // (bench/page-preview.mjs reads them).
  performance.clearMarks();
  performance.mark('chosen');
  if (opening.decoder) opening.decoder.terminate();
  const openId = ++opening.openId;
  const decoder = opening.decoder = takeDecoder();
  const page = opening.page;
  let header = null;
  const finish = () => { decoder.terminate(); if (opening.decoder === decoder) opening.decoder = null; };
  decoder.onmessage = (event) => {
    if (openId !== opening.openId) return;
    const m = event.data;
    if (m.kind === 'header') {
      header = m;
      page.decoding(file.name, m);
      if (m.framesWanted) {
        const frames = touchedBuffer(m.width * m.height * m.bytesPerPixel);
        decoder.postMessage({ frames }, frames ? [frames] : []);
      }
    } else if (m.kind === 'image') {
      markSteps(m.marks);
      performance.mark('decoded');
      finish();
      page.opened(file.name, m.image);
    } else {
      finish();
      page.refused(file.name, refusalMessage(file.name, { ...m, header: m.header || header }));
    }
  };
  decoder.onerror = () => {
    if (openId !== opening.openId) return;
    finish();
    page.refused(file.name, refusalMessage(file.name, { reason: 'format' }));
  };
  page.reading(file.name);
  decoder.postMessage({ file });
}

// The ways in: `page` is told of each step (see `opening.page`).
export function setUpOpening(page) {
  opening.page = page;
  const box = $('preview-box');
  $('file').addEventListener('change', (event) => {
    openFile(event.target.files[0]);
    event.target.value = '';  // the same file again is a new choice
  });
  box.addEventListener('dragover', (event) => { event.preventDefault(); box.classList.add('dragging'); });
  box.addEventListener('dragleave', () => box.classList.remove('dragging'));
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    box.classList.remove('dragging');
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
}
