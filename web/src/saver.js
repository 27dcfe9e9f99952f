// The saving worker: one result encoded as PNG, JPEG or WebP off the page's
// thread, so that a large picture's download does not freeze the page.
import { encodeResult, encodeLossy, FORMATS } from './encode.js';

self.onmessage = async (event) => {
  const { image, pixels, recipe, format, quality } = event.data;
  try {
    const blob = format === 'png' ? new Blob([encodeResult(image, pixels, recipe)], { type: FORMATS.png.type })
      : await encodeLossy(image, pixels, recipe, format, quality);
    self.postMessage({ blob });
  } catch (error) {
    self.postMessage({ error: String(error && error.message) });
  }
};
