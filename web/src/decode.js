// Files to frames, as the command-line tool reads them: grey stays one byte a
// pixel, colour is three, alpha is kept apart and never lit. PNG is decoded
// here exactly (png.js); other formats as the browser decodes them, without
// colour conversion and without premultiplied alpha. Runs in the decoding
// worker (decoder.js), off the page's thread.
import { readImageHeader } from './image-header.js';
import { decodePngPixels, PngError } from './png.js';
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

// The header of `bytes`, refused when the page cannot take the image.
export function checkedHeader(bytes, budget) {
  let header;
  try {
    header = readImageHeader(bytes);
  } catch (error) {
    if (error instanceof PngError) throw new DecodeError('damaged', error.message);
    throw error;
  }
  if (!header) throw new DecodeError('format', 'not an image this page reads');
  if (header.cmyk) throw new DecodeError('cmyk', 'a CMYK JPEG');
  if (!header.width || !header.height) throw new DecodeError('damaged', 'no size in the header');
  const need = memoryNeed(header);
  if (need > budget) throw new DecodeError('memory', 'too large', need, header);
  return header;
}

// { width, height, bytesPerPixel (1 or 3), pixels, alpha or null, resolution }.
export async function decodeImage(file, bytes, header) {
  try {
    const frames = header.format === 'png' ? await decodePngPixels(header.png) : await framesFromBrowser(file, header);
    return { ...frames, resolution: header.resolution };
  } catch (error) {
    if (error instanceof DecodeError) throw error;
    if (error instanceof PngError) throw new DecodeError('damaged', error.message);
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
