// The page in a real browser (Debian's chromium, headless, driven by
// playwright-core): images opened through the file input, controls set by
// clicks, key presses and slider drags, the downloaded PNG compared byte for
// byte with the command-line tool's result for the parameter string the page
// shows; a pasted parameter string or command line; a render stopped by a
// newer change; an undecodable file; a phone's layout used by touch and a
// desktop's by mouse, measured from the elements' rectangles, and the
// before/after split read back from screenshots. The page is cross-origin
// isolated, so the effect runs on threads; one test serves it without
// isolation, where it runs on one thread.
// Prints the page's render time for a 12-megapixel image both ways.
//   CRAZEL_SITE=build/web CRAZEL_TOOL=build/native/bin/crazel CRAZEL_EFFECT_SPEED=build/bench/bin/effect_speed \
//     node --test web/tests/browser.test.mjs
import test from 'node:test';
import assert from 'node:assert';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { decode, encode } from 'fast-png';
import { serve } from '../tools/serve.mjs';
import { pattern, crc32, pngCases, jpegCases } from './image-cases.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.join(here, '..', '..');
const site = path.resolve(process.env.CRAZEL_SITE || path.join(root, 'build', 'web'));
const tool = path.resolve(process.env.CRAZEL_TOOL || path.join(root, 'build', 'native', 'bin', 'crazel'));
const speedProgram = process.env.CRAZEL_EFFECT_SPEED || path.join(root, 'build', 'bench', 'bin', 'effect_speed');
const screenshot = process.env.CRAZEL_SCREENSHOT || path.join(root, 'build', 'web-tests', 'page.png');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'crazel-web-'));

let server, browser, context, page, origin;
let plainServer;  // the same page without cross-origin isolation
// The 12-megapixel photograph and the isolated page's time for it.
const photo = path.join(work, 'photo.png');
let threadedSpeed = null;

function writePng(name, width, height, channels, extra) {
  const data = pattern(width, height, channels, width + height + channels);
  if (extra && extra.alphaRamp) for (let i = channels - 1, p = 0; i < data.length; i += channels, ++p) data[i] = p % 256;
  const file = path.join(work, name);
  fs.writeFileSync(file, encode({ width, height, data, channels, depth: 8 }));
  if (extra && extra.ppm) insertPhys(file, extra.ppm);
  return file;
}

// A pHYs chunk (pixels per metre) after IHDR, so the file carries a resolution.
function insertPhys(file, pixelsPerMetre) {
  const png = fs.readFileSync(file);
  const body = Buffer.alloc(9);
  body.writeUInt32BE(pixelsPerMetre, 0);
  body.writeUInt32BE(pixelsPerMetre, 4);
  body[8] = 1;
  const type = Buffer.from('pHYs', 'ascii');
  const chunk = Buffer.alloc(21);
  chunk.writeUInt32BE(9, 0);
  type.copy(chunk, 4);
  body.copy(chunk, 8);
  chunk.writeUInt32BE(crc32(Buffer.concat([type, body])), 17);
  const ihdrEnd = 8 + 25;
  fs.writeFileSync(file, Buffer.concat([png.subarray(0, ihdrEnd), chunk, png.subarray(ihdrEnd)]));
}

// The tool's result for `text` (at the file's resolution unless given, at
// crack scale 1 unless given), decoded.
function crazelResult(input, text, resolution, scale) {
  const output = path.join(work, 'crazel-' + path.basename(input, path.extname(input)) + '.png');
  execFileSync(tool, ['-q', '--params', text, ...(resolution ? ['--resolution', resolution] : []),
    '--scale', String(scale || 1), input, output]);
  return decode(fs.readFileSync(output));
}

function assertSamePixels(actual, expected, what) {
  assert.deepStrictEqual([actual.width, actual.height, actual.channels, actual.depth],
    [expected.width, expected.height, expected.channels, expected.depth], what + ': shape');
  const a = Buffer.from(actual.data.buffer, actual.data.byteOffset, actual.data.byteLength);
  const b = Buffer.from(expected.data.buffer, expected.data.byteOffset, expected.data.byteLength);
  if (!a.equals(b)) {
    let first = 0;
    while (a[first] === b[first]) ++first;
    assert.fail(`${what}: bytes differ from byte ${first} on (${a[first]} against ${b[first]})`);
  }
}

const finishedRenders = () => page.evaluate(() => Number(document.body.dataset.renders || 0));

async function openImage(file) {
  const before = await finishedRenders();
  await page.setInputFiles('#file', file);
  await waitForResult(before);
}

// Until a render after the `before`-th one shows the parameter string the
// page shows, and no other is due.
async function waitForResult(before) {
  await page.waitForFunction((count) => document.body.dataset.state === 'ready'
    && Number(document.body.dataset.renders || 0) > count
    && document.body.dataset.renderedParameters === document.getElementById('parameters').value,
  before === undefined ? -1 : before, { timeout: 120000 });
}

// The crack scale for what follows: '1' (today's effect, what crazel does by
// default), 'auto' or a number.
async function useScale(value) {
  await page.selectOption('#scale', value);
}

async function dragSlider(selector, value) {
  const slider = page.locator(selector);
  const box = await slider.boundingBox();
  const [min, max, current] = await slider.evaluate((s) => [Number(s.min), Number(s.max), Number(s.value)]);
  const thumb = 16;  // about the thumb's width: its centre runs from thumb/2 to width - thumb/2
  const at = (v) => box.x + thumb / 2 + ((v - min) / (max - min)) * (box.width - thumb);
  await page.mouse.move(at(current), box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(at((current + value) / 2), box.y + box.height / 2, { steps: 4 });
  await page.mouse.move(at(value), box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
}

async function download() {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  const saved = path.join(work, 'download-' + file.suggestedFilename());
  await file.saveAs(saved);
  return { name: file.suggestedFilename(), png: decode(fs.readFileSync(saved)), saved };
}

// A download's recipe as crazel reads it back: the same line as the page's
// string, crack scale and resolution, and the same image again.
function assertRecipeMakesItAgain(saved, input, shown, scale, resolution, expected) {
  const printed = spawnSync(tool, ['--print-params', '--params-from', saved, input], { encoding: 'utf8' });
  assert.strictEqual(printed.status, 0, printed.stderr);
  assert.strictEqual(printed.stdout, `"${shown}" --scale ${scale} --resolution ${resolution}\n`, saved);
  const again = path.join(work, 'again-' + path.basename(saved) + '.png');
  execFileSync(tool, ['-q', '--params-from', saved, input, again]);
  assertSamePixels(decode(fs.readFileSync(again)), expected, saved + ': crazel --params-from');
}

test.before(async () => {
  assert.ok(fs.existsSync(path.join(site, 'index.html')), 'the page is built: ' + site);
  assert.ok(fs.existsSync(tool), 'the command-line tool is built: ' + tool);
  server = await serve(site, 0);
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: process.env.CRAZEL_CHROMIUM || '/usr/bin/chromium',
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
      '--disable-gpu'],
  });
  context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 760 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  page = await context.newPage();
  page.on('pageerror', (error) => console.log('page error: ' + error.message));
  await page.goto(origin + '/');
  assert.ok(await page.evaluate(() => self.crossOriginIsolated), 'the server makes the page cross-origin isolated');
  await page.waitForFunction(() => document.getElementById('parameters').value !== '');
});

test.after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (plainServer) plainServer.close();
  fs.rmSync(work, { recursive: true, force: true });
});

test('RGB, grey and RGBA PNGs: the downloads equal crazel for the string the page shows', async () => {
  const cases = [
    { file: writePng('colour.png', 97, 61, 3), channels: 3 },
    { file: writePng('grey.png', 80, 53, 1), channels: 1 },
    { file: writePng('alpha.png', 64, 45, 4, { alphaRamp: true, ppm: 11811 }), channels: 4, resolution: '300' },
  ];
  for (const [n, c] of cases.entries()) {
    await openImage(c.file);
    assert.strictEqual(await page.inputValue('#resolution'), c.resolution || '72', 'resolution of ' + c.file);
    // A click in the grid, then the arrow keys move the light.
    await page.click('#direction-grid [data-direction="215"]');
    await page.keyboard.press('ArrowRight');
    if (n === 1) await page.keyboard.press('ArrowUp');  // 216 -> 211, over the centre
    await page.focus('#brightness');
    await page.keyboard.press('End');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await dragSlider('#crack-spacing', 8 + 3 * n);
    await page.fill('#seed', String(1000 + n));
    await page.press('#seed', 'Tab');
    if (n === 2) await page.click('#new-cracks');
    await waitForResult();

    const shown = await page.inputValue('#parameters');
    const tokens = shown.split(' ');
    assert.strictEqual(tokens[0], n === 1 ? '1' : '6', 'direction after the click and the keys: ' + shown);
    assert.strictEqual(tokens[3], '8', 'brightness after the key presses: ' + shown);
    assert.strictEqual(await page.textContent('#brightness-value'), '8');
    const spacing = Number(await page.inputValue('#crack-spacing'));
    assert.ok(spacing >= 6 && spacing <= 16, 'the drag moved the spacing slider: ' + spacing);
    assert.strictEqual(await page.textContent('#crack-spacing-value'), String(spacing));
    if (n !== 2) assert.strictEqual(tokens[4], String(1000 + n), 'seed typed in: ' + shown);
    else assert.notStrictEqual(tokens[4], '1002', 'new cracks: a new seed');

    const result = await download();
    assert.strictEqual(result.name, path.basename(c.file, '.png') + '-crazel.png');
    assert.strictEqual(result.png.channels, c.channels);
    assert.strictEqual(result.png.text['Crazel parameters'], shown, 'the parameter string travels in the file');
    assertSamePixels(result.png, crazelResult(c.file, shown), path.basename(c.file));
    if (c.channels === 4) {
      const input = decode(fs.readFileSync(c.file)).data;
      for (let i = 3; i < input.length; i += 4) assert.strictEqual(result.png.data[i], input[i], 'alpha unchanged');
    }
  }
});

