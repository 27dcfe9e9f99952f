// What the page's memory comes to at its peak for one image: a fresh browser
// opens the page, then the file; the effect renders, renders again after a
// change, and the result is downloaded. Prints the browser's processes' peak
// resident memory above what they held with the page open and no image, per
// pixel of the image: the figures memory.js budgets with.
//   node web/tools/memory.mjs SITE_DIR FILE...
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { serve } from './serve.mjs';

const [siteDir, ...files] = process.argv.slice(2);
if (!siteDir || !files.length) {
  console.error('usage: memory.mjs SITE_DIR FILE...');
  process.exit(2);
}

// The browser's processes by kind (browser, renderer, gpu-process, ...): the
// descendants of this process that run chromium.
function processes() {
  const found = [];
  const visit = (pid) => {
    let children = '';
    try {
      children = fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8');
    } catch (error) {
      return;
    }
    for (const child of children.split(' ').filter(Boolean).map(Number)) {
      const commandLine = fs.readFileSync(`/proc/${child}/cmdline`, 'utf8');
      if (/chrom/.test(commandLine)) found.push({ pid: child, kind: (/--type=([a-z-]+)/.exec(commandLine) || [null, 'browser'])[1] });
      visit(child);
    }
  };
  visit(process.pid);
  return found;
}

function statusField(pid, field) {
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    return 1024 * Number((new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(status) || [0, 0])[1]);
  } catch (error) {
    return 0;
  }
}

async function measure(origin, file) {
  const browser = await chromium.launch({
    executablePath: process.env.CRAZEL_CHROMIUM || '/usr/bin/chromium',
    args: ['--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-gpu'],
  });
  try {
    const context = await browser.newContext({ acceptDownloads: true });
    const page = await context.newPage();
    await page.goto(origin + '/');
    await page.waitForFunction(() => document.getElementById('parameters').value !== '');
    const all = processes();
    const before = new Map(all.map((p) => [p.pid, statusField(p.pid, 'VmRSS')]));
    const started = Date.now();
    await page.setInputFiles('#file', file);
    const rendered = (count) => page.waitForFunction((n) => document.body.dataset.state === 'ready'
      && Number(document.body.dataset.renders || 0) >= n || !document.getElementById('message').hidden, count,
    { timeout: 600000 });
    await rendered(1);
    const opened = Date.now() - started;
    const message = await page.evaluate(() => document.getElementById('message').textContent);
    if (message) return { file, message };
    const steps = process.env.CRAZEL_MEMORY_STEPS || 'render,download';
    if (steps.includes('render')) {
      await page.focus('#crack-depth');
      await page.keyboard.press('Home');
      await rendered(2);
    }
    if (steps.includes('download')) {
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
      await download.path();
    }
    const size = await page.evaluate(() => [document.getElementById('preview').width, document.getElementById('preview').height]);
    const byKind = {};
    for (const p of processes()) {
      const grown = statusField(p.pid, 'VmHWM') - (before.get(p.pid) || 0);
      byKind[p.kind] = (byKind[p.kind] || 0) + Math.max(grown, 0);
    }
    return { file, size, opened, byKind };
  } finally {
    await browser.close();
  }
}

const server = await serve(siteDir, 0);
const origin = `http://127.0.0.1:${server.address().port}`;
try {
  for (const file of files) {
    const result = await measure(origin, path.resolve(file));
    if (result.message) {
      console.log(`${path.basename(file)}: ${result.message}`);
      continue;
    }
    const pixels = result.size[0] * result.size[1];
    const total = Object.values(result.byKind).reduce((a, b) => a + b, 0);
    const kinds = Object.entries(result.byKind).map(([kind, bytes]) => `${kind} ${(bytes / pixels).toFixed(1)}`).join(', ');
    console.log(`${path.basename(file)}: ${result.size.join(' x ')}, first preview ${result.opened} ms;`
      + ` peak above the empty page ${(total / 2 ** 20).toFixed(0)} MB = ${(total / pixels).toFixed(1)} bytes a pixel`
      + ` (${kinds}; ${os.cpus().length} processors)`);
  }
} finally {
  server.close();
}
