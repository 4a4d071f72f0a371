#!/usr/bin/env python3
"""Serves the browser build on 127.0.0.1 and prints its address.

Usage: serve_web.py FOLDER [PORT]   (PORT 0 takes any free port; so does a busy one, with a word)
"""
import errno
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    # The module must come as application/wasm for the browser to compile it while it loads.
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
    }

    def end_headers(self):
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    folder = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) == 3 else 8015
    handler = functools.partial(Handler, directory=folder)
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    except OSError as error:
        if error.errno != errno.EADDRINUSE or port == 0:
            sys.exit(f"serve_web.py: cannot serve on port {port}: {error.strerror}")
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        print(f"Port {port} is busy; serving on port {server.server_address[1]} instead.", flush=True)
    with server:
        print(f"Quorv-2 is at http://127.0.0.1:{server.server_address[1]}/ (Ctrl+C stops)", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
