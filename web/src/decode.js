// Files to frames, as the command-line tool reads them: grey stays one byte a
// pixel, colour is three, alpha is kept apart and never lit. PNG is decoded
// exactly by the codec; other formats as the browser decodes them, without
// colour conversion and without premultiplied alpha.
import { decode as decodePng, hasPngSignature, convertIndexedToRgb } from 'fast-png';

export const DEFAULT_RESOLUTION = 72;

export class DecodeError extends Error {
  constructor(reason, message) { super(message); this.reason = reason; }
}

// A file as { width, height, bytesPerPixel (1 or 3), pixels, alpha or null,
// resolution (pixels per inch) }; a DecodeError with reason 'format' or
// 'memory' (more than `maxFrameBytes` of frame, or no memory for it).
export async function decodeImageFile(file, maxFrameBytes) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  try {
    let image;
    if (hasPngSignature(bytes)) {
      refuseLarge(pngSize(bytes), maxFrameBytes);
      image = framesFromPng(decodePng(bytes));
    } else {
      image = await framesFromBrowser(file, maxFrameBytes);
    }
    refuseLarge(image, maxFrameBytes);
    return image;
  } catch (error) {
    if (error instanceof DecodeError) throw error;
    if (isOutOfMemory(error)) throw new DecodeError('memory', error.message);
    throw new DecodeError('format', error.message);
  }
}

function isOutOfMemory(error) {
  return error instanceof RangeError && /allocation|out of memory|invalid (typed )?array length/i.test(error.message);
}

function refuseLarge(size, maxFrameBytes) {
  if (size && size.width * size.height * 3 > maxFrameBytes) throw new DecodeError('memory', 'too large');
}

// The size in the header (IHDR comes first), so that a huge image is refused
// before its pixels are unpacked.
function pngSize(bytes) {
  if (bytes.length < 24) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return { width: view.getUint32(16), height: view.getUint32(20) };
}

// Samples of any depth as bytes: 16-bit ones keep their high byte; depths
// below 8 (grey only, packed with each row starting on a byte) are unpacked
// and scaled to 0..255, as the tool's reader does.
function eightBit(png) {
  const { data, depth, width, height, channels } = png;
  if (depth === 8) return data;
  if (depth === 16) {
    const bytes = new Uint8Array(data.length);
    for (let i = 0; i < data.length; ++i) bytes[i] = data[i] >> 8;
    return bytes;
  }
  const perRow = width * channels;
  const rowBytes = Math.ceil((perRow * depth) / 8);
  const mask = (1 << depth) - 1;
  const scale = 255 / mask;
  const bytes = new Uint8Array(perRow * height);
  for (let y = 0, o = 0; y < height; ++y) {
    for (let x = 0; x < perRow; ++x, ++o) {
      const bit = x * depth;
      const packed = data[y * rowBytes + (bit >> 3)];
      bytes[o] = ((packed >> (8 - depth - (bit & 7))) & mask) * scale;
    }
  }
  return bytes;
}

function framesFromPng(png) {
  let channels = png.channels;
  let samples;
  if (png.palette) {
    samples = convertIndexedToRgb(png);
    channels = samples.length / (png.width * png.height);
  } else {
    samples = eightBit(png);
  }
  const colour = channels >= 3 ? 3 : 1;
  const hasAlpha = channels === colour + 1;
  return {
    ...split(samples, png.width, png.height, channels, colour, hasAlpha),
    resolution: pngResolution(png.resolution),
  };
}

// Pixels per inch from pHYs (pixels per metre), as the tool rounds it; a file
// without one, or with exactly one pixel per millimetre, has none.
export function pngResolution(resolution) {
  if (!resolution || resolution.unit !== 1 || !(resolution.x > 0) || resolution.x === 1000) return DEFAULT_RESOLUTION;
  const ppi = Math.round((resolution.x / 1000) * 25.4);
  return Math.min(Math.max(ppi, 1), 100000);
}

function split(samples, width, height, channels, colour, hasAlpha) {
  const count = width * height;
  if (channels === colour) return { width, height, bytesPerPixel: colour, pixels: samples, alpha: null };
  const pixels = new Uint8Array(count * colour);
  const alpha = hasAlpha ? new Uint8Array(count) : null;
  for (let p = 0, i = 0, o = 0; p < count; ++p, i += channels, o += colour) {
    for (let c = 0; c < colour; ++c) pixels[o + c] = samples[i + c];
    if (alpha) alpha[p] = samples[i + colour];
  }
  return { width, height, bytesPerPixel: colour, pixels, alpha };
}

async function framesFromBrowser(file, maxFrameBytes) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  } catch (error) {
    throw new DecodeError('format', 'the browser cannot decode it');
  }
  const { width, height } = bitmap;
  refuseLarge({ width, height }, maxFrameBytes);
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  if (!context) throw new DecodeError('memory', 'no canvas of that size');
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  const rgba = context.getImageData(0, 0, width, height).data;
  let opaque = true;
  for (let i = 3; i < rgba.length; i += 4) if (rgba[i] !== 255) { opaque = false; break; }
  return { ...split(rgba, width, height, 4, 3, !opaque), resolution: DEFAULT_RESOLUTION };
}