test('PNGs of other depths and a palette give the frames crazel reads', async () => {
  const width = 13, height = 7;
  const values = (count, modulo) => Array.from({ length: count }, (_, i) => (i * 7 + (i >> 3)) % modulo);
  // 2-bit grey, packed four to a byte, each row starting on a byte.
  const rowBytes = Math.ceil((width * 2) / 8);
  const packed = new Uint8Array(rowBytes * height);
  values(width * height, 4).forEach((v, i) => {
    const x = i % width, y = Math.floor(i / width);
    packed[y * rowBytes + (x >> 2)] |= v << (6 - 2 * (x & 3));
  });
  const files = {
    'grey2.png': { width, height, data: packed, depth: 2, channels: 1 },
    'rgba16.png': { width, height, data: Uint16Array.from(values(width * height * 4, 65536), (v) => v * 9973 % 65536), depth: 16, channels: 4 },
    'palette.png': { width, height, data: Uint8Array.from(values(width * height, 16)), depth: 8, channels: 1,
      palette: Array.from({ length: 16 }, (_, i) => [i * 16, 255 - i * 8, (i * 37) % 256]) },
  };
  for (const [name, png] of Object.entries(files)) {
    const file = path.join(work, name);
    fs.writeFileSync(file, encode(png));
    await openImage(file);
    const result = await download();
    assertSamePixels(result.png, crazelResult(file, await page.inputValue('#parameters')), name);
  }
});

test('a lossless WebP goes through the browser\'s decoder unchanged', async () => {
  const png = writePng('lossless.png', 70, 50, 3);
  const webp = path.join(work, 'lossless.webp');
  execFileSync('vips', ['copy', png, webp + '[lossless]']);
  await openImage(webp);
  const result = await download();
  assert.strictEqual(result.name, 'lossless-crazel.png');
  assertSamePixels(result.png, crazelResult(webp, await page.inputValue('#parameters')), 'lossless.webp');
});

test('a pasted parameter string sets every control', async () => {
  await openImage(writePng('paste.png', 90, 70, 3));
  await page.evaluate(() => navigator.clipboard.writeText('0 0.5 3 4 77'));
  await page.click('#parameters', { clickCount: 3 });
  await page.keyboard.press('Control+V');
  await page.waitForFunction(() => document.getElementById('seed').value === '77');
  await waitForResult();
  assert.strictEqual(await page.inputValue('#parameters'), '0 0.500 3 4 77');
  assert.deepStrictEqual(
    await Promise.all(['#brightness', '#crack-spacing', '#crack-depth', '#seed'].map((s) => page.inputValue(s))),
    ['4', '36', '3', '77']);
  assert.deepStrictEqual(
    await Promise.all(['#brightness-value', '#crack-spacing-value', '#crack-depth-value'].map((s) => page.textContent(s))),
    ['4', '36', '3']);
  assert.strictEqual(await page.getAttribute('#direction-grid [data-direction="210"]', 'aria-checked'), 'true');
  assert.strictEqual(await page.locator('#direction-grid [aria-checked=true]').count(), 1);
  assert.strictEqual(await page.isHidden('#message'), true);

  // A spacing the module's check refuses is brought into range, and said so beside the field.
  await page.fill('#parameters', '3 9 1 2 5');
  await page.press('#parameters', 'Enter');
  await page.waitForSelector('#parameters-note:not([hidden])');
  assert.match(await page.textContent('#parameters-note'), /outside 4 to 100 pixels/);
  assert.strictEqual(await page.getAttribute('#parameters', 'aria-invalid'), 'false', 'taken, not refused');
  await waitForResult();
  assert.strictEqual(await page.inputValue('#parameters'), '3 1.389 1 2 5');
  assert.strictEqual(await page.inputValue('#crack-spacing'), '100');
});

test('each control\'s tooltip says what its parameter means, as crazel --help says it', async () => {
  const help = execFileSync(tool, ['--help'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
  const controlsByFlag = { '--direction': '#direction-grid', '--spacing': '#crack-spacing', '--depth': '#crack-depth',
    '--brightness': '#brightness', '--seed': '#seed' };
  for (const [flag, selector] of Object.entries(controlsByFlag)) {
    const title = await page.getAttribute(selector, 'title');
    assert.ok(title, selector);
    const phrase = title[0].toLowerCase() + title.slice(1);
    assert.ok(new RegExp(` ${flag} [A-Z] `).test(help), flag);
    assert.strictEqual(help.indexOf(phrase), help.search(new RegExp(` ${flag} [A-Z] `)) + flag.length + 4, flag);
  }
});

test('an undecodable file gives a message and leaves the page usable', async () => {
  const broken = path.join(work, 'broken.png');
  fs.writeFileSync(broken, Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), Buffer.from('not a png')]));
  const text = path.join(work, 'notes.jpg');
  fs.writeFileSync(text, 'these are notes, not a picture');
  for (const file of [broken, text]) {
    await page.setInputFiles('#file', file);
    await page.waitForSelector('#message:not([hidden])');
    const message = await page.textContent('#message');
    assert.match(message, new RegExp(path.basename(file).replace('.', '\\.') + ' could not be opened'));
  }
  // A header that promises 40000 x 40000 pixels: refused before any pixel is unpacked.
  const huge = writePng('huge.png', 4, 4, 3);
  const png = fs.readFileSync(huge);
  png.writeUInt32BE(40000, 16);
  png.writeUInt32BE(40000, 20);
  png.writeUInt32BE(crc32(png.subarray(12, 29)), 29);
  fs.writeFileSync(huge, png);
  await page.setInputFiles('#file', huge);
  await page.waitForFunction(() => /would need/.test(document.getElementById('message').textContent));
  assert.match(await page.textContent('#message'),
    /^huge\.png \(40000 x 40000\) would need about \d+\.\d GB of memory in this page, more than the 3\.0 GB it allows\. Try one of at most \d+ megapixels\.$/);

  // Headers of images under a frame-size cap but above what the page's memory takes: refused from the header.
  const webp = Buffer.alloc(30);
  webp.write('RIFF', 0, 'ascii');
  webp.writeUInt32LE(22, 4);
  webp.write('WEBPVP8X', 8, 'ascii');
  webp.writeUInt32LE(10, 16);
  webp.writeUIntLE(15000 - 1, 24, 3);
  webp.writeUIntLE(15000 - 1, 27, 3);
  // A small JPEG whose frame header says 60000 x 60000.
  const jpeg = Buffer.from(jpegCases(work).find((c) => c.name === 'baseline.jpg').bytes);
  const frame = jpeg.findIndex((b, i) => b === 0xff && jpeg[i + 1] === 0xc0);
  jpeg.writeUInt16BE(60000, frame + 5);
  jpeg.writeUInt16BE(60000, frame + 7);
  const big = fs.readFileSync(huge);
  big.writeUInt32BE(14000, 16);
  big.writeUInt32BE(14000, 20);
  big.writeUInt32BE(crc32(big.subarray(12, 29)), 29);
  for (const [name, bytes, size] of [['big.png', big, '14000 x 14000'], ['big.webp', webp, '15000 x 15000'],
    ['bomb.jpg', jpeg, '60000 x 60000']]) {
    fs.writeFileSync(path.join(work, name), bytes);
    await page.setInputFiles('#file', path.join(work, name));
    await page.waitForFunction((n) => document.getElementById('message').textContent.startsWith(n), name);
    const message = await page.textContent('#message');
    assert.match(message, new RegExp(`^${name.replace('.', '\\.')} \\(${size}\\) would need about \\d+\\.\\d GB`));
  }

  const good = writePng('after.png', 40, 30, 3);
  await openImage(good);
  assert.strictEqual(await page.isHidden('#message'), true, 'the message goes with the next good image');
  const result = await download();
  assertSamePixels(result.png, crazelResult(good, await page.inputValue('#parameters')), 'after.png');
});

// The preview's pixels as RGB (small images only).
const previewRgb = () => page.evaluate(() => {
  const canvas = document.getElementById('preview');
  const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  return Array.from(rgba).filter((_, i) => i % 4 !== 3);
});

test('a dropped or pasted image opens; holding the button or the O key shows the original', async () => {
  const dropped = writePng('dropped.png', 50, 40, 3);
  const pasted = writePng('pasted.png', 30, 20, 3);
  const transfer = (file) => page.evaluateHandle(([base64, name]) => {
    const data = new DataTransfer();
    data.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name, { type: 'image/png' }));
    return data;
  }, [fs.readFileSync(file).toString('base64'), path.basename(file)]);

  let before = await finishedRenders();
  await page.dispatchEvent('#preview-box', 'drop', { dataTransfer: await transfer(dropped) });
  await waitForResult(before);
  assert.strictEqual(await page.textContent('#file-name'), 'dropped.png');
  const expected = crazelResult(dropped, await page.inputValue('#parameters'));
  assert.deepStrictEqual(await previewRgb(), Array.from(expected.data), 'the preview is the result');

  const original = Array.from(decode(fs.readFileSync(dropped)).data);
  await page.locator('#original').scrollIntoViewIfNeeded();
  const button = await page.locator('#original').boundingBox();
  await page.mouse.move(button.x + button.width / 2, button.y + button.height / 2);
  await page.mouse.down();
  assert.deepStrictEqual(await previewRgb(), original, 'held: the original');
  await page.mouse.up();
  assert.deepStrictEqual(await previewRgb(), Array.from(expected.data), 'released: the result');
  await page.keyboard.down('o');
  assert.deepStrictEqual(await previewRgb(), original, 'O held: the original');
  assert.strictEqual(await page.isVisible('#original-label'), true, 'O held: the label says so');
  await page.keyboard.up('o');
  assert.deepStrictEqual(await previewRgb(), Array.from(expected.data), 'O released: the result');
  assert.strictEqual(await page.isVisible('#original-label'), false);

  before = await finishedRenders();
  const clipboard = await transfer(pasted);
  await page.evaluate((data) => document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data })), clipboard);
  await waitForResult(before);
  assert.strictEqual(await page.textContent('#file-name'), 'pasted.png');
  assert.deepStrictEqual(await previewRgb(), Array.from(crazelResult(pasted, await page.inputValue('#parameters')).data));
});

