// Files that exercise the readers' edges, made at test time: PNGs built
// chunk by chunk (damaged chunks, transparency and resolution oddities) and
// JPEGs from the system's libjpeg-turbo tools and libvips (progressive,
// arithmetic, a short JFIF beside R,G,B ids, resolution tag variants). Each
// case is { name, bytes }; the tests hold the page's reading against the
// tool's on each.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { execFileSync } from 'node:child_process';

// A pattern with edges and gradients in every channel.
export function pattern(width, height, channels, seed) {
  const data = new Uint8Array(width * height * channels);
  let state = seed >>> 0;
  for (let y = 0, i = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      for (let c = 0; c < channels; ++c, ++i) {
        state = (Math.imul(state, 1103515245) + 12345) >>> 0;
        const noise = (state >>> 16) & 31;
        data[i] = ((x >> 3) + (y >> 4) + c) % 3 === 0 ? 230 - noise : (x * 5 + y * 3 + c * 70 + noise) & 255;
      }
    }
  }
  return data;
}

export function crc32(bytes) {
  let crc = 0xffffffff;
  for (const b of bytes) {
    crc ^= b;
    for (let k = 0; k < 8; ++k) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// ---- PNG ----

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// One chunk with its checksum (`crc` in place of the right one when given).
export function chunk(type, body, crc) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length, 0);
  head.write(type, 4, 'ascii');
  const sum = Buffer.alloc(4);
  sum.writeUInt32BE(crc === undefined ? crc32(Buffer.concat([Buffer.from(type, 'ascii'), body])) : crc, 0);
  return Buffer.concat([head, Buffer.from(body), sum]);
}

function ihdr(width, height, depth, colourType, interlace) {
  const body = Buffer.alloc(13);
  body.writeUInt32BE(width, 0);
  body.writeUInt32BE(height, 4);
  body[8] = depth;
  body[9] = colourType;
  body[12] = interlace ? 1 : 0;
  return body;
}

// Filtered rows (filter 0) of samples `data` at `depth` bits, `samples` a pixel.
function rawRows(width, height, samples, depth, data) {
  const rowBytes = Math.ceil((width * samples * depth) / 8);
  const raw = Buffer.alloc((rowBytes + 1) * height);
  for (let y = 0; y < height; ++y) {
    const row = raw.subarray(y * (rowBytes + 1) + 1);
    for (let i = 0; i < width * samples; ++i) {
      const v = data[y * width * samples + i];
      if (depth === 16) row.writeUInt16BE(v, 2 * i);
      else if (depth === 8) row[i] = v;
      else row[(i * depth) >> 3] |= v << (8 - depth - ((i * depth) & 7));
    }
  }
  return raw;
}

const CHANNELS = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };

// Adam7's passes: [first x, first y, x step, y step].
const PASSES = [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2]];

// The filtered rows of every pass of an interlaced image, one after the other.
function interlacedRows(width, height, samples, depth, data) {
  const passes = [];
  for (const [x0, y0, dx, dy] of PASSES) {
    const w = Math.ceil((width - x0) / dx), h = Math.ceil((height - y0) / dy);
    if (w <= 0 || h <= 0) continue;
    const sub = new (data.constructor)(w * h * samples);
    for (let y = 0; y < h; ++y) {
      for (let x = 0; x < w; ++x) {
        for (let c = 0; c < samples; ++c) sub[(y * w + x) * samples + c] = data[((y0 + y * dy) * width + x0 + x * dx) * samples + c];
      }
    }
    passes.push(rawRows(w, h, samples, depth, sub));
  }
  return Buffer.concat(passes);
}

// A PNG from its parts: { width, height, depth, colourType, data (samples),
// before: chunks between IHDR and IDAT, after: chunks between IDAT and IEND,
// idat: the compressed stream in place of the whole one, split: IDAT
// pieces, between: a chunk between the first two pieces, end: IEND's bytes }.
export function png(options) {
  const { width, height, depth = 8, colourType = 2, data } = options;
  const raw = (options.interlace ? interlacedRows : rawRows)(width, height, CHANNELS[colourType], depth, data);
  const stream = options.idat || zlib.deflateSync(raw);
  const pieces = [];
  const split = options.split || 1;
  for (let i = 0; i < split; ++i) {
    pieces.push(chunk('IDAT', stream.subarray(Math.floor((i * stream.length) / split), Math.floor(((i + 1) * stream.length) / split))));
    if (i === 0 && options.between) pieces.push(options.between);
  }
  return Buffer.concat([SIGNATURE, chunk('IHDR', ihdr(width, height, depth, colourType, options.interlace)),
    ...(options.before || []), ...pieces, ...(options.after || []), options.end || chunk('IEND', Buffer.alloc(0))]);
}

