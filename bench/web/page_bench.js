// What the page costs a phone, in headless Chromium (SwiftShader) as a
// 390×844 phone at device scale 3 with touch:
//  - bytes transferred on a first visit (the server's gzip copies);
//  - navigation to the first drawn frame: unthrottled, then with 4× CPU
//    slowdown and a Fast 3G network, on a first and on a repeat visit;
//  - the main thread's work per animation frame (the page's own frame
//    callback: game, drawing calls, no GPU process time) during an
//    autopilot match at 4× CPU, median and 95th percentile.
//   node page_bench.js PAGE_DIR PLAYWRIGHT_CORE_DIR [LOADS]
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { serve, launch, phone } = require('../../tests/web/page_server');

const [pageDir, playwrightDir, loadsArg] = process.argv.slice(2);
const { chromium } = require(playwrightDir);
const loads = +(loadsArg || 5);
const phone3 = { ...phone, deviceScaleFactor: 3 };
// DevTools' "Fast 3G".
const fast3g = { offline: false, latency: 562.5, downloadThroughput: 180 * 1024, uploadThroughput: 84 * 1024 };

const median = (a) => a.slice().sort((x, y) => x - y)[a.length >> 1];
const pct = (a, p) => { const s = a.slice().sort((x, y) => x - y); return s[Math.min(s.length - 1, Math.floor(s.length * p))]; };

// Times each animation-frame callback of the page.
function timeFrames() {
  const raf = window.requestAnimationFrame.bind(window);
  window.__frameMs = [];
  window.requestAnimationFrame = (cb) => raf((t) => {
    const s = performance.now();
    cb(t);
    window.__frameMs.push(performance.now() - s);
  });
}

async function firstFrame(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => window.floorless.firstFrameMs !== null || window.floorless.failed, null,
                             { timeout: 300000 });
  return page.evaluate(() => window.floorless.firstFrameMs);
}

async function throttle(ctx, page, network) {
  const cdp = await ctx.newCDPSession(page);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
  if (network) {
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', network);
  }
  return cdp;
}

(async () => {
  const server = await serve(pageDir);
  const browser = await launch(chromium);
  const out = [];
  try {
    // Transfer and unthrottled first frames, each load a fresh profile.
    let bytes = 0;
    const plain = [];
    for (let i = 0; i < loads; i++) {
      const ctx = await browser.newContext(phone3);
      const page = await ctx.newPage();
      let sum = 0;
      page.on('response', (r) => { if (!r.fromServiceWorker()) sum += +(r.headers()['content-length'] || 0); });
      plain.push(await firstFrame(page, server.url));
      bytes = sum;
      await ctx.close();
    }
    out.push('transferred (gzip), first visit   ' + (bytes / 1024).toFixed(0) + ' KiB');
    out.push('first frame, unthrottled          median ' + median(plain).toFixed(0) + ' ms');

    // 4× CPU and Fast 3G: a first visit, then a repeat visit in the same profile.
    const cold = [], warm = [];
    for (let i = 0; i < Math.min(loads, 3); i++) {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'floorless-bench-'));
      const ctx = await chromium.launchPersistentContext(dir, {
        ...phone3, executablePath: process.env.FLOORLESS_CHROMIUM || '/usr/bin/chromium', headless: true,
        args: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-sandbox', '--mute-audio'],
      });
      let page = ctx.pages()[0] || await ctx.newPage();
      await throttle(ctx, page, fast3g);
      cold.push(await firstFrame(page, server.url));
      // Let the service worker (where there is one) finish caching.
      await page.evaluate(() => navigator.serviceWorker && navigator.serviceWorker.ready &&
                          Promise.race([navigator.serviceWorker.ready, new Promise((r) => setTimeout(r, 20000))]));
      await page.waitForTimeout(2000);
      await page.close();
      page = await ctx.newPage();
      await throttle(ctx, page, fast3g);
      warm.push(await firstFrame(page, server.url));
      await ctx.close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
    out.push('first frame, 4x CPU + Fast 3G     first visit median ' + median(cold).toFixed(0) + ' ms (' +
             cold.map((t) => t.toFixed(0)).join(', ') + ')');
    out.push('                                  repeat visit median ' + median(warm).toFixed(0) + ' ms (' +
             warm.map((t) => t.toFixed(0)).join(', ') + ')');

    // Main-thread work per frame in a match at 4× CPU.
    const ctx = await browser.newContext(phone3);
    const page = await ctx.newPage();
    await page.addInitScript(timeFrames);
    await page.goto(server.url + '?autopilot=1&matches=1&trace=1');
    await page.waitForFunction(() => window.floorless.firstFrameMs !== null, null, { timeout: 120000 });
    await page.waitForFunction(() => {
      try { return /"text":"GO!"/.test(window.floorless.readFile('/trace.jsonl')); } catch (e) { return false; }
    }, null, { timeout: 300000, polling: 200 });
    await throttle(ctx, page, null);
    await page.evaluate(() => { window.__frameMs = []; });
    await page.waitForFunction(() => window.__frameMs.length >= 300 || window.floorless.runOver, null,
                               { timeout: 600000, polling: 500 });
    const ms = await page.evaluate(() => window.__frameMs);
    const size = await page.evaluate(() => { const c = document.getElementById('canvas'); return c.width + 'x' + c.height; });
    await ctx.close();
    out.push('main thread per frame, 4x CPU     median ' + median(ms).toFixed(2) + ' ms, 95th percentile ' +
             pct(ms, 0.95).toFixed(2) + ' ms, over 16.7 ms ' + (100 * ms.filter((t) => t > 16.7).length / ms.length).toFixed(1) +
             '% (' + ms.length + ' frames, canvas ' + size + ')');
  } finally {
    await browser.close();
    server.proc.kill();
  }
  console.log(out.join('\n'));
})();