test('a newer change stops the running render; the preview shows the newest parameters', async () => {
  // 12 megapixels of a photograph.
  const big = photo;
  execFileSync('vips', ['resize', path.join(root, 'samples', 'coffee.png'), big, '7.0711']);
  await useScale('1');
  const opened = Date.now();
  await openImage(big);
  const firstPreview = Date.now() - opened;
  const [width, height] = await page.evaluate(() => [document.getElementById('preview').width,
    document.getElementById('preview').height]);

  // The figure: default parameters at 72 pixels per inch.
  await page.fill('#resolution', '72');
  await page.press('#resolution', 'Tab');
  await page.evaluate(() => navigator.clipboard.writeText('2 0.208 6 9 9'));
  await page.click('#parameters', { clickCount: 3 });
  await page.keyboard.press('Control+V');
  await waitForResult();
  const pageMs = Number(await page.evaluate(() => document.body.dataset.renderMilliseconds));
  const [threads, processors] = await page.evaluate(() => [Number(document.body.dataset.renderThreads),
    navigator.hardwareConcurrency]);
  assert.strictEqual(threads, Math.min(processors, 64), 'the isolated page renders on every processor');
  threadedSpeed = { width, height, pageMs, threads, firstPreview };

  // The heaviest cracks (the closest, the deepest) take long enough, even on
  // threads, to be caught running.
  const stoppedBefore = Number(await page.evaluate(() => document.body.dataset.stoppedRenders || 0));
  await page.click('#direction-grid [data-direction="210"]');
  await page.focus('#crack-spacing');
  await page.keyboard.press('Home');
  await page.focus('#crack-depth');
  await page.keyboard.press('End');
  await page.focus('#brightness');
  // A change stops the running render at once, at its next report.
  await page.waitForFunction(() => document.body.dataset.state === 'rendering', null, { timeout: 60000, polling: 1 });
  await page.keyboard.press('Home');
  await waitForResult();
  const stopped = Number(await page.evaluate(() => document.body.dataset.stoppedRenders || 0));
  assert.ok(stopped > stoppedBefore, 'the running render got the stop answer');
  const shown = await page.inputValue('#parameters');
  assert.match(shown, /^0 0\.056 10 0 9$/);
  // The preview is the newest result: its pixels are crazel's (compared by
  // their SHA-256, 36 MB being too much to hand over).
  const previewDigest = await page.evaluate(async () => {
    const canvas = document.getElementById('preview');
    const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const rgb = new Uint8Array((rgba.length / 4) * 3);
    for (let p = 0, o = 0; p < rgba.length; p += 4, o += 3) {
      rgb[o] = rgba[p]; rgb[o + 1] = rgba[p + 1]; rgb[o + 2] = rgba[p + 2];
    }
    return Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', rgb)), (b) => b.toString(16).padStart(2, '0')).join('');
  });
  const expected = crazelResult(big, shown, await page.inputValue('#resolution'));
  assert.deepStrictEqual([expected.width, expected.height, expected.channels], [width, height, 3]);
  assert.strictEqual(previewDigest, createHash('sha256').update(expected.data).digest('hex'), 'preview pixels');

  // The picture for the README: gentler cracks, seen 1:1 at the cup's rim.
  await page.evaluate(() => navigator.clipboard.writeText('1 0.333 6 9 1'));
  await page.click('#parameters', { clickCount: 3 });
  await page.keyboard.press('Control+V');
  await waitForResult();
  const box = await page.locator('#preview').boundingBox();
  await page.mouse.click(box.x + box.width * 0.42, box.y + box.height * 0.2);
  assert.ok(await page.evaluate(() => document.getElementById('preview-box').classList.contains('actual')), '1:1');
  fs.mkdirSync(path.dirname(screenshot), { recursive: true });
  await page.screenshot({ path: screenshot });
});

test('without cross-origin isolation the page renders on one thread, with the same bytes', async () => {
  plainServer = await serve(site, 0, { isolated: false });
  const plainOrigin = `http://127.0.0.1:${plainServer.address().port}`;
  const isolatedPage = page;
  page = await context.newPage();
  try {
    page.on('pageerror', (error) => console.log('page error: ' + error.message));
    await page.goto(plainOrigin + '/');
    assert.strictEqual(await page.evaluate(() => self.crossOriginIsolated), false);
    await page.waitForFunction(() => document.getElementById('parameters').value !== '');

    const small = writePng('plain.png', 83, 59, 3);
    await openImage(small);
    await page.fill('#parameters', '5 0.3 8 3 41');
    await page.press('#parameters', 'Enter');
    await waitForResult();
    assert.strictEqual(await page.evaluate(() => document.body.dataset.renderThreads), '1');
    const result = await download();
    assertSamePixels(result.png, crazelResult(small, await page.inputValue('#parameters')), 'plain.png');

    // The speed figure at one thread, on the photograph of the isolated page's.
    let pageMs = null;
    if (fs.existsSync(photo)) {
      await useScale('1');
      await openImage(photo);
      await page.fill('#resolution', '72');
      await page.press('#resolution', 'Tab');
      await page.fill('#parameters', '2 0.208 6 9 9');
      await page.press('#parameters', 'Enter');
      await waitForResult();
      pageMs = Number(await page.evaluate(() => document.body.dataset.renderMilliseconds));
    }
    let native = 'effect_speed not built';
    if (fs.existsSync(speedProgram)) {
      const out = execFileSync('taskset', ['-c', '0', speedProgram, '3', '2 15 6 9 9'],
        { encoding: 'utf8', env: { ...process.env, CRAZEL_THREADS: '1' } });
      native = out.trim().split('\n').pop();
    }
    const t = threadedSpeed;
    console.log(`# web speed: ${t ? `${t.width} x ${t.height}` : '12 MP'} RGB, default parameters: page`
      + ` ${t ? `${t.pageMs.toFixed(0)} ms on ${t.threads} threads (first preview ${t.firstPreview} ms after opening,`
        + ' decoding included)' : 'on threads not measured'}, ${pageMs === null ? 'not measured' : pageMs.toFixed(0) + ' ms'}`
      + ` on one thread; native one thread: ${native}`);
  } finally {
    await page.close();
    page = isolatedPage;
  }
});

// A PNG written by the codec, with `extraChunks` after IHDR.
function encodedPng(name, png, extraChunks) {
  const file = path.join(work, name);
  let bytes = Buffer.from(encode(png));
  if (extraChunks) bytes = withChunks(bytes, extraChunks);
  fs.writeFileSync(file, bytes);
  return file;
}

// `chunks` ({ type, body }) put after IHDR (after PLTE if there is one), each
// with its checksum.
function withChunks(png, chunks) {
  const palette = findChunk(png, 'PLTE');
  const after = palette ? palette.at + 12 + palette.length : 33;
  const made = chunks.map(({ type, body }) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, 'ascii');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type, 'ascii'), body])), 0);
    return Buffer.concat([head, body, crc]);
  });
  return Buffer.concat([png.subarray(0, after), ...made, png.subarray(after)]);
}

// The chunk of `type` in a PNG: where its length field starts, and its length.
function findChunk(png, type) {
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    if (png.toString('ascii', at + 4, at + 8) === type) return { at, length };
    at += 12 + length;
  }
  return null;
}

// The download against crazel's result, alpha included.
async function assertPageEqualsTool(file, what) {
  const result = await download();
  const shown = await page.inputValue('#parameters');
  assert.strictEqual(result.png.text['Crazel parameters'], shown, what + ': the string shown is the string saved');
  const scale = await page.evaluate(() => document.body.dataset.renderedScale);
  assertSamePixels(result.png, crazelResult(file, shown, await page.inputValue('#resolution'), scale), what);
}

