// The page server (src/platform/web/serve.py) serves the page and nothing
// else, and says a bad start in one line. Run by `scripts/web test` before
// the browser test; it needs only node and python3. Every server here
// listens on 127.0.0.1 and is stopped at the end.
'use strict';
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const net = require('net');
const os = require('os');
const path = require('path');
const zlib = require('zlib');

const serveScript = path.join(__dirname, '../../src/platform/web/serve.py');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'floorless-serve-'));
const results = [];
function check(ok, what) {
  results.push(!!ok);
  console.log((ok ? 'ok    ' : 'FAIL  ') + what);
}

// A built page in miniature, beside files that must never be served: one
// outside the folder reached through a listed symlink, one in the folder
// but not listed, one in a subfolder, and a symlinked folder.
const page = path.join(tmp, 'page'), outside = path.join(tmp, 'outside');
fs.mkdirSync(page);
fs.mkdirSync(outside);
fs.mkdirSync(path.join(page, 'cmake'));
fs.writeFileSync(path.join(outside, 'secret.js'), 'secret');
fs.writeFileSync(path.join(page, 'index.html'), '<!doctype html>page');
fs.writeFileSync(path.join(page, 'index.html.gz'), zlib.gzipSync('<!doctype html>page'));
fs.writeFileSync(path.join(page, 'index.html.br'), zlib.brotliCompressSync('<!doctype html>page'));
fs.writeFileSync(path.join(page, 'floorless.0123456789.wasm'), 'wasm');
fs.writeFileSync(path.join(page, 'unlisted.js'), 'not in the list');
fs.writeFileSync(path.join(page, 'cmake', 'floorless.js'), 'build tree');
fs.symlinkSync(path.join(outside, 'secret.js'), path.join(page, 'linked.js'));
fs.symlinkSync(outside, path.join(page, 'out'));
fs.writeFileSync(path.join(page, 'page-files.txt'),
                 ['index.html', 'floorless.0123456789.wasm', 'linked.js', 'out/secret.js', '../outside/secret.js',
                  'cmake/floorless.js', 'gone.js'].join('\n') + '\n');

function get(port, url, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: url, headers, timeout: 10000 }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('timeout', () => req.destroy(new Error('timed out')));
    req.on('error', reject);
    req.end();
  });
}

function start(args) {
  return new Promise((resolve, reject) => {
    const p = spawn('python3', [serveScript, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    p.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) resolve({ proc: p, port: +m[1] });
    });
    p.on('exit', (c) => reject(new Error('server exited ' + c)));
  });
}

// A start that must fail: exit status and one line on stderr, no traceback.
function refused(args, status, what) {
  const r = spawnSync('python3', [serveScript, ...args], { encoding: 'utf8', timeout: 20000 });
  const lines = r.stderr.trim().split('\n');
  check(r.status === status && lines.length === 1 && lines[0].length > 0 && !/Traceback/.test(r.stderr),
        what + ' (exit ' + r.status + ': ' + lines[0] + ')');
}

