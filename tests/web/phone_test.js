// The web build played the way a phone plays it: headless Chromium with
// touch at 390×844 CSS pixels and device scale 2 (and 3, and a 360×640
// phone, and sideways), driven through playwright-core. Run by
// `scripts/web test` (and so by scripts/test):
//   node phone_test.js PAGE_DIR NATIVE_BINARY PLAYWRIGHT_CORE_DIR
// Nothing here asserts on wall-clock time; every wait is for something the
// game reports (its trace, its dump, the saved files), with generous limits.
'use strict';
const { execFileSync, spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');

const [pageDir, nativeBinary, playwrightDir] = process.argv.slice(2);
const { chromium } = require(playwrightDir);
const { serve, serveAt, launch, launchPersistent, phone } = require('./page_server');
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

// A real finger (touch events through the browser's input, as a phone sends
// them) down at the lower middle, moved right in eight steps and held there;
// gives back the way to send more, to let go.
async function dragRightAndHold(ctx, page) {
  const cdp = await ctx.newCDPSession(page);
  const touch = (type, x, y) => cdp.send('Input.dispatchTouchEvent',
    { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y, id: 1 }] });
  await touch('touchStart', 195, 560);
  for (let i = 1; i <= 8; i++) {
    await touch('touchMove', 195 + 12 * i, 560);
    await new Promise((r) => setTimeout(r, 30));
  }
  return touch;
}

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

