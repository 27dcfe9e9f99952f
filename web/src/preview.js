// The preview canvas: a frame drawn a strip of rows at a time (no picture-
// sized ImageData beside the canvas), reduced by a whole factor when the
// image is larger than a canvas may be.
const MAX_CANVAS_SIDE = 16384;
const MAX_CANVAS_AREA = 2 ** 27;
const STRIP_ROWS = 64;

// The whole factor that brings the image within the canvas limits.
export function previewReduction(width, height) {
  let factor = Math.max(1, Math.ceil(width / MAX_CANVAS_SIDE), Math.ceil(height / MAX_CANVAS_SIDE));
  while (Math.ceil(width / factor) * Math.ceil(height / factor) > MAX_CANVAS_AREA) ++factor;
  return factor;
}

// Sizes `canvas` for `image` and returns the factor used.
export function preparePreview(canvas, image) {
  const factor = previewReduction(image.width, image.height);
  canvas.width = Math.ceil(image.width / factor);
  canvas.height = Math.ceil(image.height / factor);
  return factor;
}

let strip = null;  // the ImageData reused strip after strip

// `pixels` (the image's colour bytes) with the image's alpha, every
// `factor`-th pixel of every `factor`-th row.
export function drawPreview(canvas, image, pixels, factor) {
  const context = canvas.getContext('2d');
  if (!context) return false;
  const width = canvas.width;
  const stripRows = Math.min(STRIP_ROWS, canvas.height);
  if (!strip || strip.width !== width || strip.height < stripRows) strip = context.createImageData(width, stripRows);
  const words = new Uint32Array(strip.data.buffer);
  // Colour read four bytes at a time when every pixel is drawn.
  const quads = image.bytesPerPixel === 3 && factor === 1 && (pixels.byteOffset & 3) === 0
    ? new Uint32Array(pixels.buffer, pixels.byteOffset, pixels.length >> 2) : null;
  for (let top = 0; top < canvas.height; top += STRIP_ROWS) {
    const rows = Math.min(STRIP_ROWS, canvas.height - top);
    for (let r = 0; r < rows; ++r) {
      if (quads) fillRgbRow(words, r * width, image, pixels, quads, top + r);
      else fillRow(words, r * width, image, pixels, (top + r) * factor, width, factor);
    }
    context.putImageData(strip, 0, top, 0, 0, width, rows);
  }
  return true;
}

// One preview row: RGBA bytes as one little-endian word, A highest.
function fillRow(words, out, image, pixels, y, count, factor) {
  const { width, bytesPerPixel, alpha } = image;
  const first = y * width;
  if (bytesPerPixel === 1) {
    for (let x = 0, p = first; x < count; ++x, p += factor) words[out + x] = 0xff000000 | (pixels[p] * 0x010101);
  } else {
    for (let x = 0, p = first; x < count; ++x, p += factor) {
      const i = 3 * p;
      words[out + x] = (0xff000000 | (pixels[i + 2] << 16) | (pixels[i + 1] << 8) | pixels[i]) >>> 0;
    }
  }
  if (alpha) putAlpha(words, out, alpha, first, count, factor);
}

// Row `y` of an RGB frame drawn whole: four pixels from three words (the
// frame's bytes as little-endian words, as the strip's), the row's first
// pixels one by one up to the first whole word.
function fillRgbRow(words, out, image, pixels, quads, y) {
  const { width, alpha } = image;
  let i = 3 * y * width;
  let x = 0;
  for (; x < width && (i & 3); ++x, i += 3) {
    words[out + x] = (0xff000000 | (pixels[i + 2] << 16) | (pixels[i + 1] << 8) | pixels[i]) >>> 0;
  }
  for (let k = i >> 2; x + 4 <= width; x += 4, k += 3, i += 12) {
    const a = quads[k];
    const b = quads[k + 1];
    const c = quads[k + 2];
    words[out + x] = (0xff000000 | a) >>> 0;
    words[out + x + 1] = (0xff000000 | (a >>> 24) | (b << 8)) >>> 0;
    words[out + x + 2] = (0xff000000 | (b >>> 16) | (c << 16)) >>> 0;
    words[out + x + 3] = (0xff000000 | (c >>> 8)) >>> 0;
  }
  for (; x < width; ++x, i += 3) {
    words[out + x] = (0xff000000 | (pixels[i + 2] << 16) | (pixels[i + 1] << 8) | pixels[i]) >>> 0;
  }
  if (alpha) putAlpha(words, out, alpha, y * width, width, 1);
}

function putAlpha(words, out, alpha, first, count, factor) {
  for (let x = 0, p = first; x < count; ++x, p += factor) {
    words[out + x] = ((words[out + x] & 0x00ffffff) | (alpha[p] << 24)) >>> 0;
  }
}
