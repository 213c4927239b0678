// What loading the page costs a phone: bytes transferred (the server's gzip
// copies) and the time from navigation to the first drawn frame, in
// headless Chromium (SwiftShader) as a 390×844 phone at device scale 2.
//   node page_bench.js PAGE_DIR PLAYWRIGHT_CORE_DIR [LOADS]
'use strict';
const { spawn } = require('child_process');
const path = require('path');

const [pageDir, playwrightDir, loadsArg] = process.argv.slice(2);
const { chromium } = require(playwrightDir);
const loads = +(loadsArg || 7);

function serve() {
  return new Promise((resolve, reject) => {
    const p = spawn('python3', [path.join(__dirname, '../../src/platform/web/serve.py'), pageDir, '0'],
                    { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    p.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) resolve({ proc: p, url: m[0] });
    });
    p.on('exit', (c) => reject(new Error('server exited ' + c)));
  });
}

(async () => {
  const server = await serve();
  const browser = await chromium.launch({
    executablePath: process.env.FLOORLESS_CHROMIUM || '/usr/bin/chromium', headless: true,
    args: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-sandbox', '--mute-audio'] });
  const times = [];
  let bytes = 0;
  try {
    for (let i = 0; i < loads; i++) {
      const ctx = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2,
                                             hasTouch: true, isMobile: true });
      const page = await ctx.newPage();
      let sum = 0;
      page.on('response', async (r) => {
        const n = +(r.headers()['content-length'] || 0);
        sum += n;
      });
      await page.goto(server.url);
      await page.waitForFunction(() => window.floorless.firstFrameMs !== null, null, { timeout: 120000 });
      times.push(await page.evaluate(() => window.floorless.firstFrameMs));
      bytes = sum;
      await ctx.close();
    }
  } finally {
    await browser.close();
    server.proc.kill();
  }
  times.sort((a, b) => a - b);
  console.log('transferred (gzip)            ' + (bytes / 1024).toFixed(0) + ' KiB');
  console.log('navigation to first frame     median ' + times[times.length >> 1].toFixed(0) + ' ms, range ' +
              times[0].toFixed(0) + '-' + times[times.length - 1].toFixed(0) + ' ms over ' + loads + ' loads');
})();
