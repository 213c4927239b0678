// The page's service worker: after the first visit the game loads and plays
// with no network. Each build is its own worker (page.py writes the version
// and the file list in), caching the build's files whole under its own name,
// so a page is always served from one build, never a mix.
//  - install: every file of this build into "floorless-VERSION";
//  - it waits while a page of the old build is still loading, and takes
//    over once that page has started (the page says so), or on the next
//    visit; then the caches of older builds are deleted (never a newer
//    one's, should an older worker activate late);
//  - fetch: the build's files from the cache (the page for any query
//    string; the network should one be missing), anything else from the
//    network as usual.
'use strict';
// The build's time then a hash of its files: names sort as builds were made.
const VERSION = '%FLOORLESS_VERSION%';
const FILES = %FLOORLESS_FILES%;
const CACHE = 'floorless-' + VERSION;
const scope = new URL(self.registration.scope).pathname;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) =>
    // Files named by their hash come from the HTTP cache where the page has
    // just loaded them; the others are revalidated, so no old page slips in.
    cache.addAll(FILES.map((f) => new Request(f, { cache: /\.[0-9a-f]{10}\./.test(f) ? 'default' : 'no-cache' })))));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith('floorless-') && k < CACHE).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

self.addEventListener('message', (event) => {
  if (event.data === 'floorless-started') self.skipWaiting();
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin || !url.pathname.startsWith(scope)) return;
  let name = url.pathname.slice(scope.length);
  if (name === '') name = 'index.html';
  if (!FILES.includes(name)) return;
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(name))
    .then((hit) => hit || fetch(request)));
});
