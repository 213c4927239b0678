// The web build played the way a phone plays it: headless Chromium with
// touch at 390×844 CSS pixels and device scale 2, driven through
// playwright-core. Run by `scripts/web test` (and so by scripts/test):
//   node phone_test.js PAGE_DIR NATIVE_BINARY PLAYWRIGHT_CORE_DIR
// Nothing here asserts on wall-clock time; every wait is for something the
// game reports (its trace, its dump, the saved files), with generous limits.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');

const [pageDir, nativeBinary, playwrightDir] = process.argv.slice(2);
const { chromium } = require(playwrightDir);
const { serve, launch, phone } = require('./page_server');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'floorless-web-'));
const results = [];

function check(ok, what) {
  results.push({ ok: !!ok, what });
  console.log((ok ? 'ok    ' : 'FAIL  ') + what);
}

// ---------------------------------------------------------------- helpers

// Decodes an 8-bit RGB(A) PNG (what Chromium's screenshots are) to RGBA.
function decodePng(buf) {
  let at = 8, w = 0, h = 0, type = 0;
  const idat = [];
  while (at < buf.length) {
    const len = buf.readUInt32BE(at), name = buf.toString('ascii', at + 4, at + 8);
    const body = buf.subarray(at + 8, at + 8 + len);
    if (name === 'IHDR') { w = body.readUInt32BE(0); h = body.readUInt32BE(4); type = body[9]; }
    if (name === 'IDAT') idat.push(body);
    at += 12 + len;
  }
  const bpp = type === 6 ? 4 : 3, stride = w * bpp, raw = zlib.inflateSync(Buffer.concat(idat));
  const px = Buffer.alloc(w * h * 4), prev = Buffer.alloc(stride), row = Buffer.alloc(stride);
  for (let y = 0; y < h; y++) {
    const f = raw[y * (stride + 1)], src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      let v = src[i];
      if (f === 1) v += a;
      else if (f === 2) v += b;
      else if (f === 3) v += (a + b) >> 1;
      else if (f === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[i] = v & 255;
    }
    for (let x = 0; x < w; x++) {
      px[(y * w + x) * 4] = row[x * bpp];
      px[(y * w + x) * 4 + 1] = row[x * bpp + 1];
      px[(y * w + x) * 4 + 2] = row[x * bpp + 2];
      px[(y * w + x) * 4 + 3] = 255;
    }
    row.copy(prev);
  }
  return { w, h, px };
}

// Share of pixels that differ by more than a little between two shots.
function changed(a, b) {
  let n = 0;
  for (let i = 0; i < a.px.length; i += 4) {
    const d = Math.abs(a.px[i] - b.px[i]) + Math.abs(a.px[i + 1] - b.px[i + 1]) + Math.abs(a.px[i + 2] - b.px[i + 2]);
    if (d > 30) n++;
  }
  return n / (a.w * a.h);
}

// Number of distinct colours (coarsely binned): a drawn scene has many, a
// blank or failed canvas one or two.
function colours(img) {
  const seen = new Set();
  for (let i = 0; i < img.px.length; i += 4 * 7) seen.add((img.px[i] >> 4) << 8 | (img.px[i + 1] >> 4) << 4 | img.px[i + 2] >> 4);
  return seen.size;
}

async function shot(page, name) {
  const buf = await page.screenshot({ path: path.join(tmp, name + '.png') });
  return decodePng(buf);
}

const readFile = (page, f) => page.evaluate((p) => {
  try { return window.floorless.readFile(p); } catch (e) { return ''; }
}, f);

// Waits until the page's file `f` satisfies `test` (polling the page).
async function waitForFile(page, f, test, what, seconds = 240) {
  for (let waited = 0; waited < seconds * 4; waited++) {
    const text = await readFile(page, f);
    if (text && test(text)) return text;
    const failed = await page.evaluate(() => window.floorless.failed);
    if (failed) throw new Error('page failed: ' + failed);
    await new Promise((r) => setTimeout(r, 250));
  }
  throw new Error('timed out waiting for ' + what);
}

