// PNG files to frames, as the command-line tool reads them: every critical
// chunk's checksum checked (a damaged ancillary chunk is dropped), the image
// data inflated by the browser's own zlib (DecompressionStream) and unfiltered
// row by row as it arrives. Palette and transparency become colour and alpha,
// 16-bit samples keep their high byte, grey below 8 bits is scaled to 0..255.
const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];
const PER_METRE = 1;

export class PngError extends Error {}

export function hasPngSignature(bytes) {
  return bytes.length >= 8 && SIGNATURE.every((b, i) => bytes[i] === b);
}

// CRC-32 eight bytes at a step: table k gives the remainder of a byte k
// places further on.
const CRC_TABLES = (() => {
  const tables = new Int32Array(8 * 256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    tables[n] = c;
  }
  for (let n = 0; n < 256; ++n) {
    for (let k = 1; k < 8; ++k) tables[256 * k + n] = tables[(tables[256 * (k - 1) + n] & 0xff)] ^ (tables[256 * (k - 1) + n] >>> 8);
  }
  return tables;
})();

function crc32(bytes, from, to) {
  const t = CRC_TABLES;
  let crc = -1;
  let i = from;
  for (; i + 8 <= to; i += 8) {
    const low = crc ^ (bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (bytes[i + 3] << 24));
    crc = t[1792 + (low & 0xff)] ^ t[1536 + ((low >>> 8) & 0xff)] ^ t[1280 + ((low >>> 16) & 0xff)] ^ t[1024 + (low >>> 24)]
      ^ t[768 + bytes[i + 4]] ^ t[512 + bytes[i + 5]] ^ t[256 + bytes[i + 6]] ^ t[bytes[i + 7]];
  }
  for (; i < to; ++i) crc = t[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ -1) >>> 0;
}

// Channels per colour type; depths each allows.
const COLOUR_TYPES = {
  0: { channels: 1, depths: [1, 2, 4, 8, 16] }, 2: { channels: 3, depths: [8, 16] },
  3: { channels: 1, depths: [1, 2, 4, 8] }, 4: { channels: 2, depths: [8, 16] }, 6: { channels: 4, depths: [8, 16] },
};

// The chunks a decoder needs, each critical one's checksum checked: IHDR's
// fields, PLTE, tRNS, pHYs and the IDAT data as parts of the file.
export function readPngChunks(bytes) {
  if (!hasPngSignature(bytes)) throw new PngError('not a PNG file');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const png = { header: null, palette: null, transparency: null, physical: null, data: [] };
  for (let at = 8; at + 12 <= bytes.length;) {
    const length = view.getUint32(at);
    const end = at + 12 + length;
    if (length > 0x7fffffff || end > bytes.length) break;  // truncated: what came is judged below
    const type = String.fromCharCode(bytes[at + 4], bytes[at + 5], bytes[at + 6], bytes[at + 7]);
    const body = bytes.subarray(at + 8, at + 8 + length);
    const critical = (bytes[at + 4] & 0x20) === 0;
    at = end;
    if (crc32(bytes, end - 4 - length - 4, end - 4) !== view.getUint32(end - 4)) {
      if (critical) throw new PngError(`damaged ${type} chunk`);
      continue;
    }
    if (!png.header && type !== 'IHDR') throw new PngError('no IHDR chunk first');
    // As the tool's reader: PLTE, tRNS and pHYs count only before the image
    // data, and a palette's tRNS only after the palette.
    const beforeData = !png.data.length;
    if (type === 'IHDR') png.header = readHeader(body);
    else if (type === 'PLTE' && beforeData) png.palette = body;
    else if (type === 'tRNS' && beforeData && (png.header.colourType !== 3 || png.palette)) png.transparency = body;
    else if (type === 'pHYs' && beforeData && length === 9) png.physical = body;
    else if (type === 'IDAT') png.data.push(body);
    else if (type === 'IEND') break;
    else if (critical) throw new PngError(`unknown critical chunk ${type}`);
  }
  if (!png.header) throw new PngError('no IHDR chunk');
  if (png.header.colourType === 3 && !png.palette) throw new PngError('no palette');
  if (!png.data.length) throw new PngError('no image data');
  png.transparentKey = transparentKey(png.header, png.transparency);
  // The frames' alpha: the file's own channel, or tRNS that the tool's reader takes as one.
  png.alpha = png.header.alpha || (png.header.colourType === 3 ? !!png.transparency : !!png.transparentKey);
  return png;
}

