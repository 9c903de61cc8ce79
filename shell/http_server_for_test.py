#!/usr/bin/python3
"""An HTTP server on 127.0.0.1 for the HTTP client's and the crash sender's
tests under Wine, started by the test itself (shell/http_server_for_test.h).

    http_server_for_test.py DIR [--lifetime SECONDS]

Binds port 0 and writes the port to DIR/port. Each request it has read whole
is recorded before the answer as DIR/request-<n>.txt (n from 1, written
under a temporary name, then renamed), its body (gzip undone when the
request says Content-Encoding: gzip) as DIR/request-<n>.body, and the files
of a multipart/form-data body as DIR/request-<n>.<field>. The record's lines:

    method POST
    path /ok/minidump?x=1
    header <lower-cased name>: <value>
    body-length <bytes as received>
    multipart ok | multipart error <reason>
    field <name> <value>
    file <field> <file name> <bytes>

The first path segment chooses the answer:
    ok        200, "  test-report-<n>\\r\\n" (an id with space around it)
    status    /status/<code>[?retry_after=<text>]: that status, body "status"
    hang      no answer until the server stops
    redirect  302 to /ok on the same server
    big       200 with ?size=<bytes> (default 4 MiB) of "x"
    junk      200 with 300 bytes of binary junk
    echo      200 with the request's body
    range     the bytes 0..9 repeated to 1000 bytes; 206 from "Range: bytes=N-"
    twice     200 with the header X-Twice twice ("a", "b")
    stall     200, Content-Length 100, 10 bytes, then nothing
    close     closes the connection without an answer
The server ends when DIR/stop appears, or after the lifetime (default 300 s),
and then writes DIR/stopped.
"""

import argparse
import email.parser
import email.policy
import gzip
import http.server
import os
import socketserver
import sys
import threading
import time
import urllib.parse


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, folder):
        super().__init__(("127.0.0.1", 0), Handler)
        self.folder = folder
        self.lock = threading.Lock()
        self.count = 0
        self.stopping = threading.Event()

    def next_number(self):
        with self.lock:
            self.count += 1
            return self.count


def parse_multipart(content_type, body):
    """(fields, files, error): text fields, (field, file name, bytes)."""
    if not content_type.startswith("multipart/form-data"):
        return {}, [], "not multipart/form-data"
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    if not message.is_multipart():
        return {}, [], "no parts"
    if message.defects:
        return {}, [], "defects: " + ", ".join(type(d).__name__ for d in message.defects)
    fields, files = {}, []
    for part in message.iter_parts():
        name = part.get_param("name", header="content-disposition")
        if name is None:
            return {}, [], "a part without a name"
        payload = part.get_payload(decode=True) or b""
        filename = part.get_filename()
        if filename is not None:
            files.append((name, filename, payload))
        else:
            fields[name] = payload.decode("utf-8", "replace")
    return fields, files, None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.answer()

    def do_POST(self):
        self.answer()

    def record(self, number, body):
        folder = self.server.folder
        lines = ["method " + self.command, "path " + self.path]
        for name, value in self.headers.items():
            lines.append("header %s: %s" % (name.lower(), value))
        lines.append("body-length %d" % len(body))
        if self.headers.get("Content-Encoding", "").lower() == "gzip":
            try:
                body = gzip.decompress(body)
            except Exception as error:  # Recorded, not raised: a test reads it.
                lines.append("gzip error " + str(error))
        with open(os.path.join(folder, "request-%d.body" % number), "wb") as out:
            out.write(body)
        if self.command == "POST":
            fields, files, error = parse_multipart(
                self.headers.get("Content-Type", ""), body)
            lines.append("multipart " + ("ok" if error is None else "error " + error))
            for name, value in sorted(fields.items()):
                lines.append("field %s %s" % (name, value.replace("\n", "\\n")))
            for field, filename, payload in files:
                lines.append("file %s %s %d" % (field, filename, len(payload)))
                path = os.path.join(folder, "request-%d.%s" % (number, field))
                with open(path, "wb") as out:
                    out.write(payload)
        path = os.path.join(folder, "request-%d.txt" % number)
        with open(path + ".tmp", "w", encoding="utf-8") as out:
            out.write("\n".join(lines) + "\n")
        os.replace(path + ".tmp", path)

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def answer(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        number = self.server.next_number()
        self.record(number, body)
        url = urllib.parse.urlsplit(self.path)
        segments = [s for s in url.path.split("/") if s]
        mode = segments[0] if segments else ""
        query = urllib.parse.parse_qs(url.query)
        if mode == "ok":
            self.send(200, b"  test-report-%d\r\n" % number)
        elif mode == "status":
            code = int(segments[1]) if len(segments) > 1 else 500
            headers = [("Retry-After", v) for v in query.get("retry_after", [])]
            self.send(code, b"status", headers)
        elif mode == "hang":
            self.server.stopping.wait()
        elif mode == "redirect":
            self.send(302, b"", [("Location", "/ok/redirected")])
        elif mode == "big":
            size = int(query.get("size", [str(4 << 20)])[0])
            self.send(200, b"x" * size)
        elif mode == "junk":
            self.send(200, bytes(range(256)) + b"\x00\xff" * 22)
        elif mode == "echo":
            self.send(200, body)
        elif mode == "range":
            content = b"0123456789" * 100
            match = self.headers.get("Range", "")
            if match.startswith("bytes=") and match.endswith("-"):
                start = int(match[len("bytes="):-1])
                self.send(206, content[start:], [
                    ("Content-Range", "bytes %d-%d/%d" % (start, len(content) - 1, len(content)))])
            else:
                self.send(200, content)
        elif mode == "twice":
            self.send(200, b"twice", [("X-Twice", "a"), ("X-Twice", "b")])
        elif mode == "stall":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            self.server.stopping.wait()
        elif mode == "close":
            self.close_connection = True
            self.connection.shutdown(2)
        else:
            self.send(404, b"unknown mode")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--lifetime", type=float, default=300)
    args = parser.parse_args()
    # Off the test's own streams: a test runner waits for those to close.
    log = os.open(os.path.join(args.folder, "server.log"), os.O_WRONLY | os.O_CREAT | os.O_APPEND)
    os.dup2(log, 1)
    os.dup2(log, 2)
    null = os.open(os.devnull, os.O_RDONLY)
    os.dup2(null, 0)
    server = Server(args.folder)
    port_path = os.path.join(args.folder, "port")
    with open(port_path + ".tmp", "w") as out:
        out.write(str(server.server_address[1]))
    os.replace(port_path + ".tmp", port_path)
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1})
    thread.daemon = True
    thread.start()
    stop = os.path.join(args.folder, "stop")
    deadline = time.monotonic() + args.lifetime
    while not os.path.exists(stop) and time.monotonic() < deadline:
        time.sleep(0.05)
    server.stopping.set()
    server.shutdown()
    server.server_close()
    with open(os.path.join(args.folder, "stopped"), "w") as out:
        out.write("stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
