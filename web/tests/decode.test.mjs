// The page's file reading under Node, held against the command-line tool's:
// the module's JPEG and PNG reading (through decode.js, as the decoding
// worker calls it) on files that exercise each edge (image-cases.mjs) and on
// damaged copies of them. For each file the page opens what crazel opens
// and refuses what it refuses, with the same pixels, alpha, size and
// resolution. crazel's pixels are its output with the effect confined to
// pixel (0, 0) (--rect 0,0,1,1), which leaves every other pixel as read.
//   CRAZEL_TOOL=build/native/bin/crazel CRAZEL_MODULE=build/wasm/bin/crazel.js \
//     node --no-experimental-fetch --test web/tests/decode.test.mjs
import test from 'node:test';
import assert from 'node:assert';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { execFileSync, spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { decode } from 'fast-png';
import { checkedHeader, decodeImage, DecodeError } from '../src/decode.js';
import { pngCases, jpegCases } from './image-cases.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.join(here, '..', '..');
const tool = path.resolve(process.env.CRAZEL_TOOL || path.join(root, 'build', 'native', 'bin', 'crazel'));
const modulePath = path.resolve(process.env.CRAZEL_MODULE
  || (process.env.CRAZEL_SITE ? path.join(process.env.CRAZEL_SITE, 'crazel.js') : path.join(root, 'build', 'wasm', 'bin', 'crazel.js')));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'crazel-decode-'));
const BUDGET = 3 * 1024 ** 3;
let module;

test.before(async () => {
  // Node's own fetch takes no file path: the module loads its .wasm from disk.
  const saved = globalThis.fetch;
  globalThis.fetch = undefined;
  try {
    module = await createRequire(import.meta.url)(modulePath)();
  } finally {
    globalThis.fetch = saved;
  }
});
test.after(() => fs.rmSync(work, { recursive: true, force: true }));

// The page's reading: { width, height, bytesPerPixel, pixels, alpha,
// resolution } or { refused: reason, message }.
async function pageReading(bytes) {
  try {
    const header = checkedHeader(module, bytes, BUDGET);
    const image = await decodeImage(module, null, bytes, header);
    assert.deepStrictEqual([image.width, image.height, image.bytesPerPixel], [header.width, header.height, header.bytesPerPixel],
      'the header and the frames agree on the size');
    return image;
  } catch (error) {
    if (error instanceof DecodeError) return { refused: error.reason, message: error.message };
    throw error;
  }
}

// crazel's reading: { width, height, channels, data, resolution } or {
// refused: its message }. `plainC`: with libjpeg-turbo's C code in place of
// its x86 vector code, which the module (WebAssembly) runs; the two agree
// on every valid file, but not on the out-of-range values of damaged data.
function toolReading(name, bytes, plainC) {
  const input = path.join(work, name);
  const output = path.join(work, 'out-' + name + '.png');
  fs.writeFileSync(input, bytes);
  const env = plainC ? { ...process.env, JSIMD_FORCENONE: '1' } : process.env;
  const run = spawnSync(tool, ['--rect', '0,0,1,1', input, output], { encoding: 'utf8', env });
  if (run.status !== 0) return { refused: run.stderr.trim() };
  const png = decode(fs.readFileSync(output));
  return { ...png, resolution: Number((/ at (\d+) ppi/.exec(run.stderr) || [])[1]) };
}

// The page's frames against crazel's output, pixel (0, 0) apart.
function assertSamePixels(page, tool, what) {
  const channels = page.bytesPerPixel + (page.alpha ? 1 : 0);
  assert.deepStrictEqual([page.width, page.height, channels], [tool.width, tool.height, tool.channels], what + ': shape');
  assert.strictEqual(tool.depth, 8, what);
  for (let p = 1; p < page.width * page.height; ++p) {
    for (let c = 0; c < channels; ++c) {
      const mine = c < page.bytesPerPixel ? page.pixels[p * page.bytesPerPixel + c] : page.alpha[p];
      if (mine !== tool.data[p * channels + c]) {
        assert.fail(`${what}: pixel ${p % page.width},${Math.floor(p / page.width)} channel ${c}: ${mine} against crazel's ${tool.data[p * channels + c]}`);
      }
    }
  }
}