function readHeader(body) {
  if (body.length !== 13) throw new PngError('bad IHDR');
  const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
  const header = {
    width: view.getUint32(0), height: view.getUint32(4), depth: body[8], colourType: body[9],
    interlaced: body[12] === 1,
  };
  const type = COLOUR_TYPES[header.colourType];
  if (!type || !type.depths.includes(header.depth) || body[10] !== 0 || body[11] !== 0 || body[12] > 1
      || !header.width || !header.height || header.width > 0x7fffffff || header.height > 0x7fffffff) {
    throw new PngError('bad IHDR');
  }
  header.channels = type.channels;
  // The frame the tool makes of it: grey or colour, alpha apart.
  header.bytesPerPixel = header.colourType === 0 || header.colourType === 4 ? 1 : 3;
  header.alpha = header.colourType === 4 || header.colourType === 6;
  return header;
}

// The sample values tRNS makes transparent in a grey or RGB file; none for a
// tRNS of the wrong size, which the tool's reader drops.
function transparentKey(header, t) {
  if (!t || header.alpha || header.colourType === 3) return null;
  const key = (i) => (t[2 * i] << 8) | t[2 * i + 1];
  if (header.colourType === 0) return t.length === 2 ? [key(0)] : null;
  return t.length === 6 ? [key(0), key(1), key(2)] : null;
}

// Pixels per millimetre from pHYs (pixels per metre); 0 for a file without
// one or with another unit.
export function pngPerMillimetre(physical) {
  if (!physical || physical[8] !== PER_METRE) return 0;
  return new DataView(physical.buffer, physical.byteOffset, 9).getUint32(0) / 1000;
}

// Adam7's passes: first column, first row, column step, row step.
const PASSES = [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2]];

// Frames of a file read with readPngChunks: { width, height, bytesPerPixel,
// pixels, alpha or null }. Allocation failures come out as RangeError.
export async function decodePngPixels(png) {
  const h = png.header;
  const count = h.width * h.height;
  const out = new PixelSink(png, new Uint8Array(count * h.bytesPerPixel), png.alpha ? new Uint8Array(count) : null);
  const passes = h.interlaced ? PASSES : [[0, 0, 1, 1]];
  const rows = new RowReader(h, passes, out);
  await inflate(png.data, (chunk) => rows.take(chunk), () => rows.done);
  if (!rows.done) throw new PngError('image data ends early');
  return { width: h.width, height: h.height, bytesPerPixel: h.bytesPerPixel, pixels: out.pixels, alpha: out.alpha };
}

// The zlib stream of the IDAT parts through the browser's inflate: the
// two-byte header is checked here and the Adler-32 trailer left out, as the
// tool's reader ignores it. Stops once `finished()` says so.
async function inflate(parts, take, finished) {
  const first = parts.find((p) => p.length) || new Uint8Array(0);
  const second = first.length > 1 ? first[1] : (parts.find((p) => p !== first && p.length) || [0])[0];
  if (first.length < 1 || (first[0] & 0x0f) !== 8 || (first[0] >> 4) > 7 || ((first[0] << 8) | second) % 31
      || (second & 0x20)) {
    throw new PngError('bad zlib header');
  }
  const stream = new DecompressionStream('deflate-raw');
  const writer = stream.writable.getWriter();
  const feeding = (async () => {
    let skip = 2;
    let left = parts.reduce((sum, p) => sum + p.length, 0) - 2 - 4;
    for (const part of parts) {
      const from = Math.min(skip, part.length);
      skip -= from;
      const piece = part.subarray(from, from + Math.max(Math.min(left, part.length - from), 0));
      left -= piece.length;
      if (piece.length) await writer.write(piece);
    }
    await writer.close();
  })();
  feeding.catch(() => {});  // its failure shows on the reading side
  const reader = stream.readable.getReader();
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      take(value);
      if (finished()) return;
    }
  } catch (error) {
    if (!finished()) throw new PngError('damaged image data');
  } finally {
    reader.cancel().catch(() => {});
  }
}

