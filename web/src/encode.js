// The result as a file: PNG with the frame's bytes as they are (no canvas
// round trip), alpha put back beside them and the parameter string in a text
// chunk; or JPEG or WebP at a chosen quality through the browser's encoders
// (lossy; a JPEG carries the parameter string in a comment).
import { encode as encodePng } from 'fast-png';
import { previewReduction, drawPreview } from './preview.js';

export const PARAMETERS_KEYWORD = 'Crazel parameters';
export const FORMATS = {
  png: { type: 'image/png', extension: '.png' },
  jpeg: { type: 'image/jpeg', extension: '.jpg', maxSide: 65535 },
  webp: { type: 'image/webp', extension: '.webp', maxSide: 16383 },
};

export function encodeResult(image, resultPixels, parameterString) {
  const { width, height, bytesPerPixel, alpha } = image;
  let data = resultPixels;
  let channels = bytesPerPixel;
  if (alpha) {
    channels = bytesPerPixel + 1;
    data = new Uint8Array(width * height * channels);
    for (let p = 0, i = 0, o = 0; p < width * height; ++p, i += bytesPerPixel, o += channels) {
      for (let c = 0; c < bytesPerPixel; ++c) data[o + c] = resultPixels[i + c];
      data[o + bytesPerPixel] = alpha[p];
    }
  }
  return encodePng({ width, height, data, channels, depth: 8, text: { [PARAMETERS_KEYWORD]: parameterString } });
}

// Whether the browser's encoder of `format` takes an image this size.
export function lossyFits(format, width, height) {
  return previewReduction(width, height) === 1 && Math.max(width, height) <= FORMATS[format].maxSide;
}

// A JPEG or WebP blob of the result (`quality` 1..100); JPEG has no alpha.
export async function encodeLossy(image, resultPixels, parameterString, format, quality) {
  const canvas = new OffscreenCanvas(image.width, image.height);
  const opaque = format === 'jpeg' ? { ...image, alpha: null } : image;
  drawPreview(canvas, opaque, resultPixels, 1);
  const blob = await canvas.convertToBlob({ type: FORMATS[format].type, quality: quality / 100 });
  return format === 'jpeg' ? withJpegComment(blob, `${PARAMETERS_KEYWORD}: ${parameterString}`) : blob;
}

// A COM segment right after the start of image.
async function withJpegComment(blob, text) {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const comment = new Uint8Array(4 + text.length);
  comment.set([0xff, 0xfe, (text.length + 2) >> 8, (text.length + 2) & 0xff]);
  for (let i = 0; i < text.length; ++i) comment[4 + i] = text.charCodeAt(i) & 0xff;
  return new Blob([bytes.subarray(0, 2), comment, bytes.subarray(2)], { type: 'image/jpeg' });
}

// photo.jpg -> photo-crazel.png (or the extension given)
export function resultName(inputName, extension = '.png') {
  const base = (inputName || 'image').replace(/\.[^./\\]*$/, '') || 'image';
  return base + '-crazel' + extension;
}
