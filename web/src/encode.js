// The result as a PNG file: the frame's bytes as they are (no canvas round
// trip), alpha put back beside them, the parameter string in a text chunk.
import { encode as encodePng } from 'fast-png';

export const PARAMETERS_KEYWORD = 'Crazel parameters';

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

// photo.jpg -> photo-crazel.png
export function resultName(inputName) {
  const base = (inputName || 'image').replace(/\.[^./\\]*$/, '') || 'image';
  return base + '-crazel.png';
}
