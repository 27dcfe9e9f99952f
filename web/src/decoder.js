// The decoding worker: one per chosen file, ended by the page as soon as a
// newer file is chosen, so that a slow decode neither blocks the page nor
// outlives the choice. Answers 'header' (the size, once the header is read
// and the image fits the page's memory), then 'image' with the frames, or
// 'refused' with the reason. JPEG and PNG are read by the single-thread
// module, loaded as the worker starts (the page keeps one worker ready).
// After a 'header' that wants frames (a file the module decodes) the page
// sends a buffer of the pixels' size, its memory touched while the module
// decodes, for the pixels to be copied into. The 'image' message carries the
// times of its steps (`marks`, on the clock every thread shares) for the
// page's record of a first preview.
/* global importScripts, createCrazelModule */
import { checkedHeader, decodeImage, decodedInModule, DecodeError } from './decode.js';
import { MEMORY_BUDGET } from './memory.js';

importScripts('crazel.js');
const ready = createCrazelModule();
let framesGiven = null;  // resolves with the page's buffer
const frames = new Promise((resolve) => { framesGiven = resolve; });

self.onmessage = async (event) => {
  if ('frames' in event.data) {
    framesGiven(event.data.frames ? new Uint8Array(event.data.frames) : null);
    return;
  }
  const { file } = event.data;
  try {
    const marks = {};
    const [bytes, module] = await Promise.all([file.arrayBuffer().then((buffer) => new Uint8Array(buffer)), ready]);
    const header = checkedHeader(module, bytes, MEMORY_BUDGET);
    const inModule = decodedInModule(header);
    self.postMessage({ kind: 'header', width: header.width, height: header.height, bytesPerPixel: header.bytesPerPixel,
      framesWanted: inModule });
    marks['header-read'] = performance.timeOrigin + performance.now();
    const image = await decodeImage(module, file, bytes, header, inModule ? frames : null);
    marks['pixels-decoded'] = performance.timeOrigin + performance.now();
    const transfer = [image.pixels.buffer];
    if (image.alpha) transfer.push(image.alpha.buffer);
    self.postMessage({ kind: 'image', image, marks }, transfer);
  } catch (error) {
    const known = error instanceof DecodeError;
    self.postMessage({ kind: 'refused', reason: known ? error.reason : 'format', need: known ? error.need : 0,
      header: known ? error.size : null, message: String(error && error.message) });
  }
};