// A 32-bit libjpeg-turbo (the module's, and the editor's) fills its bit
// buffer 4 bytes at a time where the tool's 64-bit one takes 8, so at the
// end of a damaged scan the two can count other extraneous bytes before the
// next marker: that warning, which refuses the file, may then be the tool's
// alone. Returns 'word size' for such a file (when `damaged`).
async function assertReadAsTool(name, bytes, damaged) {
  const page = await pageReading(bytes);
  const tool = toolReading(name, bytes, damaged);
  if (damaged && tool.refused && !page.refused && /extraneous bytes before marker/.test(tool.refused)) return 'word size';
  if (tool.refused) {
    assert.ok(page.refused, `${name}: crazel refuses it (${tool.refused}); the page reads it`);
    return page;
  }
  assert.ok(!page.refused, `${name}: crazel reads it; the page refuses it (${page.refused}: ${page.message})`);
  assertSamePixels(page, tool, name);
  assert.strictEqual(page.resolution, tool.resolution, name + ': resolution');
  return page;
}

test('PNGs: damaged chunks, transparency, depths and pHYs read as crazel reads them', async () => {
  const outcomes = {};
  const resolutions = {};
  for (const { name, bytes } of pngCases()) {
    const page = await assertReadAsTool(name, bytes);
    outcomes[name] = page.refused ? 'refused' : page.alpha ? 'alpha' : 'read';
    resolutions[name] = page.resolution;
  }
  // A pHYs in no unit is an aspect ratio: no resolution, in every form.
  assert.deepStrictEqual(['phys-unit-0', 'phys-unit-7', 'phys-metre', 'phys-twice'].map((n) => resolutions[n + '.png']),
    [72, 72, 300, 150]);
  // What the cases are there for, in case crazel's reading changes under them.
  assert.deepStrictEqual(['ihdr-twice', 'palette-twice', 'palette-257', 'idat-pieces-text-between', 'deflate-unfinished',
    'ihdr-bad-crc', 'idat-bad-crc'].map((n) => outcomes[n + '.png']), Array(7).fill('refused'));
  assert.deepStrictEqual(['iend-bad-crc', 'iend-missing', 'text-bad-crc', 'adler-wrong', 'palette-trns-longer', 'idat-pieces']
    .map((n) => outcomes[n + '.png']), Array(6).fill('read'));
  assert.deepStrictEqual(['palette-trns', 'grey-key', 'grey16-key', 'rgba16-interlaced'].map((n) => outcomes[n + '.png']),
    Array(4).fill('alpha'));
});

test('JPEGs: progressive, arithmetic, a short JFIF beside R,G,B ids, two components, resolution tags and orientation as crazel reads them', async () => {
  const resolutions = {};
  for (const { name, bytes } of jpegCases(work)) {
    if (name === 'cmyk.jpg') continue;
    const page = await assertReadAsTool(name, bytes);
    resolutions[name] = page.resolution;
    if (name === 'two-components.jpg') assert.deepStrictEqual([page.bytesPerPixel, !!page.alpha], [1, true], 'grey and alpha');
  }
  // The variants the tool's reading tells apart, in case they stop meaning anything.
  assert.deepStrictEqual(['jfif-twice', 'jfif-after-frame', 'exif-srational', 'exif-long-unit', 'exif-after-frame']
    .map((n) => resolutions[n + '.jpg']), [150, 300, 200, 200, 300]);
});

test('a CMYK JPEG, which crazel reads, is refused as CMYK', async () => {
  const { name, bytes } = jpegCases(work).find((c) => c.name === 'cmyk.jpg');
  assert.ok(!toolReading(name, bytes).refused, 'crazel reads it');
  assert.strictEqual((await pageReading(bytes)).refused, 'cmyk');
});

test('the pixels go into the buffer the page gives when it has their size, else into one of their own', async () => {
  const cases = pngCases().filter((c) => /^(rgb|grey|rgba|palette)\.png$/.test(c.name));
  cases.push(jpegCases(work).find((c) => c.name === 'baseline.jpg'));
  assert.strictEqual(cases.length, 5);
  for (const { name, bytes } of cases) {
    const plain = await pageReading(bytes);
    const header = checkedHeader(module, bytes, BUDGET);
    const size = header.width * header.height * header.bytesPerPixel;
    for (const [given, used] of [[new Uint8Array(size).fill(77), true], [new Uint8Array(size + 1), false], [null, false]]) {
      const image = await decodeImage(module, null, bytes, header, Promise.resolve(given));
      assert.strictEqual(image.pixels === given, used, `${name}: the buffer of ${given ? given.length : 'none'} bytes`);
      assert.deepStrictEqual([image.pixels, image.alpha], [plain.pixels, plain.alpha], `${name}: the same pixels`);
    }
  }
});

// A repeatable stream of numbers.
function random(seed) {
  let state = seed >>> 0;
  return () => (state = (Math.imul(state, 1103515245) + 12345) >>> 0) / 2 ** 32;
}