test('PNG decoding: interlaced, transparency keys, 16-bit grey and low-depth palettes read as crazel reads them', async () => {
  const width = 23, height = 11;
  const count = width * height;
  const ramp = (n, modulo, step) => Uint8Array.from({ length: n }, (_, i) => (i * step + (i >> 4)) % modulo);
  const pack = (values, depth) => {
    const rowBytes = Math.ceil((width * depth) / 8);
    const packed = new Uint8Array(rowBytes * height);
    values.forEach((v, i) => {
      const x = i % width, y = Math.floor(i / width);
      const bit = x * depth;
      packed[y * rowBytes + (bit >> 3)] |= v << (8 - depth - (bit & 7));
    });
    return packed;
  };
  const trns = (...values) => ({ type: 'tRNS', body: Buffer.from(values) });
  const palette = Array.from({ length: 16 }, (_, i) => [(i * 16) % 256, 255 - i * 8, (i * 37) % 256]);
  const cases = [
    ['interlaced-rgba.png', { width, height, data: pattern(width, height, 4, 5), channels: 4, depth: 8 }, null, 'interlace'],
    ['interlaced-grey4.png', { width, height, data: ramp(count, 256, 5), channels: 1, depth: 8 }, null, 'interlace,bitdepth=4'],
    // Each row filter, at each distance it looks back: 3 and 4 bytes, 1 (grey, and below 8 bits), 6 (16-bit RGB).
    ['paeth-rgb.png', { width, height, data: pattern(width, height, 3, 21), channels: 3, depth: 8 }, null, 'filter=paeth'],
    ['average-rgba.png', { width, height, data: pattern(width, height, 4, 22), channels: 4, depth: 8 }, null, 'filter=avg'],
    ['sub-grey.png', { width, height, data: ramp(count, 256, 9), channels: 1, depth: 8 }, null, 'filter=sub'],
    ['up-grey2.png', { width, height, data: ramp(count, 256, 17), channels: 1, depth: 8 }, null, 'filter=up,bitdepth=2'],
    ['paeth-rgb16.png', { width, height, data: Uint16Array.from(pattern(width, height, 3, 23), (v) => v * 257 + 11),
      channels: 3, depth: 16 }, null, 'filter=paeth'],
    ['adaptive-photo.png', null, null, 'filter=all'],
    ['grey16.png', { width, height, data: Uint16Array.from(ramp(count, 256, 7), (v) => v * 257 + 3), channels: 1, depth: 16 }],
    ['grey-alpha16.png', { width, height, data: Uint16Array.from(ramp(2 * count, 256, 11), (v) => v * 251), channels: 2, depth: 16 }],
    ['grey1.png', { width, height, data: pack(ramp(count, 2, 3), 1), channels: 1, depth: 1 }],
    ['palette4-trns.png', { width, height, data: pack(ramp(count, 16, 3), 4), channels: 1, depth: 4, palette },
      [trns(0, 40, 255, 128)]],
    ['grey-key.png', { width, height, data: ramp(count, 256, 13), channels: 1, depth: 8 }, [trns(0, 26)]],
    ['rgb-key.png', { width, height, data: pattern(width, height, 3, 9).map((v, i) => (i % 9 < 3 ? 200 : v)), channels: 3, depth: 8 },
      [trns(0, 200, 0, 200, 0, 200)]],
  ];
  for (const [name, png, chunks, saveOptions] of cases) {
    let file = png ? encodedPng(name, png, chunks) : path.join(root, 'samples', 'coffee.png');
    if (saveOptions) {  // written again by libvips' PNG writer
      const plain = file;
      file = path.join(work, 'vips-' + name);
      execFileSync('vips', ['copy', plain, `${file}[${saveOptions}]`]);
    }
    await openImage(file);
    await assertPageEqualsTool(file, name);
  }
});

test('a PNG\'s resolution is read as crazel reads it, at its extremes too', async () => {
  for (const pixelsPerMetre of [10, 1000, 3937, 4000000000]) {
    const file = writePng(`phys-${pixelsPerMetre}.png`, 12, 9, 3, { ppm: pixelsPerMetre });
    await openImage(file);
    assert.strictEqual(await page.inputValue('#resolution'), crazelReading(file).resolution, `${pixelsPerMetre} pixels a metre`);
  }
});

test('damaged PNGs: a bad IHDR or IDAT checksum is refused as crazel refuses it; a bad ancillary one is not', async () => {
  const good = writePng('checked.png', 41, 29, 3);
  await openImage(good);
  const png = fs.readFileSync(good);
  const damaged = (name, type) => {
    const copy = Buffer.from(png);
    const chunk = findChunk(copy, type);
    copy[chunk.at + 8 + chunk.length] ^= 0x55;  // the first byte of its checksum
    const file = path.join(work, name);
    fs.writeFileSync(file, copy);
    return file;
  };
  for (const [name, type] of [['bad-ihdr.png', 'IHDR'], ['bad-idat.png', 'IDAT']]) {
    const file = damaged(name, type);
    assert.throws(() => execFileSync(tool, ['-q', file, path.join(work, 'refused.png')], { stdio: 'pipe' }),
      undefined, 'crazel refuses ' + name + ' too');
    await page.setInputFiles('#file', file);
    await page.waitForSelector('#message:not([hidden])');
    assert.match(await page.textContent('#message'), new RegExp(`^${name.replace('.', '\\.')} could not be opened: it is damaged \\(${type}: CRC error\\)`));
    assert.strictEqual(await page.textContent('#file-name'), 'checked.png', 'the previous image stays');
    assert.strictEqual(await page.evaluate(() => document.body.dataset.state), 'ready');
  }
  // A damaged text chunk is dropped; the picture opens.
  const text = path.join(work, 'bad-text.png');
  fs.writeFileSync(text, withChunks(png, [{ type: 'tEXt', body: Buffer.from('Comment\0hello') }]));
  const bytes = fs.readFileSync(text);
  bytes[findChunk(bytes, 'tEXt').at + 8 + 13] ^= 1;
  fs.writeFileSync(text, bytes);
  await openImage(text);
  assert.strictEqual(await page.isHidden('#message'), true);
  await assertPageEqualsTool(text, 'bad-text.png');
});

test('edge cases of the readers: the page opens what crazel opens, with its pixels and resolution, and refuses the rest', async () => {
  await useScale('1');
  const named = (cases, names) => names.map((name) => cases.find((c) => c.name === name));
  const opened = [
    ...named(pngCases(), ['palette-trns-longer.png', 'iend-bad-crc.png', 'grey16-key.png', 'rgba16-interlaced.png',
      'phys-unit-0.png', 'phys-twice.png', 'adler-wrong.png']),
    ...named(jpegCases(work), ['progressive.jpg', 'arithmetic.jpg', 'rgb-ids-short-jfif.jpg', 'rgb-ids-jfif.jpg',
      'jfif-twice.jpg', 'jfif-after-frame.jpg', 'exif-srational.jpg', 'exif-long-unit.jpg', 'exif-after-frame.jpg',
      'orientation-6.jpg', 'orientation-7.jpg']),
  ];
  for (const { name, bytes } of opened) {
    const file = path.join(work, 'edge-' + name);
    fs.writeFileSync(file, bytes);
    await openImage(file);
    assert.strictEqual(await page.isHidden('#message'), true, name + ' opens');
    assert.strictEqual(await page.inputValue('#resolution'), crazelReading(file).resolution, name + ': the resolution crazel uses');
    await assertPageEqualsTool(file, name);
  }
  const refused = named(pngCases(), ['ihdr-twice.png', 'palette-twice.png', 'palette-257.png', 'idat-pieces-text-between.png',
    'deflate-unfinished.png', 'cut-870.png']);
  refused.push(...named(jpegCases(work), ['cut-100.jpg']));
  for (const { name, bytes } of refused) {
    const file = path.join(work, 'edge-' + name);
    fs.writeFileSync(file, bytes);
    assert.throws(() => execFileSync(tool, ['-q', file, path.join(work, 'refused.png')], { stdio: 'pipe' }),
      undefined, 'crazel refuses ' + name);
    await page.setInputFiles('#file', file);
    await page.waitForSelector('#message:not([hidden])');
    assert.match(await page.textContent('#message'), new RegExp(`^edge-${name.replace('.', '\\.')} could not be opened: it is damaged \\(.+\\)`));
    assert.strictEqual(await page.textContent('#file-name'), 'edge-orientation-7.jpg', 'the previous image stays');
  }
});

test('Download at once after a typed string or a slider move saves the result of what the page shows', async () => {
  await useScale('1');
  await openImage(photo);
  for (const change of ['typed', 'slider']) {
    if (change === 'typed') {
      await page.fill('#parameters', '4 0.111 7 5 321');
    } else {
      await page.focus('#crack-depth');
      await page.keyboard.press('Home');
    }
    // Download without waiting: the render of the new string has not started yet.
    await assertPageEqualsTool(photo, 'download after a ' + change + ' change');
  }
});

test('the file chosen last wins over a slower one chosen before it', async () => {
  const slow = path.join(work, 'slow.webp');
  execFileSync('vips', ['copy', photo, slow + '[lossless,effort=0]']);
  const small = writePng('quick.png', 33, 21, 3);
  await page.setInputFiles('#file', slow);
  await new Promise((resolve) => setTimeout(resolve, 50));
  const before = await finishedRenders();
  await page.setInputFiles('#file', small);
  await waitForResult(before);
  await new Promise((resolve) => setTimeout(resolve, 3000));  // longer than the slow file's decoding takes
  assert.strictEqual(await page.textContent('#file-name'), 'quick.png');
  assert.deepStrictEqual(await page.evaluate(() => [document.getElementById('preview').width,
    document.getElementById('preview').height]), [33, 21]);
  assert.strictEqual(await page.isHidden('#message'), true);
  await assertPageEqualsTool(small, 'quick.png');
});

test('a CMYK JPEG is refused with the reason, and the image before it stays', async () => {
  const before = writePng('before-cmyk.png', 30, 20, 3);
  await openImage(before);
  const cmyk = path.join(work, 'print.jpg');
  execFileSync('vips', ['copy', writePng('print-bands.png', 40, 30, 4), cmyk + '[Q=95]', '--interpretation', 'cmyk']);
  assert.match(execFileSync('vipsheader', [cmyk], { encoding: 'utf8' }), /4 bands, cmyk/);
  await page.setInputFiles('#file', cmyk);
  await page.waitForSelector('#message:not([hidden])');
  assert.match(await page.textContent('#message'), /^print\.jpg is a CMYK JPEG: this page works on grey and RGB pictures only/);
  assert.strictEqual(await page.textContent('#file-name'), 'before-cmyk.png');
  await assertPageEqualsTool(before, 'the image before the CMYK JPEG');
});

// The spacing a parameter string holds, in pixels at `resolution`, as the
// module reads it back.
const heldSpacing = (text, resolution) => Math.min(Math.max(Math.round(Number(text.split(' ')[1]) * resolution), 4), 100);

