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
  for (let top = 0; top < canvas.height; top += STRIP_ROWS) {
    const rows = Math.min(STRIP_ROWS, canvas.height - top);
    for (let r = 0; r < rows; ++r) fillRow(words, r * width, image, pixels, (top + r) * factor, width, factor);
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
  if (!alpha) return;
  for (let x = 0, p = first; x < count; ++x, p += factor) {
    words[out + x] = ((words[out + x] & 0x00ffffff) | (alpha[p] << 24)) >>> 0;
  }
}
