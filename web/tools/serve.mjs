// A static server for the page on 127.0.0.1. It sends the headers that make
// the page cross-origin isolated (so the worker can be told to stop a render
// through shared memory, and the module can run on threads) and the
// WebAssembly type.
//   node web/tools/serve.mjs SITE_DIR [PORT]   (port 0 or none: any free one)
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm', '.png': 'image/png', '.json': 'application/json',
};

// `isolated: false` leaves out the isolation headers, to try the page as a
// server without them gives it (one thread, renders run to their end).
export function serve(siteDir, port = 0, { isolated = true } = {}) {
  const root = path.resolve(siteDir);
  const server = http.createServer((request, response) => {
    let file = null;
    try {
      file = path.join(root, decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname));
    } catch (error) {
      file = null;  // a malformed address
    }
    if (file && !file.startsWith(root + path.sep) && file !== root) file = null;  // nothing outside the folder
    if (file && fs.existsSync(file) && fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
    const headers = {
      ...(isolated ? { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' } : {}),
      'Cross-Origin-Resource-Policy': 'same-origin',
      'X-Content-Type-Options': 'nosniff',
      // The page's own policy, also for its workers, which a meta tag does not reach.
      'Content-Security-Policy': "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; "
        + "connect-src 'self'; style-src 'self'; img-src 'self' blob:; base-uri 'none'; form-action 'none'",
      'Cache-Control': 'no-cache',
    };
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { ...headers, 'Content-Type': 'text/plain', Allow: 'GET, HEAD' });
      response.end('method not allowed\n');
      return;
    }
    if (!file || !fs.existsSync(file)) {
      response.writeHead(404, { ...headers, 'Content-Type': 'text/plain' });
      response.end('not found\n');
      return;
    }
    const type = TYPES[path.extname(file)] || 'application/octet-stream';
    response.writeHead(200, { ...headers, 'Content-Type': type, 'Content-Length': fs.statSync(file).size });
    if (request.method === 'HEAD') response.end();
    else fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(new URL(import.meta.url).pathname)) {
  const [siteDir, port] = process.argv.slice(2);
  const server = await serve(siteDir || '.', Number(port || 0));
  console.log(`web: serving ${siteDir} at http://127.0.0.1:${server.address().port}/ (Ctrl-C stops)`);
}