test('at extreme resolutions the page offers only strings crazel accepts, and the slider shows what the string holds', async () => {
  const file = writePng('resolution.png', 45, 35, 3);
  await openImage(file);
  for (const resolution of ['100000', '2400', '1']) {
    await page.fill('#resolution', resolution);
    await page.press('#resolution', 'Tab');
    await page.focus('#crack-spacing');
    for (const key of ['Home', 'ArrowRight', 'ArrowRight', 'ArrowRight', 'End', 'ArrowLeft']) {
      const before = await page.inputValue('#crack-spacing');
      await page.keyboard.press(key);
      const text = await page.inputValue('#parameters');
      const slider = Number(await page.inputValue('#crack-spacing'));
      assert.ok(Number(text.split(' ')[1]) > 0, `${resolution} ppi, ${key}: a spacing crazel accepts: ${text}`);
      assert.strictEqual(slider, heldSpacing(text, Number(resolution)), `${resolution} ppi, ${key}: the slider shows the string's spacing`);
      assert.strictEqual(await page.textContent('#crack-spacing-value'), String(slider));
      if (key.startsWith('Arrow') && resolution !== '100000') {
        assert.notStrictEqual(String(slider), before, `${resolution} ppi: ${key} moves the spacing`);
      }
    }
    await waitForResult();
    await assertPageEqualsTool(file, `${resolution} ppi`);
  }
});

test('a 100000 x 100 PNG shows a reduced preview and downloads crazel\'s bytes', async () => {
  const wide = writePng('wide.png', 100000, 100, 3);
  await useScale('1');
  await openImage(wide);
  assert.match(await page.textContent('#status'), /^Rendered at crack scale 1 in \d+ ms on .*\(preview at 1:7\)$/);
  const [width, height] = await page.evaluate(() => [document.getElementById('preview').width,
    document.getElementById('preview').height]);
  assert.deepStrictEqual([width, height], [Math.ceil(100000 / 7), Math.ceil(100 / 7)]);
  const shown = await page.inputValue('#parameters');
  const expected = crazelResult(wide, shown);
  const sampled = await page.evaluate(() => {
    const canvas = document.getElementById('preview');
    const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    return Array.from(rgba.subarray(0, 4 * 200)).concat(Array.from(rgba.subarray(rgba.length - 4 * 200)));
  });
  const at = (x, y) => Array.from(expected.data.subarray(3 * (y * 100000 + x), 3 * (y * 100000 + x) + 3)).concat([255]);
  const want = [];
  for (let x = 0; x < 200; ++x) want.push(...at(7 * x, 0));
  for (let x = width - 200; x < width; ++x) want.push(...at(7 * x, 7 * (height - 1)));
  assert.deepStrictEqual(sampled, want, 'the preview is every 7th pixel of crazel\'s result');
  await assertPageEqualsTool(wide, 'wide.png');
});

test('a render that fails for another reason than a stop says so instead of rendering for ever', async () => {
  // The worker's module made to fail every run, as it would without memory for one.
  const failing = await context.newPage();
  await failing.route('**/worker.js', async (route) => {
    const response = await route.fetch();
    await route.fulfill({ response, body: (await response.text()) + '\nCrazelApi.prototype.render = () => false;\n' });
  });
  try {
    await failing.goto(origin + '/');
    await failing.waitForFunction(() => document.getElementById('parameters').value !== '');
    await failing.setInputFiles('#file', writePng('fails.png', 20, 20, 3));
    await failing.waitForSelector('#message:not([hidden])');
    assert.match(await failing.textContent('#message'), /^The effect could not run on fails\.png/);
    await failing.waitForFunction(() => document.body.dataset.state === 'ready');
    assert.strictEqual(await failing.textContent('#status'), 'Not rendered');
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.strictEqual(await failing.textContent('#status'), 'Not rendered', 'not tried again and again');
    assert.strictEqual(await failing.evaluate(() => document.getElementById('progress').value), 1000,
      'the bar ends whole: the run is over');
  } finally {
    await failing.close();
  }
});

test('the progress bar ends whole: after a render, and after going back to the settings shown', async () => {
  // Every report made slow, so that a render is caught running.
  const slow = await context.newPage();
  await slow.route('**/worker.js', async (route) => {
    const response = await route.fetch();
    await route.fulfill({ response, body: (await response.text()) + `
const quickRender = CrazelApi.prototype.render;
CrazelApi.prototype.render = function (image, text, resolution, onProgress, options) {
  return quickRender.call(this, image, text, resolution, (value, total) => {
    for (const until = performance.now() + 3; performance.now() < until;);
    return onProgress(value, total);
  }, options);
};
` });
  });
  const bar = () => slow.evaluate(() => document.getElementById('progress').value);
  try {
    await slow.goto(origin + '/');
    await slow.waitForFunction(() => document.getElementById('parameters').value !== '');
    await slow.setInputFiles('#file', writePng('slow.png', 211, 157, 3));
    await slow.waitForFunction(() => document.body.dataset.state === 'ready' && Number(document.body.dataset.renders) === 1,
      null, { timeout: 60000 });
    assert.strictEqual(await bar(), 1000, 'after a render');
    const shown = await slow.inputValue('#parameters');
    // Other settings, their render caught running, then the settings shown again.
    await slow.focus('#crack-depth');
    await slow.keyboard.press('ArrowLeft');
    await slow.waitForFunction(() => document.body.dataset.state === 'rendering' && document.getElementById('progress').value > 0,
      null, { timeout: 60000, polling: 1 });
    await slow.keyboard.press('ArrowRight');
    assert.strictEqual(await slow.inputValue('#parameters'), shown);
    await slow.waitForFunction(() => document.body.dataset.state === 'ready', null, { timeout: 60000 });
    await new Promise((resolve) => setTimeout(resolve, 1500));  // the other render's reports and end have come
    assert.strictEqual(await slow.evaluate(() => document.body.dataset.state), 'ready');
    assert.strictEqual(await bar(), 1000, 'back to the settings shown');
    assert.strictEqual(await slow.evaluate(() => document.body.dataset.renderedParameters), shown);
  } finally {
    await slow.close();
  }
});

test('the page loads under its Content-Security-Policy: no inline script, no violation, no failed request', async () => {
  const fresh = await context.newPage();
  const failures = [];
  fresh.on('requestfailed', (request) => failures.push('failed: ' + request.url()));
  fresh.on('response', (response) => { if (response.status() >= 400) failures.push(response.status() + ': ' + response.url()); });
  fresh.on('console', (message) => { if (message.type() === 'error') failures.push('console: ' + message.text()); });
  try {
    await fresh.goto(origin + '/');
    await fresh.waitForFunction(() => document.getElementById('parameters').value !== '');
    await fresh.setInputFiles('#file', writePng('policy.png', 24, 16, 3));
    await fresh.waitForFunction(() => document.body.dataset.state === 'ready' && document.body.dataset.renders);
    const policy = await fresh.evaluate(() => document.querySelector('meta[http-equiv="Content-Security-Policy"]').content);
    assert.match(policy, /default-src 'none'/);
    assert.doesNotMatch(policy, /'unsafe-inline'|'unsafe-eval'|\*/);
    assert.strictEqual(await fresh.evaluate(() => [...document.querySelectorAll('*')].some((e) =>
      [...e.attributes].some((a) => a.name.startsWith('on')))), false, 'no inline handlers');
    assert.strictEqual(await fresh.evaluate(() => document.querySelectorAll('script:not([src])').length), 0);
    const icon = await fresh.evaluate(() => document.querySelector('link[rel=icon]').href);
    assert.strictEqual((await fresh.request.get(icon)).status(), 200, 'the favicon is there');
    // Enter in a field submits nothing.
    await fresh.press('#seed', 'Enter');
    assert.strictEqual(new URL(fresh.url()).search, '');
    assert.deepStrictEqual(failures, []);
  } finally {
    await fresh.close();
  }
});

test('a parameter string the tool refuses is refused with the field and its range, the settings kept', async () => {
  const file = writePng('refusals.png', 36, 24, 3);
  await openImage(file);
  await page.fill('#parameters', '5 0.3 7 4 99');
  await page.press('#parameters', 'Enter');
  await waitForResult();
  const kept = await page.inputValue('#parameters');
  const cases = [
    ['garbage', /needs five fields DIRECTION SPACING DEPTH BRIGHTNESS SEED, got 1/],
    ['2 0,156 6 9 7', /spacing 0,156: use a decimal point, as in 0\.156/],
    ['2 0.2 6 9', /needs five fields DIRECTION SPACING DEPTH BRIGHTNESS SEED, got 4/],
    ['9 0.2 6 9 7', /direction 9: use a whole number in 0\.\.7/],
    ['2 0.2 6 12 7', /brightness 12: use a whole number in 0\.\.10/],
  ];
  for (const [text, reason] of cases) {
    assert.throws(() => execFileSync(tool, ['-q', '--params', text, file, path.join(work, 'refused.png')], { stdio: 'pipe' }),
      (error) => reason.test(String(error.stderr)), 'crazel refuses ' + text);
    await page.fill('#parameters', text);
    await page.press('#parameters', 'Enter');
    await page.waitForSelector('#parameters-note:not([hidden])');
    const message = await page.textContent('#parameters-note');
    assert.match(message, reason, text);
    assert.ok(message.includes(`The settings stay as they were (${kept})`), message);
    assert.strictEqual(await page.isHidden('#message'), true, text + ': said beside the field, not at the top');
    const [field, note] = await Promise.all(['#parameters', '#parameters-note'].map((s) => page.locator(s).boundingBox()));
    assert.ok(note.y >= field.y + field.height && note.y - (field.y + field.height) < 16 && note.x < field.x + 8,
      `${text}: the reason right under the field (${JSON.stringify([field, note])})`);
    assert.ok((await page.getAttribute('#parameters', 'aria-describedby')).split(' ').includes('parameters-note'),
      'the field is described by its reason');
    assert.strictEqual(await page.getAttribute('#parameters', 'aria-invalid'), 'true', text + ': the field is marked');
    assert.deepStrictEqual(
      await Promise.all(['#brightness', '#crack-spacing', '#crack-depth', '#seed'].map((s) => page.inputValue(s))),
      ['4', '22', '7', '99'], text + ': the controls keep their settings');
  }
  // The image and its download stay those of the string taken before.
  const result = await download();
  assert.strictEqual(result.png.text['Crazel parameters'], kept);
  await page.fill('#parameters', '1 0.2 3 3 3');
  await page.press('#parameters', 'Enter');
  await waitForResult();
  assert.strictEqual(await page.getAttribute('#parameters', 'aria-invalid'), 'false');
  assert.strictEqual(await page.isHidden('#parameters-note'), true, 'the reason goes with a string taken');
});

