// The decoding worker: one per chosen file, ended by the page as soon as a
// newer file is chosen, so that a slow decode neither blocks the page nor
// outlives the choice. Answers 'header' (the size, once the header is read
// and the image fits the page's memory), then 'image' with the frames, or
// 'refused' with the reason.
import { checkedHeader, decodeImage, DecodeError } from './decode.js';
import { MEMORY_BUDGET } from './memory.js';

self.onmessage = async (event) => {
  const { file } = event.data;
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const header = checkedHeader(bytes, MEMORY_BUDGET);
    self.postMessage({ kind: 'header', width: header.width, height: header.height, bytesPerPixel: header.bytesPerPixel });
    const image = await decodeImage(file, bytes, header);
    const transfer = [image.pixels.buffer];
    if (image.alpha) transfer.push(image.alpha.buffer);
    self.postMessage({ kind: 'image', image }, transfer);
  } catch (error) {
    const known = error instanceof DecodeError;
    self.postMessage({ kind: 'refused', reason: known ? error.reason : 'format', need: known ? error.need : 0,
      header: known ? error.size : null, message: String(error && error.message) });
  }
};
