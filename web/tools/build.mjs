// Makes the page's folder: the HTML and style, the page's script, the
// decoding worker bundled with its decoders, the saving worker with its PNG
// encoder (from node_modules, pinned by package-lock.json), the render worker,
// the module in its two builds (crazel.js and .wasm on one thread;
// crazel-threads.js, .wasm and .worker.js with threads) and the panel's arrow
// pictures, drawn from the module's own resources/art.
//   node web/tools/build.mjs MODULE_DIR THREADED_MODULE_DIR OUTPUT_DIR
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import { encode } from 'fast-png';
import { artPictures } from './art.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.join(here, '..');
const [moduleDir, threadedModuleDir, outputDir] = process.argv.slice(2);
if (!moduleDir || !threadedModuleDir || !outputDir) {
  console.error('usage: build.mjs MODULE_DIR THREADED_MODULE_DIR OUTPUT_DIR');
  process.exit(2);
}

fs.rmSync(outputDir, { recursive: true, force: true });
fs.mkdirSync(path.join(outputDir, 'art'), { recursive: true });
for (const name of ['index.html', 'style.css']) fs.copyFileSync(path.join(web, 'src', name), path.join(outputDir, name));
for (const name of ['worker.js', 'crazel-api.js']) fs.copyFileSync(path.join(web, 'src', name), path.join(outputDir, name));
for (const name of ['crazel.js', 'crazel.wasm']) fs.copyFileSync(path.join(moduleDir, name), path.join(outputDir, name));
for (const name of ['crazel-threads.js', 'crazel-threads.wasm', 'crazel-threads.worker.js']) {
  fs.copyFileSync(path.join(threadedModuleDir, name), path.join(outputDir, name));
}

// The page's script and the decoding and saving workers', each with what it imports.
for (const name of ['app.js', 'decoder.js', 'saver.js']) {
  await esbuild.build({
    entryPoints: [path.join(web, 'src', name)],
    bundle: true,
    format: 'iife',
    target: 'es2020',
    outfile: path.join(outputDir, name),
    logLevel: 'warning',
  });
}

for (const picture of artPictures(path.join(web, '..', 'resources', 'art'))) {
  const png = encode({ width: picture.size, height: picture.size, data: picture.rgba, channels: 4, depth: 8 });
  fs.writeFileSync(path.join(outputDir, 'art', picture.name + '.png'), png);
  if (picture.name === 'bulb_201') fs.writeFileSync(path.join(outputDir, 'favicon.png'), png);  // the panel's light
}
console.log('web: page written to ' + outputDir);