async function waitForSync(page, after) {
  await page.waitForFunction((n) => {
    const s = window.floorless.saveState();
    return s.synced > n && !s.syncing;
  }, after, { timeout: 120000, polling: 100 });
}

function findObject(dump, name) {
  let found = null;
  const walk = (o) => { if (o.name === name) found = found || o; o.children.forEach(walk); };
  JSON.parse(dump).roots.forEach(walk);
  return found;
}

// A dump position (device pixels from the lower left) as a CSS point.
const css = (o, dpr, cssH) => ({ x: o.position[0] / dpr, y: cssH - o.position[1] / dpr });

// ------------------------------------------------------------------ tests

// The same seed and scripted touches give the same match in the page as in
// a headless native run: trace and final scene, byte for byte. In the car
// battle the same touches hold the stick after "GO!".
async function sameMatchAsNative(browser, url, mode) {
  const ctx = await browser.newContext({ ...phone, deviceScaleFactor: 1 });
  const page = await ctx.newPage();
  const script = '100 touch-begin 195 216\n101 touch-end\n' +           // tap: the countdown
                 '300 touch-begin 195 289\n301 touch-move 217 289\n' +   // after "GO!": drag right, hold
                 '302 touch-move 245 289\n303 touch-move 267 289\n';
  const frames = mode === 'car' ? 1500 : 960;  // cars go out later
  await page.goto(url + '?seed=3&mode=' + mode + '&frames=' + frames + '&trace=1&dump=' + frames +
                  '&input=' + encodeURIComponent(script));
  await page.waitForFunction(() => window.floorless.runOver || window.floorless.failed, null,
                             { timeout: 600000, polling: 250 });
  const webTrace = await readFile(page, '/trace.jsonl'), webDump = await readFile(page, '/dump.json');
  const size = await page.evaluate(() => { const c = document.getElementById('canvas'); return c.width + 'x' + c.height; });
  await ctx.close();

  const out = (name) => path.join(tmp, mode + '-' + name);
  fs.writeFileSync(out('drag.txt'), script);
  execFileSync(nativeBinary, ['--headless', '--seed', '3', '--mode', mode, '--frames', String(frames), '--window', size,
                              '--data-dir', out('native-data'), '--input', out('drag.txt'),
                              '--trace', out('native.jsonl'), '--dump', out('native.json'),
                              '--dump-frame', String(frames)], { stdio: 'inherit' });
  const nativeTrace = fs.readFileSync(out('native.jsonl'), 'utf8');
  const nativeDump = fs.readFileSync(out('native.json'), 'utf8');
  fs.writeFileSync(out('web.jsonl'), webTrace);
  fs.writeFileSync(out('web.json'), webDump);
  check(size === '390x844', mode + ': the canvas is the phone screen in device pixels (' + size + ')');
  check(/"text":"GO!"/.test(webTrace) && /"kind":"out"/.test(webTrace), mode + ': the scripted match runs past "GO!" to drop-outs');
  check(webTrace === nativeTrace, mode + ': browser trace equals the native headless trace (' + webTrace.split('\n').length + ' lines)');
  check(webDump.length > 1000 && webDump === nativeDump, mode + ': browser scene at frame ' + frames + ' equals the native one');
}

