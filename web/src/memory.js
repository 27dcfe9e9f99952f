// What an image costs the page at its peak, all its processes together:
// the decoded frames and the preview's canvas on the page, the module's
// source and destination frames and its working copy, luminance and crack
// map in the render worker, the results handed over, what decoding leaves
// for the collector, and the download's encoding. Measured with
// web/tools/memory.mjs (open, render twice, download; docs/speed.md), with
// room (RGB's covers what alpha takes beyond its own figure); an image that
// needs more than the budget is refused from its header, before any pixel is
// decoded.
export const MEMORY_BUDGET = 3 * 1024 ** 3;
// Bytes per pixel at the peak, by the frame's colour bytes; alpha adds its own.
const PEAK_BYTES_PER_PIXEL = { 1: 27, 3: 46 };
const ALPHA_BYTES_PER_PIXEL = 6;
const FIXED_BYTES = 240 * 1024 ** 2;

export function memoryNeed({ width, height, bytesPerPixel, alpha }) {
  return width * height * (PEAK_BYTES_PER_PIXEL[bytesPerPixel] + (alpha ? ALPHA_BYTES_PER_PIXEL : 0)) + FIXED_BYTES;
}

// The largest image of that kind the budget allows, in megapixels.
export function largestMegapixels(bytesPerPixel, alpha) {
  const perPixel = PEAK_BYTES_PER_PIXEL[bytesPerPixel] + (alpha ? ALPHA_BYTES_PER_PIXEL : 0);
  return Math.floor((MEMORY_BUDGET - FIXED_BYTES) / perPixel / 1e6);
}

export function gigabytes(bytes) {
  return (bytes / 1024 ** 3).toFixed(1) + ' GB';
}
