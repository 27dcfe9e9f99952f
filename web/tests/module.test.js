// The JavaScript host over the WebAssembly module, under Node: parameter
// strings both ways, queries, the stop answer, and the effect's digest table
// (the one list every build must make) run through the records it lays out.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { CrazelApi } = require('../src/crazel-api.js');

const modulePath = process.env.CRAZEL_MODULE || path.join(__dirname, '../../build/wasm/bin/crazel.js');
let api;

test.before(async () => {
  const createCrazelModule = require(path.resolve(modulePath));
  api = new CrazelApi(await createCrazelModule());
});

// The threaded module's pool would keep the process alive.
test.after(() => { if (api.module.PThread) api.module.PThread.terminateAllThreads(); });

test('parameter strings are written and read by the module', () => {
  const fields = { direction: 212, crackSpacing: 15, crackDepth: 6, brightness: 9, seed: 1000 };
  assert.strictEqual(api.writeParameters(fields, 72), '2 0.208 6 9 1000');
  assert.deepStrictEqual(api.readParameters('2 0.208 6 9 1000', 72), fields);
  assert.strictEqual(api.writeParameters({ ...fields, crackSpacing: 15, seed: -5 }, 1200), '2 0.013 6 9 -5');
  assert.deepStrictEqual(api.readParameters('', 72),
    { direction: 210, crackSpacing: 4, crackDepth: 0, brightness: 0, seed: 0 });
  assert.deepStrictEqual(api.readParameters('9   0.5 3 11 4294967297', 300),
    { direction: 219, crackSpacing: 100, crackDepth: 3, brightness: 11, seed: 1 });
  const defaults = api.readParameters(null, 72);
  assert.deepStrictEqual([defaults.direction, defaults.crackSpacing, defaults.crackDepth, defaults.brightness],
    [212, 15, 6, 9]);
  assert.ok(Math.abs(defaults.seed - Math.floor(Date.now() / 1000)) < 600, 'the clock seeds a run without text');
});

test('the tables the page builds its controls from agree with what the module reads', () => {
  const { parms, directions, resolution } = api.tables();
  // A run without text uses the table's defaults (the seed comes from the clock).
  const defaults = api.readParameters(null, 72);
  for (const name of ['direction', 'crackSpacing', 'crackDepth', 'brightness']) {
    assert.strictEqual(defaults[name], parms[name].defaultValue, name);
  }
  // The spacing is the field the reader brings into range, to the table's bounds.
  assert.strictEqual(api.readParameters('0 0.001', 72).crackSpacing, parms.crackSpacing.minimum);
  assert.strictEqual(api.readParameters('0 99', 72).crackSpacing, parms.crackSpacing.maximum);
  // Eight directions on the outer cells of a 3 x 3 grid, each written and read back as itself.
  assert.strictEqual(directions.length, 8);
  const cells = new Set(directions.map((d) => `${d.row},${d.column}`));
  assert.strictEqual(cells.size, 8);
  assert.ok(!cells.has('1,1'), 'the centre is no direction');
  for (const d of directions) {
    assert.match(d.name, /^(n|s)?(e|w)?$/);
    const text = api.writeParameters({ ...defaults, direction: d.value, seed: 1 }, 72);
    assert.strictEqual(api.readParameters(text, 72).direction, d.value, d.name);
  }
  assert.deepStrictEqual([parms.direction.minimum, parms.direction.maximum],
    [Math.min(...directions.map((d) => d.value)), Math.max(...directions.map((d) => d.value))]);
  // The resolutions the tool takes (its --resolution's range).
  assert.deepStrictEqual(resolution, { minimum: 1, maximum: 100000 });
  // A description for every field, each its own.
  const descriptions = Object.values(parms).map((p) => p.description);
  assert.strictEqual(descriptions.length, 5);
  for (const d of descriptions) assert.match(d, /^[A-Z].{9,}$/, 'a phrase, not empty');
  assert.strictEqual(new Set(descriptions).size, descriptions.length);
});

test('queries answer as the module does', () => {
  assert.deepStrictEqual(api.query(0, null, 72), { known: true, answer: 1 });
  assert.strictEqual(api.query(1, null, 72).known, false);
  const valid = (text) => api.query(2, text, 1).answer;
  assert.deepStrictEqual([valid('0 3.4'), valid('0 3.5'), valid('0 100.4'), valid('0 100.5'), valid(null)],
    [0, 1, 1, 0, 1]);
});