const palette = (count) => Buffer.from(Array.from({ length: count * 3 }, (_, i) => (i * 29 + (i >> 2)) & 255));
const levels = (count, modulo) => Uint8Array.from({ length: count }, (_, i) => (i * 7 + (i >> 3)) % modulo);
const phys = (x, y, unit) => {
  const body = Buffer.alloc(9);
  body.writeUInt32BE(x, 0);
  body.writeUInt32BE(y, 4);
  body[8] = unit;
  return chunk('pHYs', body);
};
// The stream without its final block: a sync flush leaves the last block open.
const unfinished = (raw) => zlib.deflateSync(raw, { finishFlush: zlib.constants.Z_SYNC_FLUSH });

const wrongAdler = (stream) => {
  const copy = Buffer.from(stream);
  copy[copy.length - 1] ^= 0xff;
  return copy;
};

// The PNG cases, each { name, bytes }.
export function pngCases() {
  const w = 21, h = 13, n = w * h;
  const rgb = { width: w, height: h, colourType: 2, data: pattern(w, h, 3, 1) };
  const indexed = { width: w, height: h, colourType: 3, data: levels(n, 16), before: [chunk('PLTE', palette(16))] };
  const text = chunk('tEXt', Buffer.from('Comment\0crazel'));
  const withCrc = (type, crc) => ({ ...rgb, before: [chunk(type, type === 'tEXt' ? Buffer.from('Comment\0x') : Buffer.alloc(0), crc)] });
  const cases = [
    ['rgb', rgb],
    ['rgba', { width: w, height: h, colourType: 6, data: pattern(w, h, 4, 2) }],
    ['grey', { width: w, height: h, colourType: 0, data: pattern(w, h, 1, 3) }],
    ['grey-alpha', { width: w, height: h, colourType: 4, data: pattern(w, h, 2, 4) }],
    ['grey2', { width: w, height: h, colourType: 0, depth: 2, data: levels(n, 4) }],
    ['rgb16', { width: w, height: h, colourType: 2, depth: 16, data: Uint16Array.from(pattern(w, h, 3, 5), (v, i) => v * 257 + (i % 255)) }],
    ['grey16-key', { width: w, height: h, colourType: 0, depth: 16, data: Uint16Array.from(levels(n, 4), (v) => v * 300 + 7),
      before: [chunk('tRNS', Buffer.from([0x02, 0x5f]))] }],  // the key 607: level 2
    ['grey-key', { width: w, height: h, colourType: 0, data: levels(n, 8), before: [chunk('tRNS', Buffer.from([0, 3]))] }],
    ['rgb-interlaced', { ...rgb, interlace: true }],
    ['grey4-interlaced', { width: w, height: h, colourType: 0, depth: 4, data: levels(n, 16), interlace: true }],
    ['rgba16-interlaced', { width: w, height: h, colourType: 6, depth: 16, interlace: true,
      data: Uint16Array.from(pattern(w, h, 4, 6), (v, i) => v * 256 + (i & 255)) }],
    ['palette', indexed],
    ['palette1', { width: w, height: h, colourType: 3, depth: 1, data: levels(n, 2), before: [chunk('PLTE', palette(2))] }],
    ['palette-trns', { ...indexed, before: [chunk('PLTE', palette(16)), chunk('tRNS', Buffer.from([0, 90, 255, 17]))] }],
    ['palette-trns-longer', { ...indexed, before: [chunk('PLTE', palette(16)), chunk('tRNS', Buffer.alloc(17, 100))] }],
    ['palette-257', { ...indexed, before: [chunk('PLTE', palette(257))] }],
    ['palette-twice', { ...indexed, before: [chunk('PLTE', palette(16)), chunk('PLTE', palette(16))] }],
    ['ihdr-twice', { ...rgb, before: [chunk('IHDR', ihdr(w, h, 8, 2))] }],
    ['idat-pieces', { ...rgb, split: 3 }],
    ['idat-pieces-text-between', { ...rgb, split: 2, between: text }],
    ['text-after-idat', { ...rgb, after: [text] }],
    ['adler-wrong', { ...rgb, idat: wrongAdler(zlib.deflateSync(rawRows(w, h, 3, 8, rgb.data))) }],
    ['deflate-unfinished', { ...rgb, idat: unfinished(rawRows(w, h, 3, 8, rgb.data)) }],
    ['iend-bad-crc', { ...rgb, end: chunk('IEND', Buffer.alloc(0), 1234) }],
    ['iend-missing', { ...rgb, end: Buffer.alloc(0) }],
    ['ihdr-bad-crc', null],
    ['idat-bad-crc', null],
    ['text-bad-crc', withCrc('tEXt', 99)],
    ['phys-metre', { ...rgb, before: [phys(11811, 11811, 1)] }],
    ['phys-metre-extreme', { ...rgb, before: [phys(4000000000, 4000000000, 1)] }],
    ['phys-unit-0', { ...rgb, before: [phys(3, 2, 0)] }],
    ['phys-unit-7', { ...rgb, before: [phys(5000, 5000, 7)] }],
    ['phys-short', { ...rgb, before: [chunk('pHYs', Buffer.from([0, 0, 0x2e, 0x23, 0, 0, 0x2e, 0x23]))] }],
    ['phys-twice', { ...rgb, before: [phys(5906, 5906, 1), phys(11811, 11811, 1)] }],
    ['phys-after-idat', { ...rgb, after: [phys(11811, 11811, 1)] }],
  ];
  const made = [];
  for (const [name, options] of cases) {
    if (options) {
      made.push({ name: name + '.png', bytes: png(options) });
      continue;
    }
    // A checksum damaged in place.
    const bytes = png(rgb);
    const type = name.startsWith('ihdr') ? 'IHDR' : 'IDAT';
    const at = bytes.indexOf(type, 8) - 4;
    bytes[at + 8 + bytes.readUInt32BE(at)] ^= 0x55;
    made.push({ name: name + '.png', bytes });
  }
  // The file cut short: inside IHDR, inside IDAT, before IEND.
  const whole = png(rgb);
  for (const length of [20, 60, whole.length - 30, whole.length - 12]) {
    made.push({ name: `cut-${length}.png`, bytes: whole.subarray(0, length) });
  }
  return made;
}

