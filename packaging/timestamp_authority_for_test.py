#!/usr/bin/python3
"""A throw-away RFC 3161 time-stamp authority for the packaging tests.

packaging/timestamp_authority_for_test.py [--replay] <folder> <lifetime-seconds>

Makes, in <folder> (which must exist and be the test's own), a self-signed
time-stamping certificate (tsa-cert.pem: extended key usage timeStamping,
critical, as RFC 3161 asks of a TSA) with its key and an `openssl ts`
configuration, then serves on 127.0.0.1 only, on a port the system picks:
each POST body is a time-stamp query, answered with the reply of
`openssl ts -reply`. With --replay it answers every query with the reply
it made for the first one: a time-stamp over another signature, as a
faulty or hostile server would give. Once it listens it writes the port to <folder>/port
(written whole, then renamed, so a reader never sees half of it).

It stops by itself after <lifetime-seconds>, and when its standard input
reaches its end, so a test that holds the other end of a pipe stops it by
closing it, or by dying. Exit status: 0 after it stopped, 1 when the
certificate or the socket could not be made, 2 on a usage error.
"""

import http.server
import os
import pathlib
import sys
import tempfile
import threading

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent /
                       "scripts" / "lib"))
import tool  # noqa: E402

# The TSA's policy: a made-up arc under the example OID tree of RFC 5612
# (1.3.6.1.4.1.32473), so it cannot be taken for a real one.
TSA_POLICY = "1.3.6.1.4.1.32473.27.1"
# One answer must not hold the test up: openssl signs a reply in
# milliseconds.
REPLY_SECONDS = 20

TS_CONFIG = """\
[tsa]
default_tsa = tsa_config
[tsa_config]
dir = {folder}
serial = $dir/serial
crypto_device = builtin
signer_cert = $dir/tsa-cert.pem
signer_key = $dir/tsa-key.pem
signer_digest = sha256
default_policy = {policy}
digests = sha256, sha384, sha512, sha1
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def make_authority(folder):
    """Writes the certificate, key, serial file and configuration."""
    key = os.path.join(folder, "tsa-key.pem")
    cert = os.path.join(folder, "tsa-cert.pem")
    made = tool.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
         "-keyout", key, "-out", cert, "-days", "2",
         "-subj", "/CN=corvane test time-stamp authority/O=example.com",
         "-addext", "extendedKeyUsage=critical,timeStamping",
         "-addext", "keyUsage=critical,digitalSignature"], 60, text=True)
    if made.returncode != 0:
        sys.stderr.write(made.stderr)
        return None
    with open(os.path.join(folder, "serial"), "w") as serial:
        serial.write("01\n")
    config = os.path.join(folder, "tsa.cnf")
    with open(config, "w") as out:
        out.write(TS_CONFIG.format(folder=folder, policy=TSA_POLICY))
    return config


class Handler(http.server.BaseHTTPRequestHandler):
    """Answers each POST with `openssl ts -reply` on its body."""

    config = None
    replay = False
    first_reply = None
    lock = threading.Lock()  # openssl ts keeps its serial in a file

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        query = self.rfile.read(length)
        with self.lock:
            reply = self.first_reply if self.replay else None
            if reply is None:
                reply = self.reply_to(query)
                if self.replay and reply:
                    Handler.first_reply = reply
        if not reply:
            self.send_error(500, "openssl ts -reply failed")
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def reply_to(self, query):
        """The reply of `openssl ts -reply` to `query`; empty when it
        failed."""
        with tempfile.TemporaryDirectory(
                dir=os.path.dirname(self.config)) as work:
            query_file = os.path.join(work, "query.tsq")
            reply_file = os.path.join(work, "reply.tsr")
            with open(query_file, "wb") as out:
                out.write(query)
            try:
                tool.run(["openssl", "ts", "-reply", "-config", self.config,
                          "-section", "tsa_config", "-queryfile", query_file,
                          "-out", reply_file], REPLY_SECONDS, check=True)
            except tool.RunError as error:
                tool.log(error.text)
                return b""
            with open(reply_file, "rb") as reply_in:
                return reply_in.read()

    def log_message(self, format, *args):
        pass  # the test's log holds its own lines only


def stop_when_stdin_ends(server):
    sys.stdin.buffer.read()
    server.shutdown()


def main(argv):
    parser = tool.ArgumentParser(__doc__)
    parser.add_argument("--replay", action="store_true",
                        help="answer every query with the first reply")
    parser.add_argument("folder")
    parser.add_argument("lifetime", metavar="lifetime-seconds", type=int)
    options = parser.parse_args(argv[1:])
    Handler.replay = options.replay
    folder = os.path.abspath(options.folder)
    lifetime = options.lifetime
    Handler.config = make_authority(folder)
    if Handler.config is None:
        return 1
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    except OSError as error:
        raise tool.Failure(f"cannot listen on 127.0.0.1: {error}") from error
    port_file = os.path.join(folder, "port")
    with open(port_file + ".new", "w") as out:
        out.write(f"{server.server_address[1]}\n")
    os.rename(port_file + ".new", port_file)
    timer = threading.Timer(lifetime, server.shutdown)
    timer.daemon = True
    timer.start()
    threading.Thread(target=stop_when_stdin_ends, args=(server,),
                     daemon=True).start()
    server.serve_forever()
    server.server_close()
    return 0


if __name__ == "__main__":
    tool.main(main)
