#!/usr/bin/env python3
"""Puts the web page together from what emscripten built and the assets
(packed here into one file), in a folder that holds the page's files and
nothing else (scripts/web runs it):

    page.py assemble BUILD_DIR OUT_DIR   the page from a fresh build
    page.py stamp OUT_DIR                the version again, after editing a
                                         page in place (the update test)

The program's files get their content hash in their names
(floorless.0123456789.wasm), so a host may keep them for a year and an old
page can never load a new build's pieces; index.html names them. The
service worker (sw.js) lists every file of the page and carries a version
(the time of the build, then a hash of all their contents): a new build is
a new worker, which caches the new set whole under its own name and drops
older sets. page-files.txt is
that same list, the allowlist serve.py serves from. Every text-like file
gets a .gz copy beside it, and a .br (brotli) copy where the brotli tool is
installed.
"""
import gzip
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
STATIC = [os.path.join(HERE, "manifest.webmanifest")] + [
    os.path.join(ROOT, "assets", "web", n) for n in ("icon-192.png", "icon-512.png", "icon-maskable-512.png", "favicon.ico")]
COMPRESS = (".html", ".js", ".wasm", ".data", ".webmanifest")


def digest(data, n=10):
    return hashlib.sha256(data).hexdigest()[:n]


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def asset_files():
    """(path in the program's file system, file here) for every asset the
    page carries: assets/ but the page's own files (assets/web/), with the
    UI font cut to the characters the game draws in the whole font's place."""
    assets = os.path.join(ROOT, "assets")
    found = []
    for folder, dirs, files in os.walk(assets):
        rel = os.path.relpath(folder, assets)
        if rel == "web":
            dirs[:] = []
            continue
        dirs.sort()
        for n in sorted(files):
            found.append(("/assets/" + os.path.normpath(os.path.join(rel, n)), os.path.join(folder, n)))
    font = "/assets/fonts/DejaVuSans-Bold.ttf"
    return [(p, os.path.join(assets, "web", "DejaVuSans-Bold-subset.ttf") if p == font else f) for p, f in found]


def pack_assets():
    """The assets in one file, as web_pre.js unpacks them: a 4-byte
    little-endian length, that many bytes of JSON listing [path, size] for
    each file, then the files' bytes one after another."""
    index, blobs = [], []
    for path, source in asset_files():
        with open(source, "rb") as f:
            blob = f.read()
        index.append([path, len(blob)])
        blobs.append(blob)
    head = json.dumps(index, separators=(",", ":")).encode()
    return struct.pack("<I", len(head)) + head + b"".join(blobs)


def minify(js):
    """The program's script with its own names shortened (Debian's terser):
    a fifth less to download. `Module` is the one name the page shares
    with it; everything else reaches the page as a property of Module."""
    terser = shutil.which("terser")
    if not terser:
        sys.exit("page.py: terser is missing (scripts/web installs it: apt-get install terser)")
    env = dict(os.environ)
    env["NODE_PATH"] = "/usr/share/nodejs" + (":" + env["NODE_PATH"] if env.get("NODE_PATH") else "")
    done = subprocess.run([terser, "--compress", "--toplevel", "--mangle", "reserved=['Module']"],
                          input=js, stdout=subprocess.PIPE, env=env, check=True)
    return done.stdout


def assemble(build, out):
    tmp = out + ".new"
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)
    names = {}
    for ext in ("js", "wasm", "data"):
        if ext == "data":
            data = pack_assets()
        else:
            with open(os.path.join(build, "floorless." + ext), "rb") as f:
                data = f.read()
        if ext == "js":
            data = minify(data)
        names[ext] = "floorless.%s.%s" % (digest(data), ext)
        write(os.path.join(tmp, names[ext]), data)
    with open(os.path.join(HERE, "index.html"), encoding="utf-8") as f:
        html = f.read()
    for ext, name in names.items():
        html = html.replace("%%FLOORLESS_%s%%" % ext.upper(), name)
    write(os.path.join(tmp, "index.html"), html.encode())
    for path in STATIC:
        shutil.copyfile(path, os.path.join(tmp, os.path.basename(path)))
    shutil.copyfile(os.path.join(HERE, "sw.js"), os.path.join(tmp, "sw.template.js"))
    stamp(tmp)
    # The whole folder replaces the old one at once, so no stale file stays.
    shutil.rmtree(out, ignore_errors=True)
    os.rename(tmp, out)


def stamp(out):
    """The file list and version of the page as it now is in `out`: sw.js,
    page-files.txt and the .gz copies."""
    files = sorted(n for n in os.listdir(out)
                   if not n.endswith((".gz", ".br", ".txt")) and n not in ("sw.js", "sw.template.js"))
    files.remove("index.html")
    files.insert(0, "index.html")
    h = hashlib.sha256()
    for n in files:
        with open(os.path.join(out, n), "rb") as f:
            h.update(n.encode() + b"\0" + f.read())
    with open(os.path.join(out, "sw.template.js"), encoding="utf-8") as f:
        sw = f.read()
    h.update(sw.encode())
    # The build's time first, so that versions sort as builds were made.
    version = time.strftime("%Y%m%d%H%M%S", time.gmtime()) + "-" + h.hexdigest()[:12]
    sw = sw.replace("%FLOORLESS_VERSION%", version).replace("%FLOORLESS_FILES%", json.dumps(files))
    write(os.path.join(out, "sw.js"), sw.encode())
    write(os.path.join(out, "page-files.txt"), ("\n".join(files + ["sw.js"]) + "\n").encode())
    brotli = shutil.which("brotli")
    for n in files + ["sw.js"]:
        if n.endswith(COMPRESS):
            path = os.path.join(out, n)
            with open(path, "rb") as f:
                write(path + ".gz", gzip.compress(f.read(), 9, mtime=0))
            if brotli:
                subprocess.run([brotli, "--force", "--quality=11", "--lgwin=24", "--output=" + path + ".br", path], check=True)


def main(argv):
    if len(argv) == 3 and argv[0] == "assemble":
        assemble(argv[1], argv[2])
    elif len(argv) == 2 and argv[0] == "stamp":
        stamp(argv[1])
    else:
        print("usage: page.py assemble BUILD_DIR OUT_DIR | page.py stamp OUT_DIR", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
