#!/usr/bin/env python3
"""Serves the built page (build-web/) the way a web host would: the .gz copy
with Content-Encoding: gzip where the browser takes it, wasm as
application/wasm, and nothing cached, so a reload always gets the new build.

    serve.py FOLDER [--lan] [PORT]

Listens on 127.0.0.1 unless --lan is given; then on every interface, and
prints the addresses a phone on the same network can open.
"""
import http.server
import os
import socket
import sys

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript",
    ".wasm": "application/wasm",
    ".data": "application/octet-stream",
}


class Handler(http.server.SimpleHTTPRequestHandler):
    def send_head(self):
        path = self.translate_path(self.path.split("?", 1)[0])
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        ext = os.path.splitext(path)[1]
        if ext not in TYPES or not os.path.isfile(path):
            self.send_error(404)
            return None
        body, encoding = path, None
        if "gzip" in self.headers.get("Accept-Encoding", "") and os.path.isfile(path + ".gz"):
            body, encoding = path + ".gz", "gzip"
        f = open(body, "rb")
        self.send_response(200)
        self.send_header("Content-Type", TYPES[ext])
        self.send_header("Content-Length", str(os.path.getsize(body)))
        # The page's loading bar counts decoded bytes.
        self.send_header("X-Decoded-Length", str(os.path.getsize(path)))
        if encoding:
            self.send_header("Content-Encoding", encoding)
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        return f

    def log_message(self, fmt, *args):
        if os.environ.get("FLOORLESS_SERVE_LOG"):
            super().log_message(fmt, *args)


def lan_addresses():
    found = set()
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.connect(("192.0.2.1", 9))  # no packet is sent; this picks the outgoing interface
            found.add(s.getsockname()[0])
    except OSError:
        pass
    return sorted(found)


def main(argv):
    folder, lan, port = argv[0], False, 8080
    for a in argv[1:]:
        if a == "--lan":
            lan = True
        else:
            port = int(a)
    os.chdir(folder)
    host = "0.0.0.0" if lan else "127.0.0.1"
    server = http.server.ThreadingHTTPServer((host, port), Handler)
    port = server.server_address[1]
    print(f"serving {folder} on http://127.0.0.1:{port}/", flush=True)
    if lan:
        for a in lan_addresses():
            print(f"  on this network: http://{a}:{port}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main(sys.argv[1:])