// ---- JPEG ----

// `name` in `work`, written by libvips from a PNG of the pattern.
function vipsJpeg(work, name, channels, options) {
  const source = path.join(work, name + '.png');
  fs.writeFileSync(source, png({ width: 67, height: 41, colourType: channels === 1 ? 0 : 2, data: pattern(67, 41, channels, 9) }));
  const file = path.join(work, name + '.jpg');
  execFileSync('vips', ['copy', source, `${file}[${options}]`]);
  return fs.readFileSync(file);
}

// A PPM of the pattern, for the libjpeg-turbo tools.
function ppm(work) {
  const file = path.join(work, 'pattern.ppm');
  fs.writeFileSync(file, Buffer.concat([Buffer.from('P6\n67 41\n255\n'), Buffer.from(pattern(67, 41, 3, 9))]));
  return file;
}

// The JPEG's segments before its scan data: [{ marker, body }], and the rest from SOS on.
export function jpegSegments(bytes) {
  const segments = [];
  let at = 2;
  while (bytes[at] === 0xff && bytes[at + 1] !== 0xda) {
    const length = bytes.readUInt16BE(at + 2);
    segments.push({ marker: bytes[at + 1], body: bytes.subarray(at + 4, at + 2 + length) });
    at += 2 + length;
  }
  return { segments, rest: bytes.subarray(at) };
}

export function jpegFrom(segments, rest) {
  const parts = [Buffer.from([0xff, 0xd8])];
  for (const { marker, body } of segments) {
    const head = Buffer.from([0xff, marker, 0, 0]);
    head.writeUInt16BE(body.length + 2, 2);
    parts.push(head, body);
  }
  return Buffer.concat([...parts, rest]);
}

