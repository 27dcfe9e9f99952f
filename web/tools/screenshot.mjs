// The page's picture for the README, taken from the real page: serves the
// built site, opens it in headless Chromium at 1280 x 800, opens an image
// through the file input and saves a screenshot once its result shows.
//   node web/tools/screenshot.mjs SITE IMAGE OUT.png
// CRAZEL_CHROMIUM names the browser (default: chromium on the PATH).
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';
import { serve } from './serve.mjs';

const [site, image, out] = process.argv.slice(2);
if (!site || !image || !out) {
  console.error('usage: node web/tools/screenshot.mjs SITE IMAGE OUT.png');
  process.exit(2);
}

function findChromium() {
  if (process.env.CRAZEL_CHROMIUM) return process.env.CRAZEL_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not this name
    }
  }
  throw new Error('no chromium on the PATH: set CRAZEL_CHROMIUM');
}

const server = await serve(site, 0);
const browser = await chromium.launch({
  executablePath: findChromium(),
  args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
    '--disable-gpu'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on('pageerror', (error) => console.error('page error: ' + error.message));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.setInputFiles('input[type=file]', image);
  // The page marks a finished render on its body, as its browser tests read it.
  await page.waitForFunction(() => document.body.dataset.state === 'ready'
    && Number(document.body.dataset.renders || 0) > 0, null, { timeout: 120000 });
  await page.screenshot({ path: out });
} finally {
  await browser.close();
  server.close();
}
