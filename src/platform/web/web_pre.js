// The browser backend's page side, run inside the module before main():
// saved progress in IndexedDB, and Web Audio once the page may play sound.

// ------------------------------------------------------------ saved progress
// The data folder /save is IndexedDB through emscripten's file system. It is
// read in before main() runs; each preferences flush ends with a rename into
// it (write, fsync, rename), and every such rename starts a write-back, so a
// flush is durable as soon as IndexedDB has committed it.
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

Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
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
  FS.syncfs(true, function (e) {
    if (e) err('floorless: could not read saved progress: ' + e);
    removeRunDependency('floorless-save');
  });
});
Module['saveState'] = flSave;

// ------------------------------------------------------------------- sound
// Browsers open an audio context only from a user gesture: the first touch,
// click or key opens it, and the mixer is then pulled a block at a time.
var flAudio = null;

function flOpenAudio() {
  if (!runtimeInitialized) return;
  if (!flAudio) {
    var AC = window.AudioContext || window.webkitAudioContext;
    if (!AC) return;
    flAudio = new AC();
    var node = flAudio.createScriptProcessor(1024, 0, 2);
    node.onaudioprocess = function (ev) {
      var out = ev.outputBuffer, n = out.length;
      flAudio.flBlocks++;
      var l = out.getChannelData(0), r = out.getChannelData(1);
      var p = Module['_fl_web_audio_mix'](n) >> 2;
      if (!p) { l.fill(0); r.fill(0); return; }
      for (var i = 0; i < n; i++) { l[i] = HEAPF32[p + 2 * i]; r[i] = HEAPF32[p + 2 * i + 1]; }
    };
    node.connect(flAudio.destination);
    flAudio.flNode = node;
    flAudio.flBlocks = 0;
    Module['_fl_web_audio_start'](flAudio.sampleRate);
  }
  if (flAudio.state !== 'running' && !document.hidden) flAudio.resume();
}

['touchend', 'mouseup', 'keydown'].forEach(function (name) {
  window.addEventListener(name, flOpenAudio, true);
});

// A hidden page is silent and has its progress written back.
document.addEventListener('visibilitychange', function () {
  if (document.hidden) {
    if (flAudio) flAudio.suspend();
    if (runtimeInitialized) flSyncSave();
  } else if (flAudio) {
    flAudio.resume();
  }
});
// For tests and the curious: the context's state and the blocks mixed so far.
Module['audioState'] = function () {
  return flAudio ? { state: flAudio.state, blocks: flAudio.flBlocks } : { state: 'closed', blocks: 0 };
};
