#!/usr/bin/env python3
"""Serves the built page (build-web/page/) the way a web host would, and
nothing else: only the files the build listed in page-files.txt, each a
plain file directly in the folder (a symlink is never followed), the .br
or .gz copy with its Content-Encoding where the browser takes it (brotli
first: a fifth smaller, which a slow phone network feels), and cache
headers to match the names: files named by their content hash are kept for
a year, the rest (the page, the service worker, the manifest, the icons)
are revalidated on every load.

    serve.py FOLDER [--lan] [--timeout SECONDS] [--connections N] [PORT]

Listens on 127.0.0.1 (port 8080 by default; 0 picks a free one) unless
--lan is given; then on every interface, and prints the addresses a phone
on the same network can open. Bad arguments or a port that cannot be
listened on are said in one line (exit 2 and 1).

Nobody can hold the server up: a request's head (its line and headers)
must arrive whole within --timeout seconds (15) of the server waiting for
it, so a connection left idle or fed a byte at a time is closed, and so is
one that takes no bytes of its answer for that long; at most --connections
(64) are served at once, a thread each, and one more is answered 503 and
closed at once.
"""
import email.utils
import http.server
import io
import os
import re
import socket
import stat
import sys
import threading
import time
import urllib.parse

TIMEOUT = 15.0  # seconds for a request's head, and for any one send
CONNECTIONS = 64  # served at once; a page load opens about six
BACKLOG = 128  # connections waiting to be taken, as a normal server keeps

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript",
    ".wasm": "application/wasm",
    ".data": "application/octet-stream",
    ".webmanifest": "application/manifest+json",
    ".png": "image/png",
    ".ico": "image/x-icon",
}
# floorless.0123456789.wasm: the name changes whenever the content does.
HASHED = re.compile(r"\.[0-9a-f]{10,}\.[a-z]+$")
NAME = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]*$")


def page_files(folder):
    """The allowlist: the names the build wrote to page-files.txt that are
    bare file names with a type we serve."""
    try:
        with open(os.path.join(folder, "page-files.txt"), encoding="utf-8") as f:
            names = [line.strip() for line in f if line.strip()]
    except OSError as e:
        raise SystemExit(f"serve.py: {folder} is not a built page (no page-files.txt: {e.strerror}); run scripts/web")
    return {n for n in names if NAME.match(n) and os.path.splitext(n)[1] in TYPES}


def preload_links(names):
    """A Link header preloading the program's script, wasm and assets, as the
    page's own preload links do (the same request modes, so the page's
    fetches take them over)."""
    links = []
    for n in sorted(names):
        if n.startswith("floorless.") and HASHED.search(n):
            if n.endswith(".js"):
                links.append(f"<{n}>; rel=preload; as=script")
            elif n.endswith((".wasm", ".data")):
                links.append(f"<{n}>; rel=preload; as=fetch; crossorigin")
    return ", ".join(links)


def plain_file(folder, name):
    """The file's stat if `name` is a regular file in `folder` itself, not
    a symlink to one (lstat does not follow links), else None."""
    try:
        st = os.lstat(os.path.join(folder, name))
    except OSError:
        return None
    return st if stat.S_ISREG(st.st_mode) else None


class HeadReader(io.RawIOBase):
    """The connection's bytes for the request reader, under the handler's
    deadline for the request's head: however the bytes trickle in, the
    head arrives whole by then or the connection is closed."""

    def __init__(self, sock, handler):
        super().__init__()
        self.sock, self.handler = sock, handler

    def readable(self):
        return True

    def readinto(self, b):
        if self.handler.deadline is not None:
            left = self.handler.deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("the request's head took too long")
            self.sock.settimeout(left)
        return self.sock.recv_into(b)