export function jfifBody(unit, x, y, length = 14) {
  const body = Buffer.alloc(length);
  Buffer.from('JFIF\0\x01\x02', 'binary').copy(body, 0, 0, Math.min(7, length));
  if (length >= 12) {
    body[7] = unit;
    body.writeUInt16BE(x, 8);
    body.writeUInt16BE(y, 10);
  }
  return body;
}

// An EXIF block's body: IFD0 entries [tag, type, count, value] where a value
// of the form { numerator, denominator } is stored after the IFD. Types:
// 3 SHORT, 4 LONG, 5 RATIONAL, 9 SLONG, 10 SRATIONAL.
export function exifBody(entries, bigEndian) {
  const sorted = [...entries].sort((a, b) => a[0] - b[0]);
  const ifdSize = 2 + 12 * sorted.length + 4;
  const tiff = Buffer.alloc(8 + ifdSize + 8 * sorted.length);
  const u16 = (v, at) => (bigEndian ? tiff.writeUInt16BE(v, at) : tiff.writeUInt16LE(v, at));
  const u32 = (v, at) => (bigEndian ? tiff.writeUInt32BE(v >>> 0, at) : tiff.writeUInt32LE(v >>> 0, at));
  tiff.write(bigEndian ? 'MM' : 'II', 0, 'ascii');
  u16(42, 2);
  u32(8, 4);
  u16(sorted.length, 8);
  let extra = 8 + ifdSize;
  sorted.forEach(([tag, type, count, value], i) => {
    const e = 10 + 12 * i;
    u16(tag, e);
    u16(type, e + 2);
    u32(count, e + 4);
    if (typeof value === 'object') {
      u32(extra, e + 8);
      u32(value.numerator, extra);
      u32(value.denominator, extra + 4);
      extra += 8;
    } else if (type === 3) {
      u16(value, e + 8);
    } else {
      u32(value, e + 8);
    }
  });
  return Buffer.concat([Buffer.from('Exif\0\0', 'binary'), tiff]);
}

const X_RESOLUTION = 0x011a, Y_RESOLUTION = 0x011b, RESOLUTION_UNIT = 0x0128, ORIENTATION = 0x0112;
const rational = (numerator, denominator = 1) => ({ numerator, denominator });
const resolutionEntries = (x, unit, types = {}) => [
  [X_RESOLUTION, types.x || 5, 1, rational(x)], [Y_RESOLUTION, types.y || 5, 1, rational(x)],
  [RESOLUTION_UNIT, types.unit || 3, 1, unit]];

