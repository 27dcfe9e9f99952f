// What a file's header says before any pixel is decoded: its format, its
// size (so that an image too large for the page is refused at once), the
// frame the tool would make of it and, for a JPEG, its resolution as the
// tool reads it and whether it is CMYK.
import { hasPngSignature, readPngChunks, pngPerMillimetre } from './png.js';

export const DEFAULT_RESOLUTION = 72;

// { format, width, height, bytesPerPixel, alpha (true when the file may
// have it), resolution (pixels per inch), cmyk } or null when the format is
// none of these; PngError for a damaged PNG.
export function readImageHeader(bytes) {
  if (hasPngSignature(bytes)) {
    const png = readPngChunks(bytes);
    const h = png.header;
    return { format: 'png', png, width: h.width, height: h.height, bytesPerPixel: h.bytesPerPixel, alpha: png.alpha,
      resolution: resolutionFromPerMillimetre(pngPerMillimetre(png.physical)), cmyk: false };
  }
  return readJpegHeader(bytes) || readWebpHeader(bytes) || readGifHeader(bytes) || readBmpHeader(bytes);
}

const view = (bytes) => new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);

// ---- JPEG ----
// Start-of-frame markers: C0..CF without DHT (C4), JPG (C8) and DAC (CC).
const isStartOfFrame = (marker) => marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;

function readJpegHeader(bytes) {
  if (bytes.length < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  const v = view(bytes);
  let jfif = null;
  let exif = null;
  for (let at = 2; at + 4 <= bytes.length;) {
    if (bytes[at] !== 0xff) return null;
    const marker = bytes[at + 1];
    if (marker === 0xff) { at += 1; continue; }  // fill byte
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) { at += 2; continue; }
    const length = v.getUint16(at + 2);
    const body = bytes.subarray(at + 4, Math.min(at + 2 + length, bytes.length));
    if (marker === 0xe0 && !jfif && textAt(body, 0, 5) === 'JFIF\0') jfif = body;
    if (marker === 0xe1 && !exif && textAt(body, 0, 6) === 'Exif\0\0') exif = body.subarray(6);
    if (isStartOfFrame(marker)) {
      if (body.length < 6) return null;
      const components = body[5];
      const b = view(body);
      return { format: 'jpeg', width: b.getUint16(3), height: b.getUint16(1), bytesPerPixel: components === 1 ? 1 : 3,
        alpha: false, resolution: jpegResolution(jfif, exif), cmyk: components === 4 };
    }
    if (marker === 0xda || marker === 0xd9) return null;
    at += 2 + length;
  }
  return null;
}

function textAt(bytes, from, length) {
  return bytes.length < from + length ? '' : String.fromCharCode(...bytes.subarray(from, from + length));
}

// The tool's image library takes the JFIF density (unit 1 inches, 2
// centimetres; no unit or a density of 1 is none), then EXIF's resolution in
// place of it. Pixels per millimetre to pixels per inch as the tool rounds
// them.
function jpegResolution(jfif, exif) {
  let perMillimetre = DEFAULT_RESOLUTION / 25.4;
  if (jfif && jfif.length >= 12) {
    const j = view(jfif);
    const unit = jfif[7], x = j.getUint16(8), y = j.getUint16(10);
    if (x !== 1 && y !== 1) {
      if (unit === 1) perMillimetre = x / 25.4;
      else if (unit === 2) perMillimetre = x / 10;
    }
  }
  const fromExif = exif ? exifResolution(exif) : null;
  if (fromExif !== null) perMillimetre = fromExif;
  return resolutionFromPerMillimetre(perMillimetre);
}

// Pixels per millimetre to pixels per inch as the tool rounds them; none
// (0), or exactly one per millimetre, which its library gives a file without
// a resolution, is 72.
function resolutionFromPerMillimetre(xres) {
  if (!(xres > 0) || xres === 1) return DEFAULT_RESOLUTION;
  const ppi = Math.round(xres * 25.4);
  return ppi >= 1 ? Math.min(ppi, 100000) : DEFAULT_RESOLUTION;
}

// Pixels per millimetre from IFD0's XResolution and ResolutionUnit (1 no
// unit: the number as it stands, 2 inches, also when the tag is missing, 3
// centimetres); null unless the block has both resolutions, or when the unit
// is another.
function exifResolution(tiff) {
  if (tiff.length < 8) return null;
  const little = tiff[0] === 0x49 && tiff[1] === 0x49;
  if (!little && !(tiff[0] === 0x4d && tiff[1] === 0x4d)) return null;
  const t = view(tiff);
  const u16 = (at) => t.getUint16(at, little);
  const u32 = (at) => t.getUint32(at, little);
  if (u16(2) !== 42) return null;
  const ifd = u32(4);
  if (ifd + 2 > tiff.length) return null;
  let xres = null, yres = null, unit = 2;
  const rational = (entry) => {
    const at = u32(entry + 8);
    return u16(entry + 2) === 5 && at + 8 <= tiff.length ? u32(at) / u32(at + 4) : null;
  };
  const count = u16(ifd);
  for (let i = 0; i < count && ifd + 2 + 12 * i + 12 <= tiff.length; ++i) {
    const entry = ifd + 2 + 12 * i;
    const tag = u16(entry);
    if (tag === 0x011a) xres = rational(entry);
    else if (tag === 0x011b) yres = rational(entry);
    else if (tag === 0x0128 && u16(entry + 2) === 3) unit = u16(entry + 8);
  }
  if (xres === null || yres === null) return null;
  if (unit === 1) return xres;
  if (unit === 2) return xres / 25.4;
  if (unit === 3) return xres / 10;
  return null;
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
  return { format, width, height, bytesPerPixel: 3, alpha, resolution: DEFAULT_RESOLUTION, cmyk: false };
}
