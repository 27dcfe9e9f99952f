// The preview's drawing without a page: a canvas that keeps what is put on
// it, against each pixel's RGBA worked out plainly, for widths whose rows
// start at every byte offset of a word, with and without alpha, grey and RGB,
// whole and reduced.
//   node --test web/tests/preview.test.mjs
import test from 'node:test';
import assert from 'node:assert';
import { preparePreview, drawPreview } from '../src/preview.js';

// A canvas whose context copies every putImageData into `rgba`.
function recordingCanvas() {
  const canvas = { width: 0, height: 0, rgba: null };
  canvas.getContext = () => ({
    createImageData: (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }),
    putImageData(strip, x, y, dirtyX, dirtyY, width, height) {
      if (!canvas.rgba) canvas.rgba = new Uint8Array(canvas.width * canvas.height * 4);
      for (let r = 0; r < height; ++r) {
        const from = (r * strip.width) * 4;
        canvas.rgba.set(strip.data.subarray(from, from + width * 4), ((y + r) * canvas.width + x) * 4);
      }
    },
  });
  return canvas;
}

// Every `factor`-th pixel of every `factor`-th row as RGBA bytes.
function expectedRgba(image, pixels, factor) {
  const width = Math.ceil(image.width / factor);
  const height = Math.ceil(image.height / factor);
  const out = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const p = y * factor * image.width + x * factor;
      const o = (y * width + x) * 4;
      for (let c = 0; c < 3; ++c) out[o + c] = pixels[p * image.bytesPerPixel + (image.bytesPerPixel === 3 ? c : 0)];
      out[o + 3] = image.alpha ? image.alpha[p] : 255;
    }
  }
  return out;
}

const bytes = (count, seed) => Uint8Array.from({ length: count }, (_, i) => (i * 167 + seed * 31 + (i >> 5)) & 255);

test('the preview shows each pixel of the frame with its alpha', () => {
  const cases = [];
  for (const width of [1, 2, 3, 4, 5, 6, 7, 9, 13]) {
    for (const bytesPerPixel of [1, 3]) {
      for (const withAlpha of [false, true]) cases.push({ width, height: 70, bytesPerPixel, withAlpha });
    }
  }
  for (const { width, height, bytesPerPixel, withAlpha } of cases) {
    const count = width * height;
    const image = { width, height, bytesPerPixel, alpha: withAlpha ? bytes(count, 7) : null };
    const pixels = bytes(count * bytesPerPixel, width);
    const canvas = recordingCanvas();
    assert.strictEqual(preparePreview(canvas, image), 1);
    assert.ok(drawPreview(canvas, image, pixels, 1));
    assert.deepStrictEqual(canvas.rgba, expectedRgba(image, pixels, 1),
      `${width} x ${height}, ${bytesPerPixel} bytes a pixel${withAlpha ? ', alpha' : ''}`);
  }
});

test('a frame that does not start on a word, or a reduced preview, shows the same pixels', () => {
  const image = { width: 11, height: 9, bytesPerPixel: 3, alpha: null };
  const whole = bytes(1 + 11 * 9 * 3, 3);
  const pixels = whole.subarray(1);  // a view one byte into its buffer
  for (const factor of [1, 2, 3]) {
    const canvas = recordingCanvas();
    canvas.width = Math.ceil(image.width / factor);
    canvas.height = Math.ceil(image.height / factor);
    assert.ok(drawPreview(canvas, image, pixels, factor));
    assert.deepStrictEqual(canvas.rgba, expectedRgba(image, pixels, factor), `reduced by ${factor}`);
  }
});
