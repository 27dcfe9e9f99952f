// The sizes of the formats the page leaves to the browser's decoders (WebP,
// GIF, BMP), read before any pixel is decoded, so that an image too large
// for the page is refused at once. The tool gives them no resolution.

export const DEFAULT_RESOLUTION = 72;

// { format, width, height, bytesPerPixel, alpha (true when the file may
// have it), resolution } or null when the format is none of these.
export function readBrowserHeader(bytes) {
  return readWebpHeader(bytes) || readGifHeader(bytes) || readBmpHeader(bytes);
}

const view = (bytes) => new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);

function textAt(bytes, from, length) {
  return bytes.length < from + length ? '' : String.fromCharCode(...bytes.subarray(from, from + length));
}

// ---- WebP, GIF, BMP: their sizes ----
function readWebpHeader(bytes) {
  if (bytes.length < 30 || textAt(bytes, 0, 4) !== 'RIFF' || textAt(bytes, 8, 4) !== 'WEBP') return null;
  const v = view(bytes);
  const chunk = textAt(bytes, 12, 4);
  let width = 0, height = 0, alpha = false;
  if (chunk === 'VP8X') {
    alpha = (bytes[20] & 0x10) !== 0;
    width = 1 + (bytes[24] | (bytes[25] << 8) | (bytes[26] << 16));
    height = 1 + (bytes[27] | (bytes[28] << 8) | (bytes[29] << 16));
  } else if (chunk === 'VP8 ') {
    width = v.getUint16(26, true) & 0x3fff;
    height = v.getUint16(28, true) & 0x3fff;
  } else if (chunk === 'VP8L') {
    const bits = v.getUint32(21, true);
    width = 1 + (bits & 0x3fff);
    height = 1 + ((bits >>> 14) & 0x3fff);
    alpha = ((bits >>> 28) & 1) === 1;
  } else {
    return null;
  }
  return browserDecoded('webp', width, height, alpha);
}

function readGifHeader(bytes) {
  if (bytes.length < 10 || !/^GIF8[79]a$/.test(textAt(bytes, 0, 6))) return null;
  const v = view(bytes);
  return browserDecoded('gif', v.getUint16(6, true), v.getUint16(8, true), true);
}

function readBmpHeader(bytes) {
  if (bytes.length < 26 || textAt(bytes, 0, 2) !== 'BM') return null;
  const v = view(bytes);
  const core = v.getUint32(14, true) === 12;
  const width = core ? v.getUint16(18, true) : Math.abs(v.getInt32(18, true));
  const height = core ? v.getUint16(20, true) : Math.abs(v.getInt32(22, true));
  return browserDecoded('bmp', width, height, true);
}

function browserDecoded(format, width, height, alpha) {
  return { format, width, height, bytesPerPixel: 3, alpha, resolution: DEFAULT_RESOLUTION };
}
