// The browser backend's page side, run inside the module before main():
// the packed assets, saved progress in IndexedDB, Web Audio once the page may play sound, the
// first tap's full screen, the screen wake lock, and the sideways phone.

performance.mark('fl-js');

// ------------------------------------------------------------------ assets
// The page fetches the packed assets beside the wasm and hands them over as
// a promise (Module.assets); the program waits for them only just before
// main(). The pack (page.py): a 4-byte little-endian length, that many bytes
// of JSON listing [path, size] for each file, then the files one after
// another.
// (In preRun, once the wasm's memory is there: the file system's writes
// look at it.)
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  addRunDependency('floorless-assets');
  Promise.resolve(Module['assets']).then(function (buffer) {
    var bytes = new Uint8Array(buffer);
    var n = new DataView(buffer).getUint32(0, true);
    var files = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + n)));
    var at = 4 + n;
    files.forEach(function (f) {
      var slash = f[0].lastIndexOf('/');
      FS.mkdirTree(f[0].slice(0, slash));
      FS.createDataFile(f[0].slice(0, slash), f[0].slice(slash + 1), bytes.subarray(at, at + f[1]), true, true, true);
      at += f[1];
    });
    performance.mark('fl-assets');
    removeRunDependency('floorless-assets');
  }, function () {});  // the page says what went wrong
});

// ------------------------------------------------------------ saved progress
// The data folder /save is IndexedDB through emscripten's file system
// (IDBFS). It is in place before main() runs: the page reads the database
// from its first moment (Module.savedProgress, see index.html) and its
// entries are put in the folder here as IDBFS itself would; should that read
// have failed, IDBFS reads the database the usual way. Each preferences
// flush ends with a rename into the folder (write, fsync, rename), and every
// such rename starts a write-back, so a flush is durable as soon as
// IndexedDB has committed it.
var flSave = { syncing: false, again: false, synced: 0, errors: 0 };

function flSyncSave() {
  if (flSave.syncing) { flSave.again = true; return; }
  flSave.syncing = true;
  FS.syncfs(false, function (e) {
    flSave.syncing = false;
    if (e) { flSave.errors++; err('floorless: could not save progress: ' + e); }
    else flSave.synced++;
    if (flSave.again) { flSave.again = false; flSyncSave(); }
  });
}

Module['preInit'] = Module['preInit'] || [];
Module['preInit'].push(function () {
  var dir = Module['saveFolder'] || '/save';
  FS.mkdirTree(dir);
  FS.mount(IDBFS, {}, dir);
  var rename = FS.rename;
  FS.rename = function (from, to) {
    var r = rename.call(FS, from, to);
    if (to.indexOf(dir + '/') === 0) flSyncSave();
    return r;
  };
  addRunDependency('floorless-save');
  function read(e) {
    performance.mark('fl-save-read');
    if (e) err('floorless: could not read saved progress: ' + e);
    removeRunDependency('floorless-save');
  }
  Promise.resolve(Module['savedProgress']).then(function (saved) {
    if (!saved) return FS.syncfs(true, read);
    IDBFS.dbs[dir] = saved.db;
    // Sorted, so that a folder comes before what is in it.
    var order = saved.keys.map(function (k, i) { return i; })
      .sort(function (a, b) { return saved.keys[a] < saved.keys[b] ? -1 : saved.keys[a] > saved.keys[b] ? 1 : 0; });
    var failed = null;
    order.forEach(function (i) {
      if (!failed) IDBFS.storeLocalEntry(saved.keys[i], saved.values[i], function (e) { failed = e; });
    });
    read(failed);
  });
});
Module['saveState'] = flSave;

// ------------------------------------------------------------------- sound
// Browsers open an audio context only from a user gesture: the first touch,
// click or key opens it. The mixer runs here, on the page's thread, in
// blocks; an audio worklet plays them on the audio thread, asking for more
// while it holds less than a few blocks (so a long frame does not make the
// sound stutter). Without worklets (an insecure page, an old browser) a
// script processor pulls the blocks instead.
var flAudio = null;
var FL_BLOCK = 512;

var flWorklet =
  'class FloorlessOut extends AudioWorkletProcessor {' +
  '  constructor() { super(); this.q = []; this.at = 0; this.held = 0; this.asked = 0;' +
  '    this.port.onmessage = (e) => { this.q.push(e.data); this.held += e.data.length / 2; this.asked = 0; }; }' +
  '  process(inputs, outputs) {' +
  '    const l = outputs[0][0], r = outputs[0][1] || outputs[0][0];' +
  '    for (let i = 0; i < l.length; i++) {' +
  '      if (!this.q.length) { l[i] = 0; r[i] = 0; continue; }' +
  '      const b = this.q[0]; l[i] = b[this.at]; r[i] = b[this.at + 1]; this.at += 2; this.held--;' +
  '      if (this.at >= b.length) { this.q.shift(); this.at = 0; }' +
  '    }' +
  '    if (this.held < 4 * ' + FL_BLOCK + ' && !this.asked) { this.asked = 1; this.port.postMessage(0); }' +
  '    return true;' +
  '  }' +
  '}' +
  'registerProcessor("floorless-out", FloorlessOut);';

function flMix(n) {
  var p = Module['_fl_web_audio_mix'](n) >> 2;
  flAudio.flBlocks++;
  return p ? HEAPF32.slice(p, p + 2 * n) : new Float32Array(2 * n);
}

