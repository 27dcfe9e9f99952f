// The page's header reading and PNG decoding under Node, on damaged input:
// files cut short, bytes changed at random, sizes and lengths at their
// extremes. Each either decodes or is refused with the decoder's own error;
// none throws anything else, loops or reads past the file.
//   node --test web/tests/decode.test.mjs
import test from 'node:test';
import assert from 'node:assert';
import { encode } from 'fast-png';
import { checkedHeader, decodeImage, DecodeError } from '../src/decode.js';

const BUDGET = 3 * 1024 ** 3;

function samplePng(channels, depth, palette) {
  const width = 19, height = 13;
  const count = width * height * channels;
  const data = depth === 16 ? new Uint16Array(count) : new Uint8Array(count);
  for (let i = 0; i < count; ++i) data[i] = (i * 37 + (i >> 5)) % (depth === 16 ? 65536 : palette ? 4 : 256);
  return new Uint8Array(encode({ width, height, data, channels, depth, palette }));
}

const JPEG = Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 1, 0, 72, 0, 72, 0, 0,
  0xff, 0xe1, 0, 34, 0x45, 0x78, 0x69, 0x66, 0, 0, 0x49, 0x49, 42, 0, 8, 0, 0, 0, 1, 0, 0x1a, 1, 5, 0, 1, 0, 0, 0,
  0xff, 0xff, 0, 0, 0, 0, 0, 0, 0xff, 0xc0, 0, 17, 8, 0, 40, 0, 60, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1, 0xff, 0xd9]);

// A repeatable stream of numbers.
function random(seed) {
  let state = seed >>> 0;
  return () => (state = (Math.imul(state, 1103515245) + 12345) >>> 0) / 2 ** 32;
}

// Header and pixels of `bytes`, or the refusal; anything else fails the test.
async function readOrRefuse(bytes) {
  try {
    const header = checkedHeader(bytes, BUDGET);
    if (header.format !== 'png') return 'header';
    const image = await decodeImage(null, bytes, header);
    assert.strictEqual(image.pixels.length, image.width * image.height * image.bytesPerPixel);
    return 'decoded';
  } catch (error) {
    if (error instanceof DecodeError) return 'refused';
    throw error;
  }
}

test('damaged PNGs and JPEG headers are decoded or refused, never anything else', async () => {
  const files = [samplePng(3, 8), samplePng(4, 16), samplePng(1, 8), samplePng(1, 8, [[0, 0, 0], [9, 9, 9], [200, 1, 2]]), JPEG];
  const next = random(7);
  const outcomes = { decoded: 0, header: 0, refused: 0 };
  for (const file of files) {
    for (let length = 0; length <= file.length; length += Math.max(1, file.length >> 6)) {
      outcomes[await readOrRefuse(file.subarray(0, length))] += 1;
    }
    for (let round = 0; round < 150; ++round) {
      const damaged = file.slice();
      for (let k = 0; k < 1 + (round % 4); ++k) damaged[Math.floor(next() * damaged.length)] = Math.floor(next() * 256);
      outcomes[await readOrRefuse(damaged)] += 1;
    }
  }
  assert.ok(outcomes.refused > 0 && outcomes.decoded > 0 && outcomes.header > 0, JSON.stringify(outcomes));
});

test('sizes past what the page takes are refused from the header with the figure', () => {
  const png = samplePng(3, 8);
  const view = new DataView(png.buffer);
  view.setUint32(16, 0x7fffffff);
  view.setUint32(20, 0x7fffffff);
  // The header's checksum no longer holds: damaged, before any size counts.
  assert.throws(() => checkedHeader(png, BUDGET), (error) => error.reason === 'damaged');
  const jpeg = JPEG.slice();
  const frame = jpeg.findIndex((b, i) => b === 0xff && jpeg[i + 1] === 0xc0);
  jpeg.fill(0xff, frame + 5, frame + 9);  // 65535 x 65535
  assert.throws(() => checkedHeader(jpeg, BUDGET), (error) => error.reason === 'memory' && error.need > BUDGET
    && error.size.width === 65535 && error.size.height === 65535);
  // JFIF's 72 per inch, as the EXIF block has no YResolution and its XResolution points past the block.
  assert.deepStrictEqual([checkedHeader(JPEG, BUDGET).width, checkedHeader(JPEG, BUDGET).resolution], [60, 72]);
});