test('a pasted command line or recipe sets the string, the resolution and the crack scale; a malformed one is refused beside the field', async () => {
  const file = writePng('recipe.png', 160, 100, 3);
  await openImage(file);
  await useScale('1');
  await waitForResult();
  const paste = async (line) => {
    await page.evaluate((text) => navigator.clipboard.writeText(text), line);
    await page.click('#parameters', { clickCount: 3 });
    await page.keyboard.press('Control+V');
  };
  // The tool's line as the page shows it, with other files: the same image as the tool makes from it.
  const output = path.join(work, 'recipe-by-the-line.png');
  const line = `crazel --params "1 0.3 4 5 42" --resolution 150 --scale 3 ${file} ${output}`;
  await paste(line);
  await waitForResult();
  assert.deepStrictEqual(await Promise.all(['#parameters', '#resolution', '#scale', '#crack-depth', '#seed']
    .map((s) => page.inputValue(s))), ['1 0.300 4 5 42', '150', '3', '4', '42']);
  assert.match(await page.inputValue('#command'), /^crazel --params "1 0\.300 4 5 42" --resolution 150 --scale 3 /);
  execFileSync(tool, ['-q', '--params', '1 0.3 4 5 42', '--resolution', '150', '--scale', '3', file, output]);
  const result = await download();
  assertSamePixels(result.png, decode(fs.readFileSync(output)), 'the pasted line');
  const firstDownload = path.join(work, 'recipe-first-download.png');  // the next download takes its name
  fs.copyFileSync(result.saved, firstDownload);
  // The recipe form, typed; auto.
  await page.fill('#parameters', '"6 0.125 2 7 -5" --scale auto --resolution 96');
  await page.press('#parameters', 'Enter');
  await waitForResult();
  assert.deepStrictEqual(await Promise.all(['#parameters', '#resolution', '#scale'].map((s) => page.inputValue(s))),
    ['6 0.125 2 7 -5', '96', 'auto']);
  await assertPageEqualsTool(file, 'the recipe form');
  // The recipe crazel reads from the first download, pasted back: that download's settings again.
  const printed = execFileSync(tool, ['--print-params', '--params-from', firstDownload, file], { encoding: 'utf8' }).trim();
  assert.strictEqual(printed, '"1 0.300 4 5 42" --scale 3 --resolution 150');
  await paste(printed);
  await waitForResult();
  assert.deepStrictEqual(await Promise.all(['#parameters', '#resolution', '#scale'].map((s) => page.inputValue(s))),
    ['1 0.300 4 5 42', '150', '3']);
  // Malformed: the reason beside the field, every control as it was.
  const kept = await Promise.all(['#parameters', '#resolution', '#scale'].map((s) => page.inputValue(s)));
  for (const [bad, reason] of [['"2 0.2 6 9 7" --scale 99', /--scale 99: use a whole number in 1\.\.\d+, or auto/],
    ['crazel --params "2 0.2 6 9 7" --resolution 0 a.png b.png', /--resolution 0: use a whole number in 1\.\.100000/],
    ['crazel --params "2 0.2 6 9 7', /a double quote is not closed/],
    ['"2 0.2 6 9 7" --spacing 20', /--spacing is not taken here/],
    ['"2 0.2 6 12 7" --scale 2', /brightness 12: use a whole number in 0\.\.10/]]) {
    await paste(bad);
    await page.waitForSelector('#parameters-note:not([hidden])');
    const note = await page.textContent('#parameters-note');
    assert.match(note, reason, bad);
    assert.match(note, /^That (command line|parameter string) was not taken: /, bad);
    assert.strictEqual(await page.getAttribute('#parameters', 'aria-invalid'), 'true', bad);
    assert.strictEqual(await page.inputValue('#parameters'), bad, bad + ': left in the field to be mended');
    await page.fill('#parameters', kept[0]);  // what the controls gave: the field is theirs again
    await page.press('#parameters', 'Enter');
    assert.strictEqual(await page.isHidden('#parameters-note'), true, bad + ': mended');
    assert.deepStrictEqual(await Promise.all(['#resolution', '#scale'].map((s) => page.inputValue(s))), kept.slice(1), bad);
  }
});

// A JPEG from `png` whose APP0 and APP1 are replaced by the JFIF and EXIF
// blocks given: jfif [unit, x, y], exif { xres, unit, orientation } (each
// left out where not given).
function jpegWith(name, png, jfif, exif) {
  const plain = path.join(work, 'plain-' + name);
  execFileSync('vips', ['copy', png, plain + '[Q=92,strip]']);
  const bytes = fs.readFileSync(plain);
  const segments = [];
  let at = 2;
  while (bytes[at + 1] >= 0xe0 && bytes[at + 1] <= 0xef) at += 2 + bytes.readUInt16BE(at + 2);  // its own APPn
  const segment = (marker, body) => {
    const head = Buffer.from([0xff, marker, 0, 0]);
    head.writeUInt16BE(body.length + 2, 2);
    return Buffer.concat([head, body]);
  };
  if (jfif) {
    const body = Buffer.from([0x4a, 0x46, 0x49, 0x46, 0, 1, 1, jfif[0], 0, 0, 0, 0, 0, 0]);
    body.writeUInt16BE(jfif[1], 8);
    body.writeUInt16BE(jfif[2], 10);
    segments.push(segment(0xe0, body));
  }
  if (exif) segments.push(segment(0xe1, exifBlock(exif)));
  const file = path.join(work, name);
  fs.writeFileSync(file, Buffer.concat([bytes.subarray(0, 2), ...segments, bytes.subarray(at)]));
  return file;
}

function exifBlock({ xres, unit, orientation }) {
  const entries = [];
  if (xres) entries.push([0x011a, 5, 1, 'rational'], [0x011b, 5, 1, 'rational']);
  if (unit) entries.push([0x0128, 3, 1, unit]);
  if (orientation) entries.push([0x0112, 3, 1, orientation]);
  entries.sort((a, b) => a[0] - b[0]);
  const ifdSize = 2 + 12 * entries.length + 4;
  const tiff = Buffer.alloc(8 + ifdSize + 8);
  tiff.write('II', 0, 'ascii');
  tiff.writeUInt16LE(42, 2);
  tiff.writeUInt32LE(8, 4);
  tiff.writeUInt16LE(entries.length, 8);
  const rational = 8 + ifdSize;
  entries.forEach(([tag, type, count, value], i) => {
    const e = 10 + 12 * i;
    tiff.writeUInt16LE(tag, e);
    tiff.writeUInt16LE(type, e + 2);
    tiff.writeUInt32LE(count, e + 4);
    if (value === 'rational') tiff.writeUInt32LE(rational, e + 8);
    else tiff.writeUInt16LE(value, e + 8);
  });
  if (xres) {
    tiff.writeUInt32LE(Math.round(xres * 100), rational);
    tiff.writeUInt32LE(100, rational + 4);
  }
  return Buffer.concat([Buffer.from('Exif\0\0', 'binary'), tiff]);
}

// The resolution and parameter string crazel takes for a file given no parameters.
function crazelReading(file) {
  const run = spawnSync(tool, ['--print-params', file], { encoding: 'utf8' });
  assert.strictEqual(run.status, 0, run.stderr);
  const line = /^"(.*)" --scale (\w+) --resolution (\d+)$/.exec(run.stdout.trim()) || [];
  return { text: line[1], scale: line[2], resolution: line[3] };
}

test('a JPEG\'s resolution (JFIF density, EXIF resolution) and orientation are read as crazel reads them', async () => {
  const png = writePng('camera.png', 64, 40, 3);
  const cases = [
    ['jfif-inch.jpg', [1, 300, 300]], ['jfif-cm.jpg', [2, 118, 118]], ['jfif-none.jpg', [0, 1, 1]],
    ['jfif-ratio.jpg', [0, 3, 3]], ['bare.jpg', null],
    ['exif-inch.jpg', [1, 72, 72], { xres: 300, unit: 2, orientation: 6 }], ['exif-cm.jpg', null, { xres: 118.11, unit: 3 }],
    ['exif-no-unit.jpg', [1, 200, 200], { xres: 5, unit: 1 }], ['exif-orientation-only.jpg', [1, 300, 300], { orientation: 3 }],
    ['exif-without-unit.jpg', [1, 150, 150], { xres: 300 }],
  ];
  const grey = writePng('camera-grey.png', 64, 40, 1);
  cases.push(['grey.jpg', [1, 240, 240], null, grey]);
  for (const [name, jfif, exif, source] of cases) {
    const file = jpegWith(name, source || png, jfif, exif);
    const tool = crazelReading(file);
    await openImage(file);
    assert.strictEqual(await page.inputValue('#resolution'), tool.resolution, name + ': the resolution crazel uses');
    await assertPageEqualsTool(file, name);
  }
});