// A phone plays by touch: tap to start, "GO!", drag to steer until the
// player runs off the arena; the match is drawn and the view follows.
async function playByTouch(browser, url) {
  const ctx = await browser.newContext(phone);
  const page = await ctx.newPage();
  await page.goto(url + '?trace=1');
  await page.waitForFunction(() => window.floorless.firstFrameMs !== null || window.floorless.failed, null,
                             { timeout: 120000 });
  const firstFrame = await page.evaluate(() => window.floorless.firstFrameMs);
  console.log('      navigation to first drawn frame: ' + Math.round(firstFrame) + ' ms');
  const size = await page.evaluate(() => { const c = document.getElementById('canvas'); return [c.width, c.height]; });
  check(size[0] === 780 && size[1] === 1688, 'canvas drawn at device scale 2 (' + size.join('x') + ')');
  await waitForFile(page, '/trace.jsonl', (t) => /"kind":"scene","index":1/.test(t), 'the match scene');
  const before = await shot(page, 'tap-to-start');
  check(colours(before) > 20, 'the match scene is drawn (' + colours(before) + ' colours)');

  const silent = await page.evaluate(() => window.Module.audioState());
  await page.touchscreen.tap(195, 500);
  await waitForFile(page, '/trace.jsonl', (t) => /"object":"count","text":"GO!"/.test(t), '"GO!"');
  // The first touch opened the sound, and the mixer is being pulled.
  await page.waitForFunction(() => window.Module.audioState().blocks > 0, null, { timeout: 60000, polling: 100 });
  check(silent.state === 'closed', 'no sound before the first touch');
  check((await page.evaluate(() => window.Module.audioState().state)) === 'running', 'the first touch opened the sound');
  const go = await shot(page, 'go');

  // A finger down, moved right and held: the player runs right, off the
  // layers, and drops out.
  const cdp = await ctx.newCDPSession(page);
  const touch = (type, x, y) => cdp.send('Input.dispatchTouchEvent',
    { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y, id: 1 }] });
  await touch('touchStart', 195, 560);
  for (let i = 1; i <= 8; i++) {
    await touch('touchMove', 195 + 12 * i, 560);
    await new Promise((r) => setTimeout(r, 30));
  }
  // Two seconds of game time later (the game's own frame count).
  const goFrame = +/"frame":(\d+),[^\n]*"text":"GO!"/.exec(await readFile(page, '/trace.jsonl'))[1];
  await page.waitForFunction((f) => window.Module._fl_web_frame() >= f, goFrame + 120,
                             { timeout: 240000, polling: 100 });
  const running = await shot(page, 'running');
  const moved = changed(go, running);
  check(moved > 0.05, 'the view follows the running player (' + Math.round(moved * 100) + '% of pixels changed)');

  // The page hidden (another tab, the phone locked): the game is told and
  // its time stands still while frames still run; shown again, it goes on.
  const setHidden = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  const frameAndTime = () => page.evaluate(() => [window.Module._fl_web_frame(), window.Module._fl_web_time()]);
  await setHidden(true);
  const [hiddenFrame, hiddenTime] = await frameAndTime();
  await page.waitForFunction((f) => window.Module._fl_web_frame() >= f, hiddenFrame + 30, { timeout: 120000, polling: 50 });
  const [, stillTime] = await frameAndTime();
  check(stillTime === hiddenTime, 'a hidden page stops the game\'s time');
  await setHidden(false);
  await page.waitForFunction((t) => window.Module._fl_web_time() > t, stillTime, { timeout: 120000, polling: 50 });
  check(true, 'shown again, the game\'s time runs on');

  const end = await waitForFile(page, '/trace.jsonl', (t) => /"name":"level_finish"/.test(t), 'the match to end', 300);
  await touch('touchEnd');
  const hexes = /"object":"pCells","text":"(\d+) hexes"/.exec(end);
  check(/"kind":"out","object":"Player"/.test(end), 'the dragged player ran off the arena and dropped out');
  check(hexes && +hexes[1] > 0, 'the player collected tiles on the way (' + (hexes ? hexes[1] : '?') + ' hexes)');
  await shot(page, 'results');
  await ctx.close();
}