class Handler(http.server.BaseHTTPRequestHandler):
    folder = "."
    allowed = frozenset()
    preloads = ""
    server_version = "floorless"
    sys_version = ""
    timeout = TIMEOUT
    deadline = None

    def setup(self):
        super().setup()
        self.rfile.close()  # the plain reader, whose hold on the socket would keep it open after close()
        self.rfile = io.BufferedReader(HeadReader(self.connection, self))

    def handle_one_request(self):
        # The deadline runs from the moment the server waits for a request:
        # an idle keep-alive connection is closed by it too.
        self.deadline = time.monotonic() + self.timeout
        super().handle_one_request()

    def do_GET(self):
        self.respond(True)

    def do_HEAD(self):
        self.respond(False)

    def respond(self, with_body):
        # The head is in; the answer's sends each have the plain timeout.
        self.deadline = None
        self.connection.settimeout(self.timeout)
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        name = "index.html" if path == "/" else path[1:]
        st = plain_file(self.folder, name) if name in self.allowed else None
        if st is None:
            self.send_error(404)
            return
        body_name, encoding, body_st = name, None, st
        accepted = set()
        for item in self.headers.get("Accept-Encoding", "").split(","):
            coding, _, params = item.partition(";")
            if params.replace(" ", "") not in ("q=0", "q=0.0", "q=0.00", "q=0.000"):
                accepted.add(coding.strip())
        for coding, ext in (("br", ".br"), ("gzip", ".gz")):
            copy = plain_file(self.folder, name + ext) if coding in accepted else None
            if copy is not None:
                body_name, encoding, body_st = name + ext, coding, copy
                break
        tag = '"%x-%x%s"' % (st.st_mtime_ns, st.st_size, "-" + encoding if encoding else "")
        self.send_response(304 if tag in self.headers.get("If-None-Match", "") else 200)
        self.send_header("Content-Type", TYPES[os.path.splitext(name)[1]])
        self.send_header("ETag", tag)
        self.send_header("Last-Modified", email.utils.formatdate(st.st_mtime, usegmt=True))
        self.send_header("Vary", "Accept-Encoding")
        if HASHED.search(name):
            self.send_header("Cache-Control", "public, max-age=31536000, immutable")
        else:
            self.send_header("Cache-Control", "no-cache")
        if name == "index.html" and self.preloads:
            # The page's three pieces start downloading with the page's
            # headers, before its body (whose preload links say the same) is in.
            self.send_header("Link", self.preloads)
        if tag in self.headers.get("If-None-Match", ""):
            self.end_headers()
            return
        # The page's loading bar counts decoded bytes.
        self.send_header("X-Decoded-Length", str(st.st_size))
        if encoding:
            self.send_header("Content-Encoding", encoding)
        self.send_header("Content-Length", str(body_st.st_size))
        self.end_headers()
        if with_body:
            # O_NOFOLLOW: a file swapped for a symlink after the check is refused too.
            fd = os.open(os.path.join(self.folder, body_name), os.O_RDONLY | getattr(os, "O_NOFOLLOW", 0))
            with os.fdopen(fd, "rb") as f:
                self.copyfile(f, self.wfile)

    def copyfile(self, src, dst):
        while True:
            chunk = src.read(1 << 16)
            if not chunk:
                return
            dst.write(chunk)

    def log_message(self, fmt, *args):
        if os.environ.get("FLOORLESS_SERVE_LOG"):
            super().log_message(fmt, *args)


class Server(http.server.ThreadingHTTPServer):
    """A thread a connection, at most `connections` of them at once."""

    request_queue_size = BACKLOG
    daemon_threads = True

    def __init__(self, address, handler, connections):
        self.slots = threading.BoundedSemaphore(connections)
        super().__init__(address, handler)

    def process_request(self, request, client_address):
        if not self.slots.acquire(blocking=False):
            # Full: answered at once and closed, never given a thread.
            try:
                request.setblocking(False)
                request.send(b"HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            except OSError:
                pass
            self.shutdown_request(request)
            return
        try:
            super().process_request(request, client_address)
        except BaseException:
            self.slots.release()
            raise

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            self.slots.release()


def lan_addresses():
    found = set()
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.connect(("192.0.2.1", 9))  # no packet is sent; this picks the outgoing interface
            found.add(s.getsockname()[0])
    except OSError:
        pass
    return sorted(found)


def parse(argv):
    """FOLDER, --lan, the limits and the port, each given once."""
    if not argv:
        raise SystemExit("usage: serve.py FOLDER [--lan] [--timeout SECONDS] [--connections N] [PORT]")
    folder, lan, port, limits = argv[0], False, None, {"--timeout": None, "--connections": None}
    rest = iter(argv[1:])
    for a in rest:
        if a == "--lan" and not lan:
            lan = True
        elif a in limits and limits[a] is None:
            v = next(rest, "")
            if not re.fullmatch(r"[0-9]{1,4}", v) or int(v) == 0:
                raise SystemExit(f"serve.py: {a} takes a whole number from 1 to 9999, not '{v}'")
            limits[a] = int(v)
        elif re.fullmatch(r"[0-9]{1,5}", a) and int(a) <= 65535 and port is None:
            port = int(a)
        elif a == "--lan" or a in limits:
            raise SystemExit(f"serve.py: {a} is given twice")
        else:
            raise SystemExit(f"serve.py: '{a}' is not a port (a number from 0 to 65535), --lan, --timeout or --connections")
    if not os.path.isdir(folder):
        raise SystemExit(f"serve.py: no folder {folder}")
    timeout = TIMEOUT if limits["--timeout"] is None else float(limits["--timeout"])
    connections = CONNECTIONS if limits["--connections"] is None else limits["--connections"]
    return folder, lan, 8080 if port is None else port, timeout, connections


def main(argv):
    try:
        folder, lan, port, timeout, connections = parse(argv)
    except SystemExit as e:
        print(e.code, file=sys.stderr)
        return 2
    Handler.folder = os.path.abspath(folder)
    Handler.timeout = timeout
    try:
        Handler.allowed = frozenset(page_files(Handler.folder))
        Handler.preloads = preload_links(Handler.allowed)
    except SystemExit as e:
        print(e.code, file=sys.stderr)
        return 2
    host = "0.0.0.0" if lan else "127.0.0.1"
    try:
        server = Server((host, port), Handler, connections)
    except OSError as e:
        print(f"serve.py: cannot listen on {host}:{port}: {e.strerror or e}", file=sys.stderr)
        return 1
    port = server.server_address[1]
    print(f"serving {folder} on http://127.0.0.1:{port}/", flush=True)
    if lan:
        for a in lan_addresses():
            print(f"  on this network: http://{a}:{port}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
