#!/usr/bin/python3
"""A static web host on 127.0.0.1 for the update tests under Wine, started by
the test itself (updates/feed_server_for_test.h).

    feed_server_for_test.py DIR [--lifetime SECONDS]

Serves the files of DIR/www, binds port 0 and writes the port to DIR/port.
Every request is logged, before the answer, as one line of DIR/requests.log:
"<method> <path> <Range header or ->". The first path segment chooses how:
    files     /files/<name>: the file; "Range: bytes=N-" gives 206 and the
              rest from N
    norange   /norange/<name>: the file, always whole (200), Range ignored
    cut       /cut/<bytes>/<name>: as files, but the connection closes after
              that many bytes of the body (the headers promise all of it)
    hang      no answer until the server stops
    status    /status/<code>: that status, body "status"
The server ends when DIR/stop appears, or after the lifetime (default 300 s),
and then writes DIR/stopped.
"""

import argparse
import http.server
import os
import socketserver
import sys
import threading
import time


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, folder):
        super().__init__(("127.0.0.1", 0), Handler)
        self.folder = folder
        self.lock = threading.Lock()
        self.stopping = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *arguments):
        pass

    def record(self):
        line = f"{self.command} {self.path} {self.headers.get('Range', '-')}\n"
        with self.server.lock:
            with open(os.path.join(self.server.folder, "requests.log"), "a") as log:
                log.write(line)

    def answer(self, status, body, headers=()):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def read_file(self, name):
        www = os.path.realpath(os.path.join(self.server.folder, "www"))
        path = os.path.realpath(os.path.join(www, name))
        if not path.startswith(www + os.sep) or not os.path.isfile(path):
            return None
        with open(path, "rb") as source:
            return source.read()

    def do_GET(self):
        self.record()
        parts = self.path.split("?")[0].split("/")[1:]
        kind = parts[0] if parts else ""
        if kind == "hang":
            self.server.stopping.wait()
            return
        if kind == "status" and len(parts) > 1 and parts[1].isdigit():
            self.answer(int(parts[1]), b"status")
            return
        cut = None
        if kind == "cut" and len(parts) > 2 and parts[1].isdigit():
            cut = int(parts[1])
            parts = parts[1:]
        if kind not in ("files", "norange", "cut") or len(parts) < 2:
            self.answer(404, b"not found")
            return
        content = self.read_file("/".join(parts[1:]))
        if content is None:
            self.answer(404, b"not found")
            return
        start = 0
        range_header = self.headers.get("Range", "")
        if kind != "norange" and range_header.startswith("bytes=") and \
                range_header.endswith("-") and range_header[6:-1].isdigit():
            start = int(range_header[6:-1])
            if start >= len(content):
                self.answer(416, b"", [("Content-Range", f"bytes */{len(content)}")])
                return
        body = content[start:]
        self.send_response(206 if start else 200)
        self.send_header("Content-Length", str(len(body)))
        if start:
            self.send_header("Content-Range",
                             f"bytes {start}-{len(content) - 1}/{len(content)}")
        self.end_headers()
        if cut is not None:
            self.wfile.write(body[:cut])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
            return
        self.wfile.write(body)


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--lifetime", type=float, default=300)
    arguments = parser.parse_args(argv)
    os.makedirs(os.path.join(arguments.folder, "www"), exist_ok=True)
    server = Server(arguments.folder)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    port_file = os.path.join(arguments.folder, "port")
    with open(port_file + ".new", "w") as out:
        out.write(str(server.server_address[1]))
    os.replace(port_file + ".new", port_file)
    deadline = time.monotonic() + arguments.lifetime
    stop_file = os.path.join(arguments.folder, "stop")
    while time.monotonic() < deadline and not os.path.exists(stop_file):
        time.sleep(0.05)
    server.stopping.set()
    server.shutdown()
    server.server_close()
    with open(os.path.join(arguments.folder, "stopped"), "w") as out:
        out.write("stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