// Polls `fn` in the page until what it resolves to is truthy (waitForFunction
// takes a returned promise itself as truthy).
async function until(page, fn, arg, what, seconds = 120) {
  for (let i = 0; i < seconds * 5; i++) {
    if (await page.evaluate(fn, arg)) return;
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error('timed out waiting for ' + what);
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
// battle the same touches hold the stick after "GO!". The page plays these
// as fast as it can (most frames undrawn), which must not change them.
const dragScript = '100 touch-begin 195 216\n101 touch-end\n' +           // tap: the countdown
                   '300 touch-begin 195 289\n301 touch-move 217 289\n' +   // after "GO!": drag right, hold
                   '302 touch-move 245 289\n303 touch-move 267 289\n';
const matchFrames = (mode) => (mode === 'car' ? 1500 : 960);  // cars go out later
const scriptedMatch = (mode) => '?uncapped=1&seed=3&mode=' + mode + '&frames=' + matchFrames(mode) + '&trace=1&dump=' +
                                matchFrames(mode) + '&input=' + encodeURIComponent(dragScript);

async function sameMatchAsNative(browser, url, mode) {
  const ctx = await browser.newContext({ ...phone, deviceScaleFactor: 1 });
  const page = await ctx.newPage();
  const script = dragScript, frames = matchFrames(mode);
  await page.goto(url + scriptedMatch(mode));
  if (mode === 'car') {
    // The browser takes the drawing context away (as a phone does with a
    // page in the background) and gives it back: the match goes on without
    // drawing meanwhile, is drawn again after, and is still the native one.
    const frame = () => page.evaluate(() => window.Module._fl_web_frame());
    const drawn = () => page.evaluate(() => window.Module._fl_web_frames_drawn());
    // The exports are there before the program has started, to be called only after.
    await page.waitForFunction(() => window.Module && window.Module.calledRun && window.Module._fl_web_frame() >= 400,
                               null, { timeout: 300000, polling: 50 });
    await page.evaluate(() => {
      window.flLose = document.getElementById('canvas').getContext('webgl2').getExtension('WEBGL_lose_context');
      window.flLose.loseContext();
    });
    const lostAt = await frame(), drawnLost = await drawn();
    await page.waitForFunction((f) => window.Module._fl_web_frame() >= f, lostAt + 60, { timeout: 120000, polling: 50 });
    const drawnWhileLost = (await drawn()) - drawnLost;
    await page.evaluate(() => window.flLose.restoreContext());
    await page.waitForFunction(() => window.Module._fl_web_context_restores() === 1, null, { timeout: 60000, polling: 50 });
    const drawnBack = await drawn();
    await page.waitForFunction((n) => window.Module._fl_web_frames_drawn() >= n, drawnBack + 30, { timeout: 120000, polling: 50 });
    const back = await shot(page, 'car-context-restored');
    check(drawnWhileLost <= 2 && (await frame()) > lostAt + 60,
          'car: with the context lost the match runs on undrawn (' + drawnWhileLost + ' frames drawn while lost)');
    check(colours(back) > 20, 'car: the context given back, the match is drawn again (' + colours(back) + ' colours)');
  }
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
  await page.bringToFront();
  await page.touchscreen.tap(195, 500);
  await waitForFile(page, '/trace.jsonl', (t) => /"object":"count","text":"GO!"/.test(t), '"GO!"');
  // The first touch opened the sound, and the mixer is being pulled.
  await page.waitForFunction(() => window.Module.audioState().blocks > 0, null, { timeout: 60000, polling: 100 });
  check(silent.state === 'closed', 'no sound before the first touch');
  const audio = await page.evaluate(() => window.Module.audioState());
  check(audio.state === 'running' && audio.kind === 'worklet', 'the first touch opened the sound, on an audio worklet (' +
        audio.kind + ')');
  await page.waitForFunction(() => window.Module.wakeLockState().held, null, { timeout: 60000, polling: 100 });
  check(true, 'the screen wake lock is taken while the match runs');
  const go = await shot(page, 'go');

  // A finger down, moved right and held: the player runs right, off the
  // layers, and drops out.
  const touch = await dragRightAndHold(ctx, page);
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
  const wakeHidden = await page.evaluate(() => window.Module.wakeLockState());
  const [hiddenFrame, hiddenTime] = await frameAndTime();
  await page.waitForFunction((f) => window.Module._fl_web_frame() >= f, hiddenFrame + 30, { timeout: 120000, polling: 50 });
  const [, stillTime] = await frameAndTime();
  check(stillTime === hiddenTime, 'a hidden page stops the game\'s time');
  await setHidden(false);
  await page.waitForFunction((t) => window.Module._fl_web_time() > t, stillTime, { timeout: 120000, polling: 50 });
  check(true, 'shown again, the game\'s time runs on');
  // Shown again it is taken again, unless the match ended meanwhile (a busy
  // machine can be that slow to get here).
  await page.waitForFunction(() => { const w = window.Module.wakeLockState(); return w.held || !w.wanted; }, null,
                             { timeout: 60000, polling: 100 });
  const wakeShown = await page.evaluate(() => window.Module.wakeLockState());
  check(!wakeHidden.held && wakeHidden.wanted !== undefined,
        'the wake lock is let go while hidden, and taken again when shown (' +
        (wakeShown.wanted ? 'held again' : 'the match had ended meanwhile') + ')');

  const end = await waitForFile(page, '/trace.jsonl', (t) => /"name":"level_finish"/.test(t), 'the match to end', 300);
  await touch('touchEnd');
  const hexes = /"object":"pCells","text":"(\d+) hexes"/.exec(end);
  check(/"kind":"out","object":"Player"/.test(end), 'the dragged player ran off the arena and dropped out');
  await page.waitForFunction(() => !window.Module.wakeLockState().held, null, { timeout: 60000, polling: 100 });
  check(!(await page.evaluate(() => window.Module.wakeLockState().wanted)), 'on the results the wake lock is let go');
  check(hexes && +hexes[1] > 0, 'the player collected tiles on the way (' + (hexes ? hexes[1] : '?') + ' hexes)');
  await shot(page, 'results');
  await ctx.close();
}

// A friend's link on a phone: the room server and a native headless
// client (the host, with the autopilot) on 127.0.0.1, and the page opened at
// ?room=CODE. A tap joins; the match begins with the two of them; a finger
// on the page steers its runner (its seat's commands in the host's
// recording turn and run); both devices play the same match, so the page's
// trace is the host's byte for byte.
async function onlineBattle(browser, url) {
  const dir = fs.mkdtempSync(path.join(tmp, 'online-'));
  const at = (n) => path.join(dir, n);
  const serverBinary = path.join(path.dirname(nativeBinary), 'floorless-server');
  const procs = [];
  const started = (bin, args, name) => {
    const p = spawn(bin, args, { stdio: ['ignore', fs.openSync(at(name + '.out'), 'w'), fs.openSync(at(name + '.err'), 'w')] });
    p.done = new Promise((r) => p.on('exit', (c) => r(c)));
    procs.push(p);
    return p;
  };
  const waitFor = async (test, what, seconds = 120) => {
    for (let i = 0; i < seconds * 10; i++) {
      if (test()) return;
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error('timed out waiting for ' + what);
  };
  const text = (n) => (fs.existsSync(at(n)) ? fs.readFileSync(at(n), 'utf8') : '');
  try {
    // A stall of a busy machine is not taken for leaving: leaving is not tested here.
    started(serverBinary, ['--listen', '127.0.0.1:0', '--port-file', at('port'), '--matches', '1', '--lifetime', '600',
                           '--silent-frames', '3600'], 'server');
    await waitFor(() => text('port').trim(), 'the server\'s port');
    const ws = 'ws://127.0.0.1:' + text('port').trim();
    // The host draws its room's code and says it.
    const host = started(nativeBinary, ['--headless', '--autopilot', '--mode', 'battle', '--server', ws,
                                        '--seats', '2', '--data-dir', at('host-data'), '--trace', at('host.jsonl'),
                                        '--record', at('host.rec')], 'host');
    await waitFor(() => /in the room/.test(text('host.err')), 'the host in its room');
    const code = (/^floorless: room ([A-Z0-9]+) on /m.exec(text('host.err')) || [])[1];
    if (!code) throw new Error('the host said no room code');

    const ctx = await browser.newContext({ ...phone, deviceScaleFactor: 1 });
    const page = await ctx.newPage();
    await page.goto(url + '?room=' + code.toLowerCase() + '&server=' + encodeURIComponent(ws) + '&trace=1&frames=40000');
    await page.waitForFunction(() => window.floorless.waitingForTap || window.floorless.failed, null, { timeout: 120000 });
    const asked = await page.evaluate(() => document.getElementById('message').textContent);
    check(new RegExp('Room ' + code + ': tap to join').test(asked), 'the room link waits for a tap to join (' + asked + ')');
    await page.touchscreen.tap(195, 422);
    await waitForFile(page, '/trace.jsonl', (t) => /"event":"begin"/.test(t), 'the online match to begin');
    // After the countdown, a finger down, moved right and held.
    await page.waitForFunction(() => window.Module._fl_web_frame() >= 300, null, { timeout: 240000, polling: 50 });
    const touch = await dragRightAndHold(ctx, page);
    await page.waitForFunction(() => window.floorless.runOver || window.floorless.failed, null,
                               { timeout: 600000, polling: 250 });
    await touch('touchEnd');
    const webTrace = await readFile(page, '/trace.jsonl');
    const failed = await page.evaluate(() => window.floorless.failed);
    await ctx.close();
    const hostCode = await host.done;
    fs.writeFileSync(at('web.jsonl'), webTrace);
    const hostTrace = text('host.jsonl');
    // The page's seat (1) in the host's recording: steering right and running.
    const steered = text('host.rec').split('\n').filter((l) => / bundle /.test(l)).some((l) => {
      const f = l.split(' ');
      return +f[6] > 0.02 && (+f[8] & 1) === 1;
    });
    check(!failed && hostCode === 0, 'the page and the host played the match out (page: ' + (failed || 'ok') +
          ', host exit ' + hostCode + ')');
    check(steered, 'the finger on the page steered its runner (its seat\'s commands in the host\'s recording)');
    check(/"kind":"out"/.test(webTrace) && /"event":"hash"/.test(webTrace), 'the online match ran to drop-outs with hashes');
    check(webTrace.length > 0 && webTrace === hostTrace,
          'the page\'s online trace equals the native host\'s (' + webTrace.split('\n').length + ' lines)');
  } finally {
    for (const p of procs) if (p.exitCode === null) p.kill();
  }
}

// A room link whose code is no code says what is wrong and what a code is
// made of, and offers a way on: FRIENDS opens the page on the friends screen.
async function badRoomLink(browser, url) {
  const ctx = await browser.newContext(phone);
  const page = await ctx.newPage();
  await page.goto(url + '?room=w6hjwfeO');
  await page.waitForFunction(() => window.floorless.failed, null, { timeout: 60000 });
  const said = await page.evaluate(() => document.getElementById('message').textContent);
  check(/"w6hjwfeO" is not a room code: it has O, which no code has: a code is 8 of the digits 2 to 9 and the letters A to Z but I and O\./.test(said),
        'a bad room code is said as such (' + said + ')');
  const ways = await page.evaluate(() => Array.from(document.querySelectorAll('a.way')).map((a) => a.textContent));
  check(ways.join(',') === 'FRIENDS,PLAY', 'the bad link offers FRIENDS and PLAY (' + ways.join(',') + ')');
  const short = await page.evaluate(() => window.floorless.roomCodeProblem('ABC234'));
  check(/it has 6 characters/.test(short), 'a code cut short is said as such (' + short + ')');
  await page.click('a.way');
  await page.waitForFunction(() => window.floorless.firstFrameMs !== null || window.floorless.failed, null,
                             { timeout: 120000 });
  const args = await page.evaluate(() => window.Module.arguments.join(' '));
  check(/--friends-screen/.test(args) && new URL(page.url()).search === '?friends',
        'FRIENDS opens the page on the friends screen (' + page.url() + ')');
  await shot(page, 'friends-first');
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
  await waitForFile(page, '/trace.jsonl', (t) => /"object":"price","text":"3000"/.test(t), 'skin 1 and its price');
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

// The page installs and plays with no network after the first visit: the
// browser's installability check finds nothing missing (manifest, icons,
// service worker), no file is missing (the favicon), and with the network
// gone a reload plays the scripted battle from the cache, the same match as
// natively.
async function installableAndOffline(browser, url) {
  const ctx = await launchPersistent(chromium, path.join(tmp, 'profile-offline'), { ...phone, deviceScaleFactor: 1 });
  try {
    const page = ctx.pages()[0] || await ctx.newPage();
    const missing = [];
    page.on('response', (r) => { if (r.status() >= 400) missing.push(r.status() + ' ' + r.url()); });
    await page.goto(url);
    await page.waitForFunction(() => window.floorless.firstFrameMs !== null || window.floorless.failed, null, { timeout: 120000 });
    await page.waitForFunction(() => navigator.serviceWorker.controller &&
                               navigator.serviceWorker.controller.state === 'activated', null, { timeout: 60000, polling: 200 });
    const cdp = await ctx.newCDPSession(page);
    const errors = (await cdp.send('Page.getInstallabilityErrors')).installabilityErrors;
    const manifest = await cdp.send('Page.getAppManifest');
    check(errors.length === 0 && manifest.errors.length === 0,
          'the page passes the browser\'s installability check (' + JSON.stringify(errors.concat(manifest.errors)) + ')');
    check(missing.length === 0, 'every file the page asks for is there, the favicon too (' + missing.join(', ') + ')');

    await ctx.setOffline(true);
    // The native run started from no saved progress: so does this one (the
    // first visit saved some). The deletion waits for this page to go.
    await page.evaluate(() => { indexedDB.deleteDatabase('/save'); });
    await page.goto(url + scriptedMatch('battle'));
    await page.waitForFunction(() => window.floorless.runOver || window.floorless.failed, null,
                               { timeout: 600000, polling: 250 });
    const trace = await readFile(page, '/trace.jsonl');
    const native = path.join(tmp, 'battle-native.jsonl');
    check(fs.existsSync(native) && trace === fs.readFileSync(native, 'utf8') && /"kind":"out"/.test(trace),
          'offline, a reload plays the scripted battle from the cache, the same as natively');
    await ctx.setOffline(false);
  } finally {
    await ctx.close();
  }
}

// A new build replaces the cached one whole: a copy of the page is changed
// and stamped again as a new build would be; the running page keeps its
// build, the new worker takes over once that page has started, the old
// cache is gone, and the next visit is the new build with only its files.
async function updateReplacesCache(browser, url) {
  const dir = path.join(tmp, 'page-update');
  fs.cpSync(pageDir, dir, { recursive: true });
  const server = await serveAt(dir);
  const ctx = await launchPersistent(chromium, path.join(tmp, 'profile-update'), phone);
  try {
    const page = ctx.pages()[0] || await ctx.newPage();
    const cacheNames = () => page.evaluate(() => caches.keys());
    await page.goto(server.url);
    await page.waitForFunction(() => window.floorless.firstFrameMs !== null, null, { timeout: 120000 });
    await page.waitForFunction(() => navigator.serviceWorker.controller &&
                               navigator.serviceWorker.controller.state === 'activated', null, { timeout: 60000, polling: 200 });
    const before = await cacheNames();

    const index = path.join(dir, 'index.html');
    fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('<title>', '<meta name="floorless-update" content="2">\n<title>'));
    execFileSync('python3', [path.join(__dirname, '../../src/platform/web/page.py'), 'stamp', dir]);
    const version = /const VERSION = '([0-9a-f-]+)'/.exec(fs.readFileSync(path.join(dir, 'sw.js'), 'utf8'))[1];

    await page.reload();
    await page.waitForFunction(() => window.floorless.firstFrameMs !== null, null, { timeout: 120000 });
    const oldPage = await page.evaluate(() => !document.querySelector('meta[name=floorless-update]'));
    await until(page, (v) => caches.keys().then((k) => k.length === 1 && k[0] === 'floorless-' + v), version,
                'the new build\'s cache alone');
    await page.reload();
    await page.waitForFunction(() => window.floorless.firstFrameMs !== null, null, { timeout: 120000 });
    const newPage = await page.evaluate(() => !!document.querySelector('meta[name=floorless-update]'));
    const all = await page.evaluate(async () => {
      const out = {};
      for (const k of await caches.keys()) out[k] = (await (await caches.open(k)).keys()).map((r) => new URL(r.url).pathname.slice(1));
      return out;
    });
    const cached = (all['floorless-' + version] || []).sort();
    const listed = fs.readFileSync(path.join(dir, 'page-files.txt'), 'utf8').trim().split('\n')
      .filter((n) => n !== 'sw.js').sort();
    check(before.length === 1 && before[0] !== 'floorless-' + version && oldPage,
          'a page loaded before the update keeps its own build (' + before[0] + ')');
    check(newPage && Object.keys(all).length === 1 && JSON.stringify(cached) === JSON.stringify(listed),
          'after the update the only cache is the new build\'s, holding exactly its files (floorless-' + version + ': ' +
          cached.join(' ') + (JSON.stringify(cached) === JSON.stringify(listed) ? '' : ' against ' + listed.join(' ') + ' in ' + JSON.stringify(all)) + ')');
  } finally {
    await ctx.close();
    server.proc.kill();
  }
}

// A phone held sideways during a match: the "turn your phone" screen, the
// game waiting behind it; upright again, the match goes on.
async function sidewaysPhone(browser, url) {
  const ctx = await browser.newContext(phone);
  const page = await ctx.newPage();
  await page.goto(url + '?trace=1');
  await waitForFile(page, '/trace.jsonl', (t) => /"kind":"scene","index":1/.test(t), 'the match scene');
  await page.touchscreen.tap(195, 500);
  await waitForFile(page, '/trace.jsonl', (t) => /"object":"count","text":"GO!"/.test(t), '"GO!"');
  await page.setViewportSize({ width: 844, height: 390 });
  await page.waitForFunction(() => getComputedStyle(document.getElementById('turn')).display !== 'none', null, { timeout: 30000 });
  const [f0, t0] = await page.evaluate(() => [window.Module._fl_web_frame(), window.Module._fl_web_time()]);
  await page.waitForFunction((f) => window.Module._fl_web_frame() >= f, f0 + 30, { timeout: 120000, polling: 50 });
  const t1 = await page.evaluate(() => window.Module._fl_web_time());
  await shot(page, 'sideways-390x844');
  // The screen covers the game: what is under the middle of the page is it.
  const covered = await page.evaluate(() => document.getElementById('turn')
    .contains(document.elementFromPoint(innerWidth / 2, innerHeight / 2)));
  const text = await page.evaluate(() => document.getElementById('turn').textContent);
  check(/Turn your phone/.test(text) && covered && t1 === t0,
        'sideways in a match: the "turn your phone" screen, the game waiting behind it');
  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForFunction((t) => window.Module._fl_web_time() > t, t1, { timeout: 120000, polling: 50 });
  check((await page.evaluate(() => getComputedStyle(document.getElementById('turn')).display)) === 'none',
        'upright again, the screen goes and the match runs on');
  await ctx.close();
}

// Screenshots of a match (the scripted drag off the arena, scaled to the
// screen), its results, the menu on the next visit, and the phone held
// sideways, on two phones: 390×844 at device scale 3 (drawn at scale 2, the
// cap) and 360×640 at scale 2.
async function screens(browser, url, w, h, dpr) {
  const name = w + 'x' + h + 'x' + dpr;
  const ctx = await browser.newContext({ ...phone, viewport: { width: w, height: h }, deviceScaleFactor: dpr });
  const page = await ctx.newPage();
  const cap = Math.min(dpr, 2), cw = Math.round(w * cap), ch = Math.round(h * cap);
  const script = dragScript.replace(/(touch-\w+) (\d+) (\d+)/g, (m, kind, x, y) =>
    kind + ' ' + Math.round(x * cw / 390) + ' ' + Math.round(y * ch / 844));
  await page.goto(url + '?uncapped=1&seed=3&trace=1&input=' + encodeURIComponent(script));
  await page.waitForFunction(() => window.floorless.firstFrameMs !== null, null, { timeout: 120000 });
  const size = await page.evaluate(() => { const c = document.getElementById('canvas'); return [c.width, c.height]; });
  check(size[0] === cw && size[1] === ch, name + ': drawn at device scale ' + cap + ' at most (' + size.join('x') + ')');
  const at = (re) => waitForFile(page, '/trace.jsonl', (t) => re.test(t), re.source, 300)
    .then((t) => +/"frame":(\d+)/.exec(t.split('\n').find((l) => re.test(l)))[1]);
  const frames = (f) => page.waitForFunction((n) => window.Module._fl_web_frame() >= n, f, { timeout: 240000, polling: 50 });
  const shots = [];
  await frames((await at(/"text":"GO!"/)) + 90);
  shots.push(['match', await shot(page, name + '-match')]);
  const synced = await page.evaluate(() => window.floorless.saveState().synced);
  await frames((await at(/"name":"level_finish"/)) + 240);
  shots.push(['results', await shot(page, name + '-results')]);
  // Back as a player who has played: the menu.
  await waitForSync(page, synced);
  await page.goto(url + '?trace=1');
  await page.waitForFunction(() => window.floorless.firstFrameMs !== null, null, { timeout: 120000 });
  await frames(120);
  shots.push(['menu', await shot(page, name + '-menu')]);
  await page.setViewportSize({ width: h, height: w });
  await page.waitForFunction(() => getComputedStyle(document.getElementById('turn')).display !== 'none', null, { timeout: 30000 });
  await shot(page, name + '-sideways');
  check(shots.every(([, img]) => colours(img) > 20), name + ': match, results and menu are drawn (' +
        shots.map(([n, img]) => n + ' ' + colours(img)).join(', ') + ' colours)');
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
    const screens3 = (b, u) => screens(b, u, 390, 844, 3);
    const screensSmall = (b, u) => screens(b, u, 360, 640, 2);
    // FLOORLESS_WEB_ONLY=name,name runs only those (while working on them).
    const only = process.env.FLOORLESS_WEB_ONLY;
    const run = async (t) => {
      if (only && !only.split(',').includes(t.name)) return;
      try {
        await t(browser, server.url);
      } catch (e) {
        check(false, t.name + ': ' + e.message);
      }
    };
    // The battle first (the offline test replays it against its native
    // trace), then play by touch alone (a wake lock is granted only to the
    // page in front); the rest three at a time, each in a context of its own,
    // the online battle (played at the server's pace) first.
    await run(sameBattle);
    await run(playByTouch);
    const rest = [onlineBattle, sameCarBattle, screens3, screensSmall, purchaseSurvivesReload, sidewaysPhone,
                  installableAndOffline, updateReplacesCache, badRoomLink];
    await Promise.all([0, 1, 2].map(async () => {
      while (rest.length) await run(rest.shift());
    }));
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
