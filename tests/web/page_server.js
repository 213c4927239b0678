// What the browser test and the page benchmark share: the built page served
// as scripts/web serve serves it, on a free port, and headless Chromium with
// software WebGL2.
'use strict';
const { spawn } = require('child_process');
const path = require('path');

// Resolves to { proc, url } once the server says where it listens.
function serveAt(pageDir) {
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

const serve = serveAt;

const chromiumArgs = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-sandbox', '--mute-audio'];

// Debian's Chromium (or $FLOORLESS_CHROMIUM), headless, WebGL2 in software.
function launch(chromium, extraArgs = []) {
  return chromium.launch({
    executablePath: process.env.FLOORLESS_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [...chromiumArgs, ...extraArgs],
  });
}

// The same with a profile kept in `dir`, as a person's browser has one: the
// installability check and a service worker across visits need that (a
// fresh context is a private window).
function launchPersistent(chromium, dir, device) {
  return chromium.launchPersistentContext(dir, {
    ...device,
    executablePath: process.env.FLOORLESS_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: chromiumArgs,
  });
}

// The phone the page is played on: 390×844 CSS pixels, device scale 2, touch.
const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true };

module.exports = { serve, serveAt, launch, launchPersistent, phone };
