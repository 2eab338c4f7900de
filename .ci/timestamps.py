"""A time-stamping server (RFC 3161) for CI, on 127.0.0.1: it answers each
request that is POSTed to it with openssl ts, signed by the certificate and
key given. It prints the port that it listens on.
Usage: python3 .ci/timestamps.py CERT KEY CHAIN"""
import http.server
import os
import subprocess
import sys
import tempfile

cert, key, chain = sys.argv[1:4]
serial = tempfile.NamedTemporaryFile("w", delete=False)
serial.write("01\n")
serial.close()
config = tempfile.NamedTemporaryFile("w", suffix=".cnf", delete=False)
config.write(f"[ci]\nsigner_digest = sha256\ndefault_policy = 1.2.3.4\ndigests = sha256\n"
             f"accuracy = secs:1\nserial = {serial.name}\ness_cert_id_alg = sha256\n")
config.close()


class Stamps(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        with tempfile.TemporaryDirectory() as dir:
            with open(os.path.join(dir, "query"), "wb") as file:
                file.write(query)
            done = subprocess.run(["openssl", "ts", "-reply", "-config", config.name, "-section", "ci",
                                   "-queryfile", os.path.join(dir, "query"), "-signer", cert, "-inkey", key,
                                   "-chain", chain, "-out", os.path.join(dir, "reply")], capture_output=True)
            if done.returncode != 0:
                self.send_error(500, done.stderr.decode(errors="replace")[-200:])
                return
            with open(os.path.join(dir, "reply"), "rb") as file:
                reply = file.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


server = http.server.HTTPServer(("127.0.0.1", 0), Stamps)
print(f"port {server.server_port}", flush=True)
server.serve_forever()