function flStartWorklet(ctx) {
  var url = URL.createObjectURL(new Blob([flWorklet], { type: 'text/javascript' }));
  return ctx.audioWorklet.addModule(url).then(function () {
    var node = new AudioWorkletNode(ctx, 'floorless-out', { numberOfInputs: 0, outputChannelCount: [2] });
    // Each request is answered with enough blocks to hold about 8 again.
    node.port.onmessage = function () {
      for (var i = 0; i < 4; i++) {
        var b = flMix(FL_BLOCK);
        node.port.postMessage(b, [b.buffer]);
      }
    };
    node.port.onmessage();
    node.connect(ctx.destination);
    ctx.flNode = node;
    ctx.flKind = 'worklet';
  });
}

function flStartScriptProcessor(ctx) {
  var node = ctx.createScriptProcessor(1024, 0, 2);
  node.onaudioprocess = function (ev) {
    var out = ev.outputBuffer, n = out.length, b = flMix(n);
    var l = out.getChannelData(0), r = out.getChannelData(1);
    for (var i = 0; i < n; i++) { l[i] = b[2 * i]; r[i] = b[2 * i + 1]; }
  };
  node.connect(ctx.destination);
  ctx.flNode = node;
  ctx.flKind = 'script-processor';
}

function flOpenAudio() {
  if (!runtimeInitialized) return;
  if (!flAudio) {
    var AC = window.AudioContext || window.webkitAudioContext;
    if (!AC) return;
    flAudio = new AC();
    flAudio.flBlocks = 0;
    flAudio.flKind = 'starting';
    Module['_fl_web_audio_start'](flAudio.sampleRate);
    var ctx = flAudio;
    if (ctx.audioWorklet && typeof AudioWorkletNode !== 'undefined') {
      flStartWorklet(ctx).catch(function () { flStartScriptProcessor(ctx); });
    } else {
      flStartScriptProcessor(ctx);
    }
  }
  if (flAudio.state !== 'running' && !document.hidden) flAudio.resume();
}

// ------------------------------------------------------ the first tap's screen
// On a phone the first tap takes the whole screen (no address bar) and holds
// it upright where the browser lets a page do that; an installed game
// already has it.
var flFullscreenAsked = false;

function flFullscreen() {
  if (flFullscreenAsked) return;
  flFullscreenAsked = true;
  var el = document.documentElement;
  var installed = window.matchMedia && window.matchMedia('(display-mode: fullscreen), (display-mode: standalone)').matches;
  if (installed || document.fullscreenElement || !el.requestFullscreen || !document.fullscreenEnabled) return;
  el.requestFullscreen({ navigationUI: 'hide' }).then(function () {
    if (screen.orientation && screen.orientation.lock) return screen.orientation.lock('portrait');
  }).catch(function () {});
}

window.addEventListener('touchend', function () { flOpenAudio(); flFullscreen(); }, true);
['mouseup', 'keydown'].forEach(function (name) {
  window.addEventListener(name, flOpenAudio, true);
});

// ------------------------------------------------------------ screen wake lock
// While a match runs the screen stays on (the backend says when a match
// starts and ends); a hidden page lets it go (the browser would take it
// anyway), and it is taken again when the page shows while the match runs.
var flWake = { wanted: false, lock: null, taken: 0, released: 0, error: null };

function flWakeUpdate() {
  if (flWake.wanted && !document.hidden && !flWake.lock && !flWake.pending && navigator.wakeLock) {
    flWake.pending = true;
    navigator.wakeLock.request('screen').then(function (lock) {
      flWake.pending = false;
      if (!flWake.wanted) { lock.release(); return; }
      flWake.lock = lock;
      flWake.taken++;
      lock.addEventListener('release', function () {
        if (flWake.lock === lock) flWake.lock = null;
        flWake.released++;
      });
    }, function (e) {
      flWake.pending = false;
      flWake.error = e.name;
    });
  } else if ((!flWake.wanted || document.hidden) && flWake.lock) {
    var lock = flWake.lock;
    flWake.lock = null;
    lock.release();
  }
}

Module['flWakeLock'] = function (wanted) {
  flWake.wanted = !!wanted;
  flWakeUpdate();
};
Module['wakeLockState'] = function () {
  return { wanted: flWake.wanted, held: !!flWake.lock, taken: flWake.taken, released: flWake.released, error: flWake.error };
};

// ------------------------------------------------------------ a sideways phone
// The page shows "turn your phone" over a phone held sideways (index.html's
// CSS decides); the game is paused behind it, as if hidden.
var flTurned = window.matchMedia ? window.matchMedia('(orientation: landscape) and (pointer: coarse) and (max-height: 600px)') : null;

function flReportTurned() {
  if (runtimeInitialized && flTurned) Module['_fl_web_set_turned'](flTurned.matches ? 1 : 0);
}
if (flTurned) {
  if (flTurned.addEventListener) flTurned.addEventListener('change', flReportTurned);
  else if (flTurned.addListener) flTurned.addListener(flReportTurned);
}
Module['postRun'] = Module['postRun'] || [];
Module['postRun'].push(flReportTurned);

// A hidden page is silent and has its progress written back.
document.addEventListener('visibilitychange', function () {
  if (document.hidden) {
    if (flAudio) flAudio.suspend();
    if (runtimeInitialized) flSyncSave();
  } else if (flAudio) {
    flAudio.resume();
  }
  flWakeUpdate();
});
// For tests and the curious: the context's state, the blocks mixed so far
// and how they reach the speakers.
Module['audioState'] = function () {
  return flAudio ? { state: flAudio.state, blocks: flAudio.flBlocks, kind: flAudio.flKind } : { state: 'closed', blocks: 0, kind: null };
};