// The JPEG cases, each { name, bytes }; `work` is a folder for the tools' files.
export function jpegCases(work) {
  const baseline = vipsJpeg(work, 'baseline', 3, 'Q=90,strip');
  const { segments, rest } = jpegSegments(baseline);
  const plain = segments.filter((s) => s.marker < 0xe0 || s.marker > 0xef);  // no APPn
  const frameAt = plain.findIndex((s) => s.marker >= 0xc0 && s.marker <= 0xc2);
  const withApp = (apps, afterFrame) => {
    const list = [...plain];
    list.splice(afterFrame ? frameAt + 1 : 0, 0, ...apps);
    return jpegFrom(list, rest);
  };
  const app0 = (body) => ({ marker: 0xe0, body });
  const app1 = (body) => ({ marker: 0xe1, body });
  const source = ppm(work);
  const tool = (program, args, input) => execFileSync(program, [...args, input]);
  const rgbIds = tool('cjpeg', ['-rgb', '-quality', '92'], source);
  const rgbParts = jpegSegments(rgbIds);
  const rgbPlain = rgbParts.segments.filter((s) => s.marker < 0xe0 || s.marker > 0xef);
  const cases = [
    ['baseline', baseline],
    ['grey', vipsJpeg(work, 'grey', 1, 'Q=85,strip')],
    ['subsample-444', vipsJpeg(work, 'full', 3, 'Q=95,strip,subsample-mode=off')],
    ['progressive', vipsJpeg(work, 'progressive', 3, 'Q=90,strip,interlace')],
    ['arithmetic', tool('cjpeg', ['-arithmetic', '-quality', '88'], source)],
    ['arithmetic-progressive', tool('cjpeg', ['-arithmetic', '-progressive', '-quality', '80'], source)],
    ['restart-markers', tool('cjpeg', ['-restart', '1', '-quality', '90'], source)],
    ['rgb-ids', jpegFrom(rgbPlain, rgbParts.rest)],
    ['rgb-ids-short-jfif', jpegFrom([app0(jfifBody(1, 300, 300, 9)), ...rgbPlain], rgbParts.rest)],
    ['rgb-ids-jfif', jpegFrom([app0(jfifBody(1, 300, 300)), ...rgbPlain], rgbParts.rest)],
    ['jfif-inch', withApp([app0(jfifBody(1, 300, 300))])],
    ['jfif-cm', withApp([app0(jfifBody(2, 118, 118))])],
    ['jfif-aspect', withApp([app0(jfifBody(0, 3, 2))])],
    ['jfif-twice', withApp([app0(jfifBody(1, 300, 300)), app0(jfifBody(1, 150, 150))])],
    ['jfif-after-frame', withApp([app0(jfifBody(1, 300, 300))], true)],
    ['exif-inch', withApp([app0(jfifBody(1, 72, 72)), app1(exifBody(resolutionEntries(240, 2)))])],
    ['exif-cm-big-endian', withApp([app1(exifBody(resolutionEntries(118, 3), true))])],
    ['exif-srational', withApp([app1(exifBody(resolutionEntries(200, 2, { x: 10, y: 10 })))])],
    ['exif-long-unit', withApp([app1(exifBody(resolutionEntries(200, 2, { unit: 4 })))])],
    ['exif-no-unit', withApp([app1(exifBody(resolutionEntries(5, 1)))])],
    ['exif-without-unit', withApp([app0(jfifBody(1, 150, 150)), app1(exifBody(resolutionEntries(300, 2).slice(0, 2)))])],
    ['exif-twice', withApp([app1(exifBody(resolutionEntries(300, 2))), app1(exifBody(resolutionEntries(100, 2)))])],
    ['exif-after-frame', withApp([app1(exifBody(resolutionEntries(300, 2)))], true)],
    ['exif-after-scan', Buffer.concat([baseline.subarray(0, baseline.length - 2),
      jpegFrom([app1(exifBody(resolutionEntries(300, 2)))], Buffer.alloc(0)).subarray(2), Buffer.from([0xff, 0xd9])])],
  ];
  for (let orientation = 2; orientation <= 8; ++orientation) {
    cases.push([`orientation-${orientation}`, withApp([app1(exifBody([[ORIENTATION, 3, 1, orientation]]))])]);
  }
  cases.push(['cmyk', cmykJpeg(work)]);
  cases.push(['two-components', twoComponentJpeg(source)]);
  const made = cases.map(([name, bytes]) => ({ name: name + '.jpg', bytes: Buffer.from(bytes) }));
  for (const length of [100, baseline.length >> 1, baseline.length - 2]) {
    made.push({ name: `cut-${length}.jpg`, bytes: baseline.subarray(0, length) });
  }
  return made;
}

// A JPEG of two components (which the tool takes as grey and alpha): the
// third component's scan and its place in the frame header taken out of a
// JPEG with one scan per component.
function twoComponentJpeg(source) {
  const scans = path.join(path.dirname(source), 'scans.txt');
  fs.writeFileSync(scans, '0;\n1;\n2;\n');
  const bytes = execFileSync('cjpeg', ['-scans', scans, '-sample', '1x1', '-quality', '90', source]);
  const starts = [];
  for (let i = 0; i + 1 < bytes.length; ++i) if (bytes[i] === 0xff && bytes[i + 1] === 0xda) starts.push(i);
  const { segments } = jpegSegments(bytes);
  const frame = segments.find((s) => s.marker === 0xc0);
  frame.body = Buffer.concat([frame.body.subarray(0, 5), Buffer.from([2]), frame.body.subarray(6, 12)]);
  return Buffer.concat([jpegFrom(segments, Buffer.alloc(0)), bytes.subarray(starts[0], starts[2]), Buffer.from([0xff, 0xd9])]);
}

// A CMYK JPEG as libvips writes one (with an Adobe marker).
function cmykJpeg(work) {
  const file = path.join(work, 'cmyk.jpg');
  execFileSync('vips', ['icc_export', path.join(work, 'baseline.png'), file + '[Q=90]', '--output-profile', 'cmyk']);
  return fs.readFileSync(file);
}
