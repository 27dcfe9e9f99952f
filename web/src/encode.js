// The result as a file: PNG with the frame's bytes as they are (no canvas
// round trip), alpha put back beside them; or JPEG or WebP at a chosen
// quality through the browser's encoders (lossy). Each carries its recipe
// (recipe.js) as crazel writes it.
import { encode as encodePng } from 'fast-png';
import { previewReduction, drawPreview } from './preview.js';
import { recipeLines, recipeXmp, withPngRecipe, withJpegComment, withWebpXmp } from './recipe.js';

export const FORMATS = {
  png: { type: 'image/png', extension: '.png' },
  jpeg: { type: 'image/jpeg', extension: '.jpg', maxSide: 65535 },
  webp: { type: 'image/webp', extension: '.webp', maxSide: 16383 },
};

// `recipe`: { parameters, scale, resolution } of the result.
export function encodeResult(image, resultPixels, recipe) {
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
  return withPngRecipe(encodePng({ width, height, data, channels, depth: 8 }), recipe);
}

// Whether the browser's encoder of `format` takes an image this size.
export function lossyFits(format, width, height) {
  return previewReduction(width, height) === 1 && Math.max(width, height) <= FORMATS[format].maxSide;
}

// A JPEG or WebP blob of the result (`quality` 1..100); JPEG has no alpha.
export async function encodeLossy(image, resultPixels, recipe, format, quality) {
  const canvas = new OffscreenCanvas(image.width, image.height);
  const opaque = format === 'jpeg' ? { ...image, alpha: null } : image;
  drawPreview(canvas, opaque, resultPixels, 1);
  const blob = await canvas.convertToBlob({ type: FORMATS[format].type, quality: quality / 100 });
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const lines = recipeLines(recipe);
  const file = format === 'jpeg' ? withJpegComment(bytes, lines) : withWebpXmp(bytes, recipeXmp(lines));
  return new Blob([file], { type: FORMATS[format].type });
}

// photo.jpg -> photo-crazel.png (or the extension given)
export function resultName(inputName, extension = '.png') {
  const base = (inputName || 'image').replace(/\.[^./\\]*$/, '') || 'image';
  return base + '-crazel' + extension;
}