test('given no seed the page takes the picture\'s, and its string and download are crazel\'s own', async () => {
  const fresh = await context.newPage();
  const isolatedPage = page;
  page = fresh;
  try {
    await page.goto(origin + '/');
    await page.waitForFunction(() => document.getElementById('parameters').value !== '');
    const camera = jpegWith('camera-300.jpg', writePng('camera-source.png', 90, 60, 3), null,
      { xres: 300, unit: 2, orientation: 6 });
    for (const file of [writePng('seeded.png', 50, 30, 3), camera]) {
      await openImage(file);
      assert.strictEqual(await page.inputValue('#parameters'), crazelReading(file).text, path.basename(file));
      const result = await download();
      const output = path.join(work, 'default-' + path.basename(file) + '.png');
      execFileSync(tool, ['-q', file, output]);
      assertSamePixels(result.png, decode(fs.readFileSync(output)), path.basename(file) + ': crazel FILE OUTPUT');
    }
    // A seed chosen stays with the next picture.
    await page.fill('#seed', '12345');
    await page.press('#seed', 'Tab');
    await openImage(writePng('next.png', 20, 20, 3));
    assert.match(await page.inputValue('#parameters'), / 12345$/);
  } finally {
    page = isolatedPage;
    await fresh.close();
  }
});

test('the crack scale: auto picks N for the picture, says it, and the command line shown makes the same image', async () => {
  const file = writePng('scaled.png', 2400, 1500, 3);
  await useScale('auto');
  await openImage(file);
  assert.strictEqual(await page.textContent('#scale option[value=auto]'), 'auto (2)');
  assert.match(await page.textContent('#status'), /^Rendered at crack scale 2 in \d+ ms on \d+ threads/);
  // The scaled run uses the isolated page's threads as the module's own does.
  const [threads, processors] = await page.evaluate(() => [Number(document.body.dataset.renderThreads),
    navigator.hardwareConcurrency]);
  assert.strictEqual(threads, Math.min(processors, 64), 'the scaled render runs on every processor');
  const command = await page.inputValue('#command');
  const shown = await page.inputValue('#parameters');
  assert.strictEqual(command, `crazel --params "${shown}" --resolution 72 --scale 2 scaled.png scaled-crazel.png`);
  await assertPageEqualsTool(file, 'scale auto (2)');
  await useScale('3');
  await waitForResult();
  assert.match(await page.inputValue('#command'), / --scale 3 /);
  await assertPageEqualsTool(file, 'scale 3');
  await useScale('1');
  await waitForResult();
  await assertPageEqualsTool(file, 'scale 1');
});

// The mean absolute difference of two decoded images' samples.
function meanDifference(a, b) {
  assert.deepStrictEqual([a.width, a.height, a.channels], [b.width, b.height, b.channels], 'shape');
  let sum = 0;
  for (let i = 0; i < a.data.length; ++i) sum += Math.abs(a.data[i] - b.data[i]);
  return sum / a.data.length;
}

test('JPEG and WebP downloads at a chosen quality, near crazel\'s result; PNG stays exact', async () => {
  const file = path.join(work, 'lossy.png');
  const input = file;  // `file` is the download inside the loop
  execFileSync('vips', ['resize', path.join(root, 'samples', 'coffee.png'), file, '0.5']);
  await openImage(file);
  const shown = await page.inputValue('#parameters');
  const resolution = await page.inputValue('#resolution');
  const scale = await page.evaluate(() => document.body.dataset.renderedScale);
  const expected = crazelResult(file, shown, resolution, scale);
  assert.strictEqual(await page.isVisible('#quality'), false, 'PNG has no quality');
  // The PNG carries the whole recipe: text chunks and pHYs.
  const png = await download();
  assert.deepStrictEqual(png.png.text, { 'Crazel parameters': shown, 'Crazel scale': scale,
    'Crazel resolution': resolution });
  const perMetre = Math.round(Number(resolution) / 0.0254);
  assert.deepStrictEqual(png.png.resolution, { x: perMetre, y: perMetre, unit: 1 }, 'pHYs');
  assertRecipeMakesItAgain(png.saved, file, shown, scale, resolution, expected);
  const sizes = {};
  for (const [format, quality, extension, within] of [['jpeg', '30', '.jpg', 20], ['jpeg', '95', '.jpg', 8],
    ['webp', '90', '.webp', 8]]) {
    await page.selectOption('#format', format);
    await page.fill('#quality', quality);
    const [file] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    assert.strictEqual(file.suggestedFilename(), 'lossy-crazel' + extension);
    const saved = path.join(work, `download-${quality}${extension}`);
    await file.saveAs(saved);
    sizes[format + quality] = fs.statSync(saved).size;
    const asPng = saved + '.png';
    execFileSync('vips', ['copy', saved, asPng]);
    const difference = meanDifference(decode(fs.readFileSync(asPng)), expected);
    assert.ok(difference < within, `${format} at ${quality}: mean difference ${difference}`);
    const lines = `Crazel parameters: ${shown}\nCrazel scale: ${scale}\nCrazel resolution: ${resolution}`;
    const tag = format === 'jpeg' ? '-Comment' : '-XMP-dc:Description';
    const shownByExiftool = execFileSync('exiftool', ['-s3', '-b', tag, saved], { encoding: 'latin1' });
    assert.strictEqual(shownByExiftool, lines, `${format}: the recipe as exiftool shows it`);
    // Lossy pixels differ from the tool's; the recipe makes the tool's exact result again.
    assertRecipeMakesItAgain(saved, input, shown, scale, resolution, expected);
  }
  assert.ok(sizes.jpeg30 < sizes.jpeg95, 'the quality is used: ' + JSON.stringify(sizes));
  await page.selectOption('#format', 'png');
  await assertPageEqualsTool(file, 'PNG after the lossy ones');
});

// ---- layouts: a phone with a finger, a desktop with a mouse ----

// The share of an element's rectangle inside the window.
const shareInView = (selector) => page.evaluate((s) => {
  const r = document.querySelector(s).getBoundingClientRect();
  const seen = Math.max(0, Math.min(r.bottom, innerHeight) - Math.max(r.top, 0))
    * Math.max(0, Math.min(r.right, innerWidth) - Math.max(r.left, 0));
  return r.width * r.height ? seen / (r.width * r.height) : 0;
}, selector);

// The rectangles and overflows of the layout.
const layout = () => page.evaluate(() => {
  const box = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
  const status = document.getElementById('status');
  return {
    scrollWidth: document.documentElement.scrollWidth, scrollY, stage: box('preview-stage'), frame: box('preview-frame'),
    panel: box('panel'), view: box('view'), download: box('download'), original: box('original'), compare: box('compare'),
    status: { ...box('status'), scrollWidth: status.scrollWidth, clientWidth: status.clientWidth },
    hints: ['drop-hint', 'open-hint', 'original-help'].filter((id) => document.getElementById(id).checkVisibility()),
  };
});

// A picture of one colour, which no pixel of its result keeps: where the
// screen shows that colour, it shows the original.
const FLAT = [90, 150, 200];
function flatPng(name, width, height) {
  const data = new Uint8Array(width * height * 3);
  for (let i = 0; i < data.length; ++i) data[i] = FLAT[i % 3];
  const file = path.join(work, name);
  fs.writeFileSync(file, encode({ width, height, data, channels: 3, depth: 8 }));
  return file;
}

// The split as the screen shows it: each column of the picture left of the
// divider shows the original, each right of it the result. Seen on rows
// below the labels and the divider's grip; the divider's line left out.
async function assertSplitAt(percent, what) {
  assert.strictEqual(await page.getAttribute('#divider', 'aria-valuenow'), String(percent), what + ': the divider says where it is');
  const { width, height, data, channels } = decode(await page.locator('#preview-frame').screenshot({ scale: 'css' }));
  const x = (width * percent) / 100;
  const first = Math.round(height * 0.65);
  const last = Math.round(height * 0.95);
  for (let column = 0; column < width; ++column) {
    if (Math.abs(column + 0.5 - x) < 4) continue;
    let flat = 0;
    for (let row = first; row < last; ++row) {
      const p = (row * width + column) * channels;
      if (data[p] === FLAT[0] && data[p + 1] === FLAT[1] && data[p + 2] === FLAT[2]) ++flat;
    }
    const original = flat === last - first;
    if (original !== column < x) {
      assert.fail(`${what}: column ${column} of ${width} shows the ${original ? 'original' : 'result'} (${flat} of `
        + `${last - first} pixels the original's); the divider is at ${x.toFixed(1)}`);
    }
  }
}

// The divider's centre on the screen.
async function dividerCentre() {
  const r = await page.locator('#divider').boundingBox();
  return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
}

// Touch through the browser's own input: a finger down, moved, lifted.
function fingers(context) {
  const session = context.newCDPSession(page);
  const send = async (type, points) => (await session).send('Input.dispatchTouchEvent', { type, touchPoints: points });
  return {
    down: (x, y) => send('touchStart', [{ x, y }]),
    move: (x, y) => send('touchMove', [{ x, y }]),
    up: () => send('touchEnd', []),
  };
}

// Screenshots to look at, beside the README's.
const shot = (name) => page.screenshot({ path: path.join(path.dirname(screenshot), name) });