// Saved progress in IndexedDB: a skin bought by touch in the menu is still
// owned, and the balance still lower, after a reload.
async function purchaseSurvivesReload(browser, url) {
  const ctx = await browser.newContext(phone);
  const page = await ctx.newPage();
  // A player who has played before and saved 5000 coins: the saved file is
  // written the way the game writes it, into the page's IndexedDB.
  await page.goto(url + '?frames=1');
  await page.waitForFunction(() => window.floorless.runOver, null, { timeout: 120000 });
  const synced = await page.evaluate(() => window.floorless.saveState().synced);
  await page.evaluate(() => {
    const FS = window.Module.FS;
    FS.writeFile('/save/prefs.txt.tmp', 'floorless-prefs 1\n0=0\n1=1\nFirst=2\nMoney=5000\n');
    FS.rename('/save/prefs.txt.tmp', '/save/prefs.txt');
  });
  await waitForSync(page, synced);

  await page.goto(url + '?trace=1&dump=5');
  const dump = await waitForFile(page, '/dump.json', (t) => t.length > 0, 'the menu dump');
  await waitForFile(page, '/trace.jsonl', (t) => /"object":"moneyDisplay","text":"5000"/.test(t), 'the balance 5000');
  const right = findObject(dump, 'rightB'), buy = findObject(dump, 'buyBtn');
  check(right && buy, 'the menu has its arrow and buy buttons');
  await shot(page, 'menu');
  const beforeBuy = await page.evaluate(() => window.floorless.saveState().synced);
  let p = css(right, 2, 844);
  await page.touchscreen.tap(p.x, p.y);
  await waitForFile(page, '/trace.jsonl', (t) => /"object":"price","text":"3000\$"/.test(t), 'skin 1 and its price');
  await shot(page, 'shop');
  p = css(buy, 2, 844);
  await page.touchscreen.tap(p.x, p.y);
  await waitForFile(page, '/trace.jsonl', (t) => /"kind":"pref","key":"Money","value":2000/.test(t), 'the purchase');
  await waitForSync(page, beforeBuy);
  await page.reload();
  await page.waitForFunction(() => window.floorless.firstFrameMs !== null, null, { timeout: 120000 });
  const after = await waitForFile(page, '/trace.jsonl', (t) => /"object":"moneyDisplay"/.test(t), 'the menu after the reload');
  const saved = await readFile(page, '/save/prefs.txt');
  check(/"object":"moneyDisplay","text":"2000"/.test(after), 'after the reload the balance is 2000');
  check(/^1=0$/m.test(saved) && /^Money=2000$/m.test(saved), 'after the reload skin 1 is owned and 2000 coins are saved');
  await shot(page, 'menu-after-reload');
  await ctx.close();
}

// A browser without WebGL2 gets a sentence, not a blank page.
async function noWebGl2(url) {
  const bare = await launch(chromium, ['--disable-webgl2']);
  try {
    const page = await (await bare.newContext(phone)).newPage();
    await page.goto(url);
    await page.waitForFunction(() => window.floorless.failed, null, { timeout: 60000 });
    const text = await page.evaluate(() => document.getElementById('message').textContent);
    check(/needs WebGL2/.test(text), 'without WebGL2 the page says so');
  } finally {
    await bare.close();
  }
}

(async () => {
  const server = await serve(pageDir);
  const browser = await launch(chromium);
  try {
    const sameBattle = (b, u) => sameMatchAsNative(b, u, 'battle');
    const sameCarBattle = (b, u) => sameMatchAsNative(b, u, 'car');
    for (const t of [sameBattle, sameCarBattle, playByTouch, purchaseSurvivesReload]) {
      try {
        await t(browser, server.url);
      } catch (e) {
        check(false, t.name + ': ' + e.message);
      }
    }
    await browser.close();
    try {
      await noWebGl2(server.url);
    } catch (e) {
      check(false, 'noWebGl2: ' + e.message);
    }
  } finally {
    server.proc.kill();
  }
  const failed = results.filter((r) => !r.ok).length;
  if (failed || process.env.FLOORLESS_KEEP) {
    console.log('web: ' + (results.length - failed) + ' passed, ' + failed + ' failed; screenshots and traces in ' + tmp);
  } else {
    console.log('web: ' + results.length + ' passed (FLOORLESS_KEEP=1 keeps the screenshots and traces)');
    fs.rmSync(tmp, { recursive: true, force: true });
  }
  process.exit(failed ? 1 : 0);
})();
