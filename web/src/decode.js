// Files to frames, as the command-line tool reads them: grey stays one byte a
// pixel, colour is three, alpha is kept apart and never lit. JPEG and PNG are
// read by the module (libjpeg-turbo, libpng and zlib, called as the tool's
// image library calls them), turned upright from their EXIF orientation and
// with the resolution the tool reads; WebP, GIF and BMP as the browser decodes
// them, without colour conversion and without premultiplied alpha. Runs in
// the decoding worker (decoder.js), off the page's thread; `module` is the
// single-thread module.
import { readBrowserHeader } from './browser-header.js';
import { memoryNeed } from './memory.js';

export class DecodeError extends Error {
  // reason: 'format' (not an image this page reads), 'damaged', 'cmyk' or
  // 'memory' (`need` bytes, more than the page allows).
  constructor(reason, message, need, header) {
    super(message);
    this.reason = reason;
    this.need = need || 0;
    this.size = header ? { width: header.width, height: header.height, bytesPerPixel: header.bytesPerPixel } : null;
  }
}

// The module's answers (web/module/page_image.cpp).
const STATUS = { read: 0, notOurs: 1, damaged: 2, cmyk: 3, memory: 4 };
const ITEM = { status: 0, format: 1, width: 2, height: 3, bytesPerPixel: 4, hasAlpha: 5, resolution: 6 };
const FORMATS = ['', 'jpeg', 'png'];

// A zero-terminated ASCII text in the module's memory.
function textAt(heap, address) {
  let end = address;
  while (heap[end]) ++end;
  return String.fromCharCode(...heap.subarray(address, end));
}

// The file read by the module: { read, header } with its frames when
// `withPixels` (the caller frees the read), null when it is neither a JPEG
// nor a PNG; a refusal throws.
function openInModule(module, bytes, withPixels) {
  const address = module._malloc(Math.max(1, bytes.length));
  if (!address) throw new DecodeError('memory', 'no memory for the file');
  module.HEAPU8.set(bytes, address);
  const read = module._PageReadImage(address, bytes.length, withPixels ? 1 : 0);
  module._free(address);
  if (!read) throw new DecodeError('memory', 'no memory for the file');
  let kept = false;
  try {
    const info = (item) => module._PageImageInfo(read, item);
    const header = { format: FORMATS[info(ITEM.format)], width: info(ITEM.width), height: info(ITEM.height),
      bytesPerPixel: info(ITEM.bytesPerPixel), alpha: info(ITEM.hasAlpha) === 1, resolution: info(ITEM.resolution) };
    const status = info(ITEM.status);
    const message = () => textAt(module.HEAPU8, module._PageImageMessage(read));
    if (status === STATUS.notOurs) return null;
    if (status === STATUS.cmyk) throw new DecodeError('cmyk', 'a CMYK JPEG');
    if (status === STATUS.memory) throw new DecodeError('memory', message(), memoryNeed(header), header);
    if (status !== STATUS.read) throw new DecodeError('damaged', message());
    kept = true;
    return { read, header };
  } finally {
    if (!kept) module._PageFreeImage(read);
  }
}

function readInModule(module, bytes) {
  const opened = openInModule(module, bytes, false);
  if (!opened) return null;
  module._PageFreeImage(opened.read);
  return opened.header;
}

// The frames copied out of the module's memory, which goes with the worker:
// the colour into the buffer `frames` gives (a promise of one, made while the
// module decodes) when it has the size, else into a new one.
async function decodeInModule(module, bytes, frames) {
  const opened = openInModule(module, bytes, true);
  if (!opened) throw new DecodeError('format', 'not an image this page reads');
  const { read, header } = opened;
  try {
    const count = header.width * header.height;
    const given = frames ? await frames : null;
    const pixelsAt = module._PageImagePixels(read);
    const colour = module.HEAPU8.subarray(pixelsAt, pixelsAt + count * header.bytesPerPixel);
    let pixels;
    if (given && given.length === colour.length) {
      pixels = given;
      pixels.set(colour);
    } else {
      pixels = colour.slice();
    }
    const alphaAt = module._PageImageAlpha(read);
    const alpha = alphaAt ? module.HEAPU8.slice(alphaAt, alphaAt + count) : null;
    return { width: header.width, height: header.height, bytesPerPixel: header.bytesPerPixel, pixels, alpha,
      resolution: header.resolution };
  } finally {
    module._PageFreeImage(read);
  }
}

// The header of `bytes`, refused when the page cannot take the image.
export function checkedHeader(module, bytes, budget) {
  const header = readInModule(module, bytes) || readBrowserHeader(bytes);
  if (!header) throw new DecodeError('format', 'not an image this page reads');
  if (!header.width || !header.height) throw new DecodeError('damaged', 'no size in the header');
  const need = memoryNeed(header);
  if (need > budget) throw new DecodeError('memory', 'too large', need, header);
  return header;
}

// Whether the module decodes files of `header`'s format.
export const decodedInModule = (header) => header.format === 'jpeg' || header.format === 'png';

// { width, height, bytesPerPixel (1 or 3), pixels, alpha or null, resolution };
// `frames`, when given, a promise of a Uint8Array for the pixels (used when
// it has their size; see decodeInModule).
export async function decodeImage(module, file, bytes, header, frames) {
  try {
    if (decodedInModule(header)) return await decodeInModule(module, bytes, frames);
    return { ...(await framesFromBrowser(file, header)), resolution: header.resolution };
  } catch (error) {
    if (error instanceof DecodeError) throw error;
    if (error instanceof RangeError) throw new DecodeError('memory', error.message, memoryNeed(header), header);
    throw new DecodeError('format', error.message);
  }
}

// Rows read back from a canvas this many at a time, so that only one strip
// of RGBA exists beside the frames.
const STRIP_ROWS = 256;

async function framesFromBrowser(file, header) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  } catch (error) {
    throw new DecodeError('format', 'the browser cannot decode it');
  }
  const { width, height } = bitmap;
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  if (!context) throw new DecodeError('memory', 'no canvas of that size', memoryNeed(header), header);
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  const colour = header.bytesPerPixel;
  const pixels = new Uint8Array(width * height * colour);
  let alpha = new Uint8Array(width * height);
  let opaque = true;
  for (let top = 0; top < height; top += STRIP_ROWS) {
    const rows = Math.min(STRIP_ROWS, height - top);
    const rgba = context.getImageData(0, top, width, rows).data;
    const first = top * width;
    for (let p = 0, i = 0, o = first * colour; p < rows * width; ++p, i += 4, o += colour) {
      for (let c = 0; c < colour; ++c) pixels[o + c] = rgba[i + c];
      alpha[first + p] = rgba[i + 3];
      if (rgba[i + 3] !== 255) opaque = false;
    }
  }
  if (opaque) alpha = null;
  return { width, height, bytesPerPixel: colour, pixels, alpha };
}