test('on a phone (390 x 844, touch) the preview stays in view while the controls are used', async () => {
  const phone = await browser.newContext({ acceptDownloads: true, viewport: { width: 390, height: 844 },
    hasTouch: true, isMobile: true, deviceScaleFactor: 3 });
  await phone.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  const isolatedPage = page;
  page = await phone.newPage();
  try {
    const finger = fingers(phone);
    await page.goto(origin + '/');
    await page.waitForFunction(() => document.getElementById('parameters').value !== '');
    assert.deepStrictEqual((await layout()).hints, [], 'no hints for a mouse or a keyboard on a touch screen');
    // The empty preview, tapped, opens a picture.
    const photoFile = path.join(root, 'samples', 'coffee.png');  // 600 x 400
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.tap('#open-here')]);
    await chooser.setFiles(photoFile);
    await waitForResult();
    assert.strictEqual(await page.isHidden('#open-here'), true, 'gone once a picture is open');
    const at = await layout();
    assert.ok(at.scrollWidth <= 390, 'no sideways scrolling: ' + at.scrollWidth);
    assert.ok(at.stage.width >= 360, 'the preview takes the width: ' + at.stage.width);
    assert.ok(Math.abs(at.frame.width - at.stage.width) <= 1 && Math.abs(at.frame.height - at.stage.height) <= 1,
      `a landscape photo fills the preview, no bars: ${JSON.stringify([at.frame, at.stage])}`);
    assert.ok(Math.abs(at.frame.width / at.frame.height - 1.5) < 0.02, 'in its own proportions');
    assert.ok(at.panel.top >= at.view.bottom - 1, 'the controls are under the preview');
    assert.ok(at.status.scrollWidth <= at.status.clientWidth && at.status.right <= 390,
      'the status is not cut off: ' + JSON.stringify(at.status));
    assert.ok(at.download.bottom <= at.view.bottom && at.original.bottom <= at.view.bottom,
      'Download and Hold for original stay with the preview');
    const small = await page.evaluate(() => [...document.querySelectorAll('button, select, input:not([type=file]), label.button')]
      .filter((e) => e.checkVisibility())
      .map((e) => { const r = e.getBoundingClientRect(); return { what: e.id || e.textContent.trim(), width: r.width, height: r.height }; })
      .filter((t) => t.width < 44 || t.height < 44));
    assert.deepStrictEqual(small, [], 'touch targets of at least 44 x 44 px');
    await shot('page-phone.png');

    // The crack depth slider, dragged by a finger near the bottom of the screen.
    await page.evaluate(() => document.getElementById('crack-depth').scrollIntoView({ block: 'end' }));
    assert.ok(await page.evaluate(() => scrollY) > 0, 'the page scrolled to the slider');
    const slider = await page.locator('#crack-depth').boundingBox();
    const [min, max, from] = await page.$eval('#crack-depth', (s) => [s.min, s.max, s.value].map(Number));
    const thumb = (v) => slider.x + 8 + ((v - min) / (max - min)) * (slider.width - 16);
    const y = slider.y + slider.height / 2;
    assert.strictEqual(await page.evaluate(([x, y]) => document.elementFromPoint(x, y).id, [thumb(from), y]), 'crack-depth',
      'the slider is not under the preview');
    let least = 1;
    await finger.down(thumb(from), y);
    const end = slider.x + slider.width;  // the far end, whatever the thumb's width
    for (let step = 1; step <= 6; ++step) {
      await finger.move(thumb(from) + ((end - thumb(from)) * step) / 6, y);
      least = Math.min(least, await shareInView('#preview-frame'));
    }
    await finger.up();
    assert.ok(least >= 0.6, 'the preview in view while the slider moves: ' + least);
    assert.strictEqual(await page.inputValue('#crack-depth'), String(max), 'the finger moved the slider');
    await waitForResult();
    assert.strictEqual((await page.inputValue('#parameters')).split(' ')[2], String(max));
    await shot('page-phone-slider.png');

    // New cracks, tapped; the original, held by a finger.
    const seed = await page.inputValue('#seed');
    await page.evaluate(() => document.getElementById('new-cracks').scrollIntoView({ block: 'end' }));
    await page.tap('#new-cracks');
    assert.notStrictEqual(await page.inputValue('#seed'), seed);
    assert.ok(await shareInView('#preview-frame') >= 0.6, 'the preview in view after New cracks');
    await waitForResult();
    const hold = await page.locator('#original').boundingBox();
    await finger.down(hold.x + hold.width / 2, hold.y + hold.height / 2);
    assert.strictEqual(await page.isVisible('#original-label'), true, 'a label while the original shows');
    assert.ok(await shareInView('#preview-frame') >= 0.6 && await shareInView('#original-label') === 1,
      'the original and its label in view while held');
    await finger.up();
    assert.strictEqual(await page.isVisible('#original-label'), false);

    // A refused string: the reason beside the field, on the screen.
    await page.evaluate(() => document.getElementById('parameters').scrollIntoView({ block: 'end' }));
    await page.tap('#parameters');
    await page.fill('#parameters', '2 0,156 6 9 7');
    await page.press('#parameters', 'Enter');
    await page.waitForSelector('#parameters-note:not([hidden])');
    assert.match(await page.textContent('#parameters-note'), /use a decimal point/);
    assert.ok(await shareInView('#parameters-note') > 0.5, 'the reason is on the screen');
    assert.ok(await page.evaluate(() => scrollY) > at.view.bottom, 'scrolled further than the preview reached');
    assert.ok(await shareInView('#preview-frame') >= 0.6, 'and yet the preview is in view');
    await shot('page-phone-refused.png');
    await page.fill('#parameters', '2 0.156 6 9 7');
    await page.press('#parameters', 'Enter');
    await waitForResult();
    await assertPageEqualsTool(photoFile, 'phone');

    // Before and after, the divider dragged by a finger.
    await openImage(flatPng('flat-phone.png', 300, 200));
    await page.tap('#compare');
    assert.strictEqual(await page.getAttribute('#compare', 'aria-pressed'), 'true');
    await assertSplitAt(50, 'phone, at first');
    const frame = await page.locator('#preview-frame').boundingBox();
    const centre = await dividerCentre();
    await finger.down(centre.x, centre.y);
    for (const share of [0.4, 0.3, 0.25]) await finger.move(frame.x + frame.width * share, centre.y);
    await finger.up();
    await assertSplitAt(25, 'phone, dragged');
    assert.ok(await page.evaluate(() => document.getElementById('preview-box').classList.contains('fit')), 'a drag is not a zoom');
    assert.ok(await shareInView('#preview-frame') >= 0.99);
    await shot('page-phone-split.png');
  } finally {
    await page.close();
    page = isolatedPage;
    await phone.close();
  }
});

test('at 1280 x 800 with a photo open Download and Hold for original are on screen; the split follows the mouse and the keys', async () => {
  const desktop = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 800 } });
  const isolatedPage = page;
  page = await desktop.newPage();
  try {
    await page.goto(origin + '/');
    await page.waitForFunction(() => document.getElementById('parameters').value !== '');
    await openImage(photo);  // 12 megapixels, 3:2
    const at = await layout();
    assert.strictEqual(at.scrollY, 0);
    for (const name of ['download', 'original', 'compare']) {
      const r = at[name];
      assert.ok(r.top >= 0 && r.bottom <= 800 && r.left >= 0 && r.right <= 1280, `${name} on screen: ${JSON.stringify(r)}`);
    }
    assert.ok(await page.evaluate(() => document.documentElement.scrollHeight <= innerHeight), 'the page does not scroll');
    assert.ok(Math.abs(at.compare.top - at.original.top) < 2 && at.compare.left - at.original.right < 16,
      'Before / after beside Hold for original');
    assert.ok(Math.abs(at.frame.width - at.stage.width) <= 1, 'the landscape photo takes the preview\'s width');
    assert.ok(at.status.scrollWidth <= at.status.clientWidth, 'the status is not cut off');
    assert.deepStrictEqual(at.hints, ['open-hint', 'original-help'], 'the hints for a mouse and a keyboard where there are both');
    assert.strictEqual(await page.isHidden('#open-here'), true);
    await shot('page-desktop.png');

    await openImage(flatPng('flat-desktop.png', 450, 300));
    await page.click('#compare');
    await assertSplitAt(50, 'at first');
    // The mouse: the divider dragged to 30 %.
    const frame = await page.locator('#preview-frame').boundingBox();
    const centre = await dividerCentre();
    await page.mouse.move(centre.x, centre.y);
    await page.mouse.down();
    await page.mouse.move(frame.x + frame.width * 0.3, centre.y, { steps: 5 });
    await page.mouse.up();
    await assertSplitAt(30, 'dragged by the mouse');
    assert.ok(await page.evaluate(() => document.getElementById('preview-box').classList.contains('fit')), 'a drag is not a zoom');
    // The keys, on the focused divider.
    assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'divider');
    for (const [key, percent] of [['ArrowRight', 31], ['ArrowLeft', 30], ['ArrowLeft', 29], ['PageUp', 39], ['Shift+ArrowLeft', 29],
      ['Home', 0], ['End', 100]]) {
      await page.keyboard.press(key);
      await assertSplitAt(percent, key);
    }
    await shot('page-desktop-split.png');
    // 1:1, scrolled: the divider halves the part of the picture the box shows.
    await openImage(photo);
    for (const key of ['PageDown', 'PageDown', 'PageDown', 'PageDown', 'PageDown']) await page.press('#divider', key);
    const whole = await page.locator('#preview-frame').boundingBox();
    await page.mouse.click(whole.x + whole.width * 0.7, whole.y + whole.height * 0.6);
    assert.ok(await page.evaluate(() => document.getElementById('preview-box').classList.contains('actual')), '1:1');
    // The divider's line on the screen, less the middle of the box.
    const offMiddle = () => page.evaluate(() => {
      const divider = document.getElementById('divider');
      const seen = document.getElementById('preview-box').getBoundingClientRect();
      const line = divider.getBoundingClientRect().left + parseFloat(getComputedStyle(divider, '::before').left) + 1;
      return line - (seen.left + seen.width / 2);
    });
    assert.ok(Math.abs(await offMiddle()) < 2, 'the divider in the middle of what is seen: ' + await offMiddle());
    await page.evaluate(() => { document.getElementById('preview-box').scrollLeft += 300; });
    await page.waitForFunction(() => document.getElementById('preview-box').scrollLeft > 0);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.ok(Math.abs(await offMiddle()) < 2, 'and there it stays as the picture scrolls: ' + await offMiddle());
    // Off again: the result whole.
    await page.click('#compare');
    assert.strictEqual(await page.isHidden('#divider'), true);
    assert.strictEqual(await page.isHidden('#preview-original'), true);
  } finally {
    await page.close();
    page = isolatedPage;
    await desktop.close();
  }
});