// The source pattern and digest of the core's digest tests.
function paintPattern(pixels, width, height, bpp, seed) {
  let state = seed >>> 0;
  for (let y = 0, i = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      for (let c = 0; c < bpp; ++c, ++i) {
        state = (Math.imul(state, 1103515245) + 12345) >>> 0;
        const noise = (state >>> 16) & 15;
        let v;
        if ((Math.trunc(x / 7) + Math.trunc(y / 5) + c) % 3 === 0) v = 240 - noise;
        else if ((x + 2 * y) % 11 < 3) v = 10 + noise;
        else v = (x * 9 + y * 5 + c * 60) % 256;
        pixels[i] = v;
      }
    }
  }
}

function fnv1a64(bytes) {
  let hash = 0xcbf29ce484222325n;
  for (const b of bytes) hash = ((hash ^ BigInt(b)) * 0x100000001b3n) & 0xffffffffffffffffn;
  return hash;
}

function digestCases() {
  const header = fs.readFileSync(path.join(__dirname, '../../plugin/tests/digest_cases.h'), 'utf8');
  const pattern = /\{"([^"]+)", (\d+), (\d+), (\d), \{(\d+), (\d+), (\d+), (\d+)\}, "([^"]*)", (\d+), 0x([0-9a-f]+)ull\}/g;
  return [...header.matchAll(pattern)].map((m) => ({
    name: m[1], width: +m[2], height: +m[3], bpp: +m[4], rect: [+m[5], +m[6], +m[7], +m[8]],
    parameters: m[9], pattern: +m[10], digest: BigInt('0x' + m[11]),
  }));
}

test('the digest table through the JavaScript host', () => {
  const cases = digestCases();
  assert.strictEqual(cases.length, 18, 'every case of the table was read');
  const fillColor = new Uint8Array(44).map((_, i) => 0xa0 + i);
  for (const c of cases) {
    const image = api.createImage(c.width, c.height, c.bpp);
    paintPattern(api.sourcePixels(image), c.width, c.height, c.bpp, c.pattern);
    let reports = 0;
    const completed = api.render(image, c.parameters, 1, () => { ++reports; return false; }, { rect: c.rect, fillColor });
    assert.ok(completed, c.name);
    assert.ok(reports > 0, c.name + ': progress was reported');
    assert.strictEqual(fnv1a64(api.resultPixels(image)).toString(16), c.digest.toString(16), c.name);
    api.destroyImage(image);
  }
});

test('a true answer from the progress function stops the run', () => {
  const image = api.createImage(200, 150, 3);
  paintPattern(api.sourcePixels(image), 200, 150, 3, 5);
  let reports = 0;
  assert.strictEqual(api.render(image, '0 4 10 7 5', 72, () => ++reports === 3), false);
  assert.strictEqual(reports, 3, 'no report after the stop answer');
  assert.strictEqual(api.render(image, '0 4 10 7 5', 72, () => false), true, 'the next run goes through');
  api.destroyImage(image);
});

test('an image too large for memory is refused with a RangeError', () => {
  assert.throws(() => api.createImage(40000, 40000, 3), RangeError);
  const image = api.createImage(10, 10, 1);  // and the module still works
  assert.ok(api.render(image, '2 15 6 9 1', 72, null));
  api.destroyImage(image);
});

// Only the threads tree's module has a pool, and that tree says so: a module
// built there without threads fails here instead of passing unseen.
const threadedModule = process.env.CRAZEL_MODULE_THREADS === '1';
if (threadedModule) {
  test('the threaded module runs the effect on its pool\'s workers', () => {
    assert.ok(api.module.PThread, 'the threads tree\'s module has no thread pool');
    const image = api.createImage(1200, 900, 3);
    paintPattern(api.sourcePixels(image), 1200, 900, 3, 9);
    let threads = 0;
    assert.ok(api.render(image, '2 15 6 9 9', 72, () => { threads = Math.max(threads, api.runningThreads()); }));
    api.destroyImage(image);
    const expected = Math.min(require('node:os').cpus().length, 64);
    assert.strictEqual(threads, expected, 'the caller and every worker of the pool');
  });
}

test('the host records are allocated and filled as the module lays them out', () => {
  const { effect, parmsContext, queryBlock } = api.records;
  // The contract's offsets, and the records' whole size on this 32-bit target.
  assert.deepStrictEqual(effect, {
    size: 0x100, progressProc: 0x04, progressRange: 0x08, fillColor: 0x20, srcFrame: 0x78, dstFrame: 0x7c,
    resolution: 0x88, bytesPerPixel: 0x8c, lineBuffer: 0xa0, rect: 0xa8, parms: 0xb8,
  });
  assert.deepStrictEqual(parmsContext, { size: 0x100, resolution: 0x68, parms: 0x74 });
  assert.deepStrictEqual(queryBlock, { size: 0x08, resolution: 0x00, paramString: 0x04 });
  // Past the last field: none.
  assert.strictEqual(api.module._PageRecordFieldName(0, Object.keys(effect).length), 0);
  assert.strictEqual(api.module._PageRecordFieldOffset(3, 0), -1);
});
