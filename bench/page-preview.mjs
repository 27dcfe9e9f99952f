#!/usr/bin/env node
// The page's first preview of a 12-megapixel PNG beside the command-line
// tool's whole run on the same picture written as PPM.
//
// Makes the photograph the browser tests use (samples/coffee.png resized to
// 4243 x 2828, written by libvips as PNG) and its PPM, serves build/web
// cross-origin isolated as the tests do (so the page renders on the threaded
// module), and then, --runs times in turn:
//   page   the file chosen in the open tab, until the rendered result is
//          drawn on the preview canvas, at the page's default settings (crack
//          scale auto); the page's own marks, where it has them, split the
//          time into its steps
//   tool   `crazel` running the command line the page shows, on the PPM,
//          writing PPM (the whole process)
// A fresh tab's first preview (the modules and their threads start with it)
// is timed once per run too. --site takes another build of the page, and
// --compare a second one, timed in turn with the first in the same runs.
// Prints each step's median, the medians of both, the median of the paired
// ratios, and the load average before and after.
//
// Usage: node bench/page-preview.mjs [--runs N] [--site DIR] [--compare DIR] [--crazel PATH] [--work DIR]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');
const requireWeb = createRequire(path.join(root, 'web', 'package.json'));
const { chromium } = requireWeb('playwright-core');
const { serve } = await import(pathToFileURL(path.join(root, 'web', 'tools', 'serve.mjs')).href);

const GOAL = 1.2;  // the first preview over the tool's run on PPM

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}
const runs = Number(option('--runs', '7'));
const sites = [path.resolve(option('--site', path.join(root, 'build', 'web')))];
if (option('--compare', null)) sites.push(path.resolve(option('--compare', null)));
const tool = path.resolve(option('--crazel', path.join(root, 'build', 'native', 'bin', 'crazel')));
const work = option('--work', null) || fs.mkdtempSync(path.join(os.tmpdir(), 'crazel-page-preview-'));
fs.mkdirSync(work, { recursive: true });
for (const [what, file] of [...sites.map((dir) => ['the page', path.join(dir, 'index.html')]), ['crazel', tool]]) {
  if (!fs.existsSync(file)) {
    console.error(`bench/page-preview: ${what} is not built (${file})`);
    process.exit(2);
  }
}

const png = path.join(work, 'photo.png');
const ppm = path.join(work, 'photo.ppm');
if (!fs.existsSync(png)) execFileSync('vips', ['resize', path.join(root, 'samples', 'coffee.png'), png, '7.0711']);
if (!fs.existsSync(ppm)) execFileSync('vips', ['copy', png, ppm]);

// The page's marks, in the order they come (app.js, open-image.js; the
// workers' come with their messages).
const STEPS = [
  ['chosen', 'the file chosen'],
  ['header-read', 'decoding worker: file read, header read'],
  ['pixels-decoded', 'decoding worker: pixels decoded and copied out of its module'],
  ['decoded', 'page: the pixels arrived'],
  ['frames-loaded', 'render worker: the pixels in its frames'],
  ['render-started', 'render worker: the render started'],
  ['loaded', 'page: the pixels back'],
  ['original-drawn', 'page: the original drawn'],
  ['render-ended', 'render worker: the render ended'],
  ['result-copied', 'render worker: the result copied out of its module'],
  ['rendered', 'page: the result arrived'],
  ['result-drawn', 'page: the result drawn (the first preview)'],
];

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const load = () => os.loadavg().map((v) => v.toFixed(1)).join(' ');

const finishedRenders = (page) => page.evaluate(() => Number(document.body.dataset.renders || 0));

// The bench's own clock of a first preview, on any version of the page: the
// choice (the file input's change, seen before the page's own listener) to
// the end of the task that drew a result (the page counts its renders in
// body's data-renders after drawing).
function watchFirstPreviews() {
  self.benchPreview = { chosen: null, drawn: null };
  document.addEventListener('change', (event) => {
    if (event.target.id === 'file') self.benchPreview = { chosen: performance.now(), drawn: null };
  }, true);
  addEventListener('DOMContentLoaded', () => new MutationObserver(() => {
    if (self.benchPreview.chosen !== null && self.benchPreview.drawn === null) self.benchPreview.drawn = performance.now();
  }).observe(document.body, { attributes: true, attributeFilter: ['data-renders'] }));
}

