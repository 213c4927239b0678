// Where a phone's first frame goes: loads the page in headless Chromium as a
// 390×844 phone at device scale 3 with 4× CPU slowdown and a Fast 3G network,
// a first visit and then a repeat visit in the same profile, and prints each
// request (start, first byte, last byte, bytes on the wire, where it came
// from) and the page's own marks (performance.mark 'fl-...'), in ms from the
// navigation's start.
//   node page_timeline.js PAGE_DIR PLAYWRIGHT_CORE_DIR [RUNS]
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { serve, launchPersistent, phone } = require('../../tests/web/page_server');

const [pageDir, playwrightDir, runsArg] = process.argv.slice(2);
const { chromium } = require(playwrightDir);
const runs = +(runsArg || 1);
const phone3 = { ...phone, deviceScaleFactor: 3 };
// DevTools' "Fast 3G".
const fast3g = { offline: false, latency: 562.5, downloadThroughput: 180 * 1024, uploadThroughput: 84 * 1024 };

async function throttle(ctx, page) {
  const cdp = await ctx.newCDPSession(page);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', fast3g);
  return cdp;
}

// The page's requests and marks once its first frame is drawn.
async function visit(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => window.floorless.firstFrameMs !== null || window.floorless.failed, null,
                             { timeout: 300000 });
  await page.waitForTimeout(500);
  return page.evaluate(() => {
    const rows = [];
    for (const e of performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'))) {
      rows.push({ name: e.name.replace(/^.*\//, '') || 'index.html', start: e.startTime, firstByte: e.responseStart,
                  end: e.responseEnd, wire: e.transferSize, body: e.decodedBodySize,
                  from: e.workerStart > 0 ? 'worker' : e.transferSize === 0 ? 'cache' : 'network' });
    }
    const marks = performance.getEntriesByType('mark').filter((m) => m.name.startsWith('fl-'))
      .map((m) => ({ name: m.name, at: m.startTime }));
    marks.push({ name: 'first frame', at: window.floorless.firstFrameMs });
    return { rows, marks, failed: window.floorless.failed };
  });
}

function print(title, v) {
  console.log(title + (v.failed ? '  FAILED: ' + v.failed : ''));
  let wire = 0;
  for (const r of v.rows.sort((a, b) => a.start - b.start)) {
    wire += r.wire;
    console.log('  ' + r.name.padEnd(30) + ' start ' + r.start.toFixed(0).padStart(5) + '  first byte ' +
                r.firstByte.toFixed(0).padStart(5) + '  end ' + r.end.toFixed(0).padStart(5) + '  ' +
                (r.wire / 1024).toFixed(1).padStart(6) + ' KiB on the wire (' + (r.body / 1024).toFixed(0) + ' KiB)  ' + r.from);
  }
  console.log('  ' + 'all requests'.padEnd(30) + ' ' + (wire / 1024).toFixed(1) + ' KiB on the wire');
  for (const m of v.marks.sort((a, b) => a.at - b.at)) console.log('  * ' + m.name.padEnd(28) + ' ' + m.at.toFixed(0).padStart(5));
}

(async () => {
  const server = await serve(pageDir);
  try {
    for (let i = 0; i < runs; i++) {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'floorless-timeline-'));
      const ctx = await launchPersistent(chromium, dir, phone3);
      try {
        let page = ctx.pages()[0] || await ctx.newPage();
        await throttle(ctx, page);
        print('first visit', await visit(page, server.url));
        // Let the service worker finish caching, as the benchmark does.
        await page.evaluate(() => navigator.serviceWorker && navigator.serviceWorker.ready &&
                            Promise.race([navigator.serviceWorker.ready, new Promise((r) => setTimeout(r, 20000))]));
        await page.waitForTimeout(2000);
        await page.close();
        page = await ctx.newPage();
        await throttle(ctx, page);
        print('repeat visit', await visit(page, server.url));
      } finally {
        await ctx.close();
        fs.rmSync(dir, { recursive: true, force: true });
      }
    }
  } finally {
    server.proc.kill();
  }
})();
