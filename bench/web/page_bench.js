// What loading the page costs a phone: bytes transferred (the server's gzip
// copies) and the time from navigation to the first drawn frame, in
// headless Chromium (SwiftShader) as a 390×844 phone at device scale 2.
//   node page_bench.js PAGE_DIR PLAYWRIGHT_CORE_DIR [LOADS]
'use strict';
const { serve, launch, phone } = require('../../tests/web/page_server');

const [pageDir, playwrightDir, loadsArg] = process.argv.slice(2);
const { chromium } = require(playwrightDir);
const loads = +(loadsArg || 7);

(async () => {
  const server = await serve(pageDir);
  const browser = await launch(chromium);
  const times = [];
  let bytes = 0;
  try {
    for (let i = 0; i < loads; i++) {
      const ctx = await browser.newContext(phone);
      const page = await ctx.newPage();
      let sum = 0;
      page.on('response', (r) => { sum += +(r.headers()['content-length'] || 0); });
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