// One first preview in `page`: milliseconds from the choice to the preview,
// and to each of the page's marks.
async function firstPreview(page) {
  const before = await finishedRenders(page);
  await page.setInputFiles('#file', png);
  await page.waitForFunction((count) => document.body.dataset.state === 'ready'
    && Number(document.body.dataset.renders || 0) > count, before, { timeout: 120000, polling: 5 });
  return page.evaluate(() => {
    const marks = Object.fromEntries(performance.getEntriesByType('mark').map((m) => [m.name, m.startTime]));
    const at = {};
    for (const [name, time] of Object.entries(marks)) at[name] = time - marks.chosen;
    const preview = self.benchPreview.drawn - self.benchPreview.chosen;
    return { preview, at, command: document.getElementById('command').value, threads: Number(document.body.dataset.renderThreads),
      renderMs: Number(document.body.dataset.renderMilliseconds), scale: document.body.dataset.renderedScale };
  });
}

// The tool's whole run of the page's command line on the PPM, in milliseconds.
function toolArguments(command) {
  const words = command.match(/"[^"]*"|\S+/g).map((w) => w.replace(/^"|"$/g, ''));
  const args = words.slice(1, -2);  // crazel ... IN OUT
  return [...args, ppm, path.join(work, 'out.ppm')];
}
function toolRun(args) {
  const started = process.hrtime.bigint();
  const result = spawnSync(tool, args, { stdio: 'ignore' });
  if (result.status !== 0) throw new Error('crazel failed: ' + args.join(' '));
  return Number(process.hrtime.bigint() - started) / 1e6;
}

const browser = await chromium.launch({
  executablePath: process.env.CRAZEL_CHROMIUM || '/usr/bin/chromium',
  args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
    '--disable-gpu'],
});
const openPage = async (context, origin) => {
  const page = await context.newPage();
  await page.addInitScript(watchFirstPreviews);
  page.on('pageerror', (error) => console.log('page error: ' + error.message));
  await page.goto(origin + '/');
  if (!await page.evaluate(() => self.crossOriginIsolated)) throw new Error('the page is not cross-origin isolated');
  await page.waitForFunction(() => document.getElementById('parameters').value !== '');
  return page;
};

// Each build of the page in a tab of its own, served on a port of its own.
const loadBefore = load();
const builds = [];
for (const dir of sites) {
  const server = await serve(dir, 0);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const context = await browser.newContext({ viewport: { width: 1280, height: 760 } });
  const page = await openPage(context, origin);
  const warm = await firstPreview(page);  // caches warm, the module's threads started
  builds.push({ dir, server, origin, context, page, warm, runs: [], fresh: [] });
}
const args = toolArguments(builds[0].warm.command);
toolRun(args);
const toolRuns = [];
for (let i = 0; i < runs; ++i) {
  for (const build of builds) build.runs.push(await firstPreview(build.page));
  toolRuns.push(toolRun(args));
  for (const build of builds) {
    const fresh = await openPage(build.context, build.origin);
    build.fresh.push((await firstPreview(fresh)).preview);
    await fresh.close();
  }
}
await browser.close();
for (const build of builds) build.server.close();
const loadAfter = load();

const range = (values) => `${median(values).toFixed(0)} ms (${Math.min(...values).toFixed(0)} to ${Math.max(...values).toFixed(0)})`;
console.log(`page-preview: ${png} (4243 x 2828 RGB PNG), ${runs} runs, ${os.cpus().length} processors,`
  + ` load average ${loadBefore} before, ${loadAfter} after`);
console.log(`tool on PPM: ${range(toolRuns)}: crazel ${args.join(' ')}`);
for (const build of builds) {
  console.log(`page ${build.dir}: crack scale ${build.warm.scale}, ${build.warm.threads} threads`);
  const stepsSeen = STEPS.filter(([name]) => build.runs.some((r) => r.at[name] !== undefined));
  if (stepsSeen.length) console.log('  the steps, median ms after the choice:');
  for (const [name, what] of stepsSeen) {
    const times = build.runs.map((r) => r.at[name]).filter((t) => t !== undefined);
    console.log(`    ${median(times).toFixed(0).padStart(5)}  ${name}: ${what}`);
  }
  console.log(`  render in the worker: ${median(build.runs.map((r) => r.renderMs)).toFixed(0)} ms (median)`);
  const previews = build.runs.map((r) => r.preview);
  const ratio = median(previews.map((p, i) => p / toolRuns[i]));
  console.log(`  first preview, open tab: ${range(previews)}; fresh tab: ${range(build.fresh)}`);
  console.log(`  first preview / tool: ${ratio.toFixed(2)} x (paired median), goal ${GOAL} x: ${ratio <= GOAL ? 'met' : 'not met'}`);
}