(async () => {
  const server = await start([page, '0']);
  try {
    const p = server.port;
    const index = await get(p, '/?seed=3');
    check(index.status === 200 && index.body.toString() === '<!doctype html>page' &&
          index.headers['cache-control'] === 'no-cache', 'the page itself, revalidated on every load');
    check(index.headers.link === '<floorless.0123456789.wasm>; rel=preload; as=fetch; crossorigin',
          'the page\'s headers preload its listed pieces, and only those (' + index.headers.link + ')');
    const gz = await get(p, '/index.html', { 'Accept-Encoding': 'gzip' });
    check(gz.headers['content-encoding'] === 'gzip' && zlib.gunzipSync(gz.body).toString() === '<!doctype html>page',
          'its .gz copy where the browser takes gzip');
    const br = await get(p, '/index.html', { 'Accept-Encoding': 'gzip, deflate, br, zstd' });
    check(br.headers['content-encoding'] === 'br' && zlib.brotliDecompressSync(br.body).toString() === '<!doctype html>page' &&
          br.headers.etag !== gz.headers.etag, 'its .br copy, before the .gz, where the browser takes brotli (its own tag)');
    const notBr = await get(p, '/index.html', { 'Accept-Encoding': 'gzip;q=1, xbr, br;q=0' });
    check(notBr.headers['content-encoding'] === 'gzip', 'no brotli for a browser that does not list it');
    const wasm = await get(p, '/floorless.0123456789.wasm');
    check(wasm.status === 200 && wasm.headers['content-type'] === 'application/wasm' &&
          /immutable/.test(wasm.headers['cache-control']), 'a file named by its content hash, kept for long');
    const again = await get(p, '/floorless.0123456789.wasm', { 'If-None-Match': wasm.headers.etag });
    check(again.status === 304 && again.body.length === 0, 'an unchanged file is answered 304');

    const never = ['/linked.js', '/out/secret.js', '/../outside/secret.js', '/%2e%2e/outside/secret.js',
                   '/unlisted.js', '/cmake/floorless.js', '/page-files.txt', '/index.html.gz', '/index.html.br', '/gone.js',
                   '//etc/passwd', '/index.html/'];
    const got = [];
    for (const u of never) got.push((await get(p, u)).status);
    check(got.every((s) => s === 404), 'symlinks out, unlisted files, subfolders and the list itself: 404 (' +
          never.map((u, i) => u + ' ' + got[i]).join(', ') + ')');
  } finally {
    server.proc.kill();
  }

  // Nobody can hold the server up: with room for 4 connections and a second
  // for a request's head, 4 half-sent requests are closed by the server, a
  // fifth connection meanwhile is answered 503 at once, a request sent a
  // byte at a time is cut off, and the page is served again afterwards.
  // Every wait below ends on an event; the caps only stop a hung server.
  const limited = await start([page, '--timeout', '1', '--connections', '4', '0']);
  try {
    const p = limited.port;
    const connect = () => new Promise((resolve, reject) => {
      const sock = net.connect(p, '127.0.0.1', () => resolve(sock));
      sock.on('error', reject);
    });
    const closed = (sock, capMs) => new Promise((resolve) => {
      let data = '';
      sock.on('data', (d) => { data += d; });
      const cap = setTimeout(() => { sock.destroy(); resolve({ byServer: false, data }); }, capMs);
      sock.on('close', () => { clearTimeout(cap); resolve({ byServer: true, data }); });
    });
    const held = [];
    for (let i = 0; i < 4; ++i) {
      const sock = await connect();
      sock.write('GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n');
      held.push(closed(sock, 30000));
    }
    const fifth = await connect();
    const fifthEnd = closed(fifth, 30000);
    fifth.write('GET /index.html HTTP/1.0\r\n\r\n');
    const refusedWhileFull = await fifthEnd;
    check(refusedWhileFull.byServer && /^HTTP\/1\.0 503 /.test(refusedWhileFull.data),
          'a connection past the limit is answered 503 and closed (' + refusedWhileFull.data.split('\r\n')[0] + ')');
    const ends = await Promise.all(held);
    check(ends.every((e) => e.byServer && e.data === ''), 'half-sent requests are closed by the server, unanswered');
    const slow = await connect();
    const slowEnd = closed(slow, 60000);
    let sent = 0;
    const drip = setInterval(() => {
      if (slow.destroyed || sent >= 200) return clearInterval(drip);
      slow.write(sent++ === 0 ? 'GET /index.html HTTP/1.0\r\nX-Slow: ' : 'a');
    }, 100);
    const slowResult = await slowEnd;
    clearInterval(drip);
    check(slowResult.byServer && slowResult.data === '' && sent < 200,
          'a request sent a byte at a time is cut off before it is whole (' + sent + ' bytes sent)');
    const after = await get(p, '/');
    check(after.status === 200, 'the page is served again once they are gone');
  } finally {
    limited.proc.kill();
  }
  for (const bad of [['--timeout', '0'], ['--connections', 'x'], ['--timeout', '1', '--timeout', '2'], ['--lan', '--lan']])
    refused([page, ...bad], 2, 'bad limits ' + bad.join(' '));

  for (const lan of [[], ['--lan']]) {
    const which = lan.length ? ' with --lan' : '';
    for (const port of ['abc', '70000', '-1', '8080x', ' 80']) refused([page, ...lan, port], 2, 'bad port "' + port + '"' + which);
  }
  refused([path.join(tmp, 'outside')], 2, 'a folder that is not a built page');
  refused([path.join(tmp, 'nowhere')], 2, 'a folder that is not there');
  // A port already taken (on 127.0.0.1 only).
  const taken = net.createServer().listen(0, '127.0.0.1');
  await new Promise((r) => taken.once('listening', r));
  refused([page, String(taken.address().port)], 1, 'a port already in use');
  taken.close();

  fs.rmSync(tmp, { recursive: true, force: true });
  const failed = results.filter((r) => !r).length;
  console.log('server: ' + (results.length - failed) + ' passed, ' + failed + ' failed');
  process.exit(failed ? 1 : 0);
})().catch((e) => {
  console.log('FAIL  ' + e.message);
  process.exit(1);
});