// Cuts the inflated bytes into filtered rows, pass by pass, and hands each
// unfiltered row to the sink.
class RowReader {
  constructor(header, passes, sink) {
    this.bitsPerPixel = header.channels * header.depth;
    this.filterStep = Math.max(1, this.bitsPerPixel >> 3);
    this.passes = passes.map(([x0, y0, dx, dy]) => {
      const columns = Math.max(0, Math.ceil((header.width - x0) / dx));
      const rows = columns ? Math.max(0, Math.ceil((header.height - y0) / dy)) : 0;
      return { x0, y0, dx, dy, columns, rows, rowBytes: Math.ceil((columns * this.bitsPerPixel) / 8) };
    }).filter((p) => p.rows > 0);
    const widest = Math.max(...this.passes.map((p) => p.rowBytes));
    this.row = new Uint8Array(widest + 1);
    this.previous = new Uint8Array(widest + 1);
    this.sink = sink;
    this.pass = 0;
    this.y = 0;
    this.filled = 0;
    this.done = this.passes.length === 0;
  }

  take(chunk) {
    for (let at = 0; at < chunk.length && !this.done;) {
      const pass = this.passes[this.pass];
      const need = pass.rowBytes + 1 - this.filled;
      const n = Math.min(need, chunk.length - at);
      this.row.set(chunk.subarray(at, at + n), this.filled);
      this.filled += n;
      at += n;
      if (this.filled === pass.rowBytes + 1) this.finishRow(pass);
    }
  }

  finishRow(pass) {
    unfilter(this.row, this.previous, pass.rowBytes, this.filterStep);
    this.sink.putRow(this.row, pass, this.y);
    [this.row, this.previous] = [this.previous, this.row];
    this.filled = 0;
    if (++this.y < pass.rows) return;
    this.y = 0;
    this.previous.fill(0);
    if (++this.pass === this.passes.length) this.done = true;
  }
}

// In place; row[0] is the filter type, the samples follow.
function unfilter(row, previous, length, step) {
  const type = row[0];
  const end = length + 1;
  if (type === 0) return;
  if (type === 1) {
    for (let i = 1 + step; i < end; ++i) row[i] = row[i] + row[i - step];
  } else if (type === 2) {
    for (let i = 1; i < end; ++i) row[i] = row[i] + previous[i];
  } else if (type === 3) {
    for (let i = 1; i <= step; ++i) row[i] = row[i] + (previous[i] >> 1);
    for (let i = 1 + step; i < end; ++i) row[i] = row[i] + ((row[i - step] + previous[i]) >> 1);
  } else if (type === 4) {
    for (let i = 1; i <= step; ++i) row[i] = row[i] + previous[i];
    for (let i = 1 + step; i < end; ++i) row[i] = row[i] + paeth(row[i - step], previous[i], previous[i - step]);
  } else {
    throw new PngError('bad filter type');
  }
}

// The Paeth predictor of a (left), b (above) and c (above left): whichever
// is nearest a + b - c, a first, then b. Without branches, which photographs
// mispredict: masks of -1 pick.
function paeth(a, b, c) {
  let pa = b - c, pb = a - c, pc = pa + pb;  // |p - a|, |p - b|, |p - c| before the signs go
  pa = (pa ^ (pa >> 31)) - (pa >> 31);
  pb = (pb ^ (pb >> 31)) - (pb >> 31);
  pc = (pc ^ (pc >> 31)) - (pc >> 31);
  const takeC = (pc - pb) >> 31;           // pb > pc
  const bOrC = (b & ~takeC) | (c & takeC);
  const notA = ((pb - pa) | (pc - pa)) >> 31;  // pa > pb or pa > pc
  return (a & ~notA) | (bOrC & notA);
}

