// Saving: the result in the format and quality chosen, encoded by a worker
// of its own (saver.js) so that a large picture does not freeze the page,
// then handed to the browser as a download.
import { lossyFits, resultName, FORMATS } from './encode.js';

const $ = (id) => document.getElementById(id);

function qualityValue() {
  const value = Math.trunc(Number($('quality').value));
  return value >= 1 && value <= 100 ? value : 90;
}

// `result`: { text, resolution, scale, pixels } of `image`, opened from the
// file `name`; `page`: status(text), message(text).
export function saveResult(image, name, result, page) {
  const format = $('format').value;
  if (format !== 'png' && !lossyFits(format, image.width, image.height)) {
    page.message(`${name} is too large for this browser's ${format.toUpperCase()} encoder: download it as PNG.`);
    return;
  }
  const saver = new Worker('saver.js');
  const pixels = result.pixels.slice();
  const frame = { width: image.width, height: image.height, bytesPerPixel: image.bytesPerPixel, alpha: image.alpha };
  const recipe = { parameters: result.text, scale: result.scale, resolution: result.resolution };
  saver.postMessage({ image: frame, pixels, recipe, format, quality: qualityValue() }, [pixels.buffer]);
  const fileName = resultName(name, FORMATS[format].extension);
  page.status(`Saving ${fileName}…`);
  saver.onmessage = (event) => {
    saver.terminate();
    if (event.data.error) {
      page.message(`${name} could not be saved as ${format.toUpperCase()}: ${event.data.error}.`);
      return;
    }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(event.data.blob);
    link.download = fileName;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    page.status(`Saved ${link.download}`);
  };
}

// PNG is exact and has no quality.
function showFormat() { $('format').closest('.save').classList.toggle('exact', $('format').value === 'png'); }
$('format').addEventListener('change', showFormat);
showFormat();