// Held against crazel on libjpeg-turbo's C code (see toolReading) and
// with the word size's one difference (see assertReadAsTool).
test('damaged copies: bytes changed at random are read or refused as crazel reads or refuses them', async () => {
  const all = [...pngCases(), ...jpegCases(work)];
  const bases = ['rgb.png', 'palette-trns.png', 'rgb16.png', 'rgb-interlaced.png', 'baseline.jpg', 'progressive.jpg',
    'arithmetic.jpg'].map((name) => all.find((c) => c.name === name));
  const next = random(26);
  const outcomes = { read: 0, refused: 0, 'word size': 0 };
  for (const { name, bytes } of bases) {
    for (let round = 0; round < 24; ++round) {
      const damaged = Buffer.from(bytes);
      for (let k = 0; k < 1 + (round % 3); ++k) damaged[Math.floor(next() * damaged.length)] = Math.floor(next() * 256);
      const page = await assertReadAsTool(`damaged-${round}-${name}`, damaged, true);
      outcomes[page === 'word size' ? page : page.refused ? 'refused' : 'read'] += 1;
    }
  }
  assert.ok(outcomes.read > 20 && outcomes.refused > 20 && outcomes['word size'] <= 5, JSON.stringify(outcomes));
});

test('files cut short anywhere and random bytes are refused or read, never anything else', async () => {
  const next = random(7);
  for (const { bytes } of [...pngCases(), ...jpegCases(work)].filter((c) => /^(rgba|palette|baseline|progressive)\./.test(c.name))) {
    for (let length = 0; length <= bytes.length; length += Math.max(1, bytes.length >> 6)) await pageReading(bytes.subarray(0, length));
  }
  for (let round = 0; round < 50; ++round) {
    const noise = Uint8Array.from({ length: 1 + Math.floor(next() * 300) }, () => Math.floor(next() * 256));
    if (round % 2) noise.set([0xff, 0xd8]);
    else noise.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a].slice(0, noise.length));
    const page = await pageReading(noise);
    assert.ok(page.refused || page.width > 0);
  }
});

// WebP, GIF and BMP are the browser's to decode; the page reads their sizes itself.
test('WebP, GIF and BMP headers give their sizes; cut or damaged ones give a size, a refusal or nothing else', () => {
  const source = path.join(work, 'browser-source.png');
  fs.writeFileSync(source, pngCases().find((c) => c.name === 'rgba.png').bytes);
  const files = [['lossy.webp', 'vips', ['copy', source, path.join(work, 'lossy.webp')]],
    ['lossless.webp', 'vips', ['copy', source, path.join(work, 'lossless.webp[lossless]')]],
    ['plain.gif', 'vips', ['copy', source, path.join(work, 'plain.gif')]],
    ['plain.bmp', 'convert', [source, path.join(work, 'plain.bmp')]]];
  const next = random(11);
  for (const [name, program, args] of files) {
    execFileSync(program, args);
    const bytes = fs.readFileSync(path.join(work, name));
    const header = checkedHeader(module, bytes, BUDGET);
    assert.deepStrictEqual([header.format, header.width, header.height, header.resolution], [name.split('.')[1], 21, 13, 72], name);
    for (let round = 0; round < 200; ++round) {
      const damaged = Buffer.from(bytes.subarray(0, Math.floor(next() * 40)));
      if (round % 2) damaged[Math.floor(next() * damaged.length)] = Math.floor(next() * 256);
      try {
        checkedHeader(module, damaged, BUDGET);
      } catch (error) {
        assert.ok(error instanceof DecodeError, name + ': ' + error);
      }
    }
  }
});

test('sizes past what the page takes are refused from the header with the figure', () => {
  const { bytes } = pngCases().find((c) => c.name === 'rgb.png');
  const huge = Buffer.from(bytes);
  huge.writeUInt32BE(20000, 16);
  huge.writeUInt32BE(20000, 20);
  // The header's checksum no longer holds: damaged, before any size counts.
  assert.throws(() => checkedHeader(module, huge, BUDGET), (error) => error.reason === 'damaged');
  const jpeg = Buffer.from(jpegCases(work).find((c) => c.name === 'baseline.jpg').bytes);
  const frame = jpeg.findIndex((b, i) => b === 0xff && jpeg[i + 1] === 0xc0);
  jpeg.writeUInt16BE(60000, frame + 5);  // 60000 x 60000
  jpeg.writeUInt16BE(60000, frame + 7);
  assert.throws(() => checkedHeader(module, jpeg, BUDGET), (error) => error.reason === 'memory' && error.need > BUDGET
    && error.size.width === 60000 && error.size.height === 60000);
  // Turned upright, a tall picture's size is the one refused.
  const turned = jpegCases(work).find((c) => c.name === 'orientation-6.jpg').bytes;
  assert.deepStrictEqual([checkedHeader(module, turned, BUDGET).width, checkedHeader(module, turned, BUDGET).height], [41, 67]);
});