// Unfiltered rows into the frames: samples to bytes, palette to colour,
// transparency to alpha.
class PixelSink {
  constructor(png, pixels, alpha) {
    const h = png.header;
    this.header = h;
    this.pixels = pixels;
    this.alpha = alpha;
    this.colour = h.bytesPerPixel;
    this.samples = new Uint16Array(h.width * h.channels);  // one row's samples at their own depth
    if (h.colourType === 3) {
      // Indices past the palette's end read as black, opaque unless tRNS says otherwise.
      this.palette = new Uint8Array(256 * 3);
      this.palette.set(png.palette.subarray(0, Math.min(png.palette.length, 768)));
      this.paletteAlpha = new Uint8Array(256).fill(255);
      if (png.transparency) this.paletteAlpha.set(png.transparency.subarray(0, 256));
    }
    this.transparentKey = png.transparentKey;
    // 8-bit rows without palette or key are copied or split as they stand.
    this.plain = h.depth === 8 && !this.palette && !this.transparentKey;
    this.scale = h.colourType === 0 && h.depth < 8 ? 255 / ((1 << h.depth) - 1) : 1;
  }

  putRow(row, pass, passY) {
    const h = this.header;
    const y = pass.y0 + passY * pass.dy;
    if (this.plain && pass.dx === 1) {
      this.putPlainRow(row, y);
      return;
    }
    const count = pass.columns * h.channels;
    readSamples(row, h.depth, count, this.samples);
    const s = this.samples;
    const shift = h.depth === 16 ? 8 : 0;
    for (let i = 0, x = pass.x0; i < pass.columns; ++i, x += pass.dx) {
      const p = y * h.width + x;
      const at = i * h.channels;
      if (this.palette) {
        const index = s[at];
        const o = p * 3;
        this.pixels[o] = this.palette[3 * index];
        this.pixels[o + 1] = this.palette[3 * index + 1];
        this.pixels[o + 2] = this.palette[3 * index + 2];
        if (this.alpha) this.alpha[p] = this.paletteAlpha[index];
        continue;
      }
      const o = p * this.colour;
      for (let c = 0; c < this.colour; ++c) this.pixels[o + c] = (s[at + c] >> shift) * this.scale;
      if (h.alpha) this.alpha[p] = s[at + this.colour] >> shift;
      else if (this.alpha) this.alpha[p] = this.isTransparent(s, at) ? 0 : 255;
    }
  }

  putPlainRow(row, y) {
    const { width, channels } = this.header;
    const colour = this.colour;
    if (channels === colour) {
      this.pixels.set(row.subarray(1, 1 + width * colour), y * width * colour);
      return;
    }
    const pixels = this.pixels;
    const alpha = this.alpha;
    for (let x = 0, i = 1, o = y * width * colour, p = y * width; x < width; ++x, i += channels, o += colour, ++p) {
      for (let c = 0; c < colour; ++c) pixels[o + c] = row[i + c];
      alpha[p] = row[i + colour];
    }
  }

  isTransparent(s, at) {
    const key = this.transparentKey;
    if (!key) return false;
    for (let c = 0; c < key.length; ++c) if (s[at + c] !== key[c]) return false;
    return true;
  }
}

// `count` samples of `depth` bits from row[1...], packed from the high bit.
function readSamples(row, depth, count, out) {
  if (depth === 8) {
    for (let i = 0; i < count; ++i) out[i] = row[1 + i];
  } else if (depth === 16) {
    for (let i = 0, j = 1; i < count; ++i, j += 2) out[i] = (row[j] << 8) | row[j + 1];
  } else {
    const mask = (1 << depth) - 1;
    for (let i = 0; i < count; ++i) {
      const bit = i * depth;
      out[i] = (row[1 + (bit >> 3)] >> (8 - depth - (bit & 7))) & mask;
    }
  }
}
