"""Serves DIR over HTTP on 127.0.0.1, as a server may that is hostile or slow:
/endless/PATH answers with bytes that never end, /slow/PATH with one byte
every 20 s, /reason/PATH is not found, for a reason with escape codes that
would clear the screen, /redirect/PATH sends the client to /PATH, and
/file/PATH sends it to file:///PATH; any other path is DIR's file. Writes
"port N" once it listens.
Usage: python3 .ci/hostile-server.py DIR"""
import functools
import http.server
import sys
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/endless/"):
            self.answer()
            chunk = b"x" * 65536
            while True:
                self.wfile.write(chunk)
        elif self.path.startswith("/slow/"):
            self.answer()
            while True:
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(20)
        elif self.path.startswith("/reason/"):
            self.send_response(404, "gone \x1b[2J\x1b[1;1Hinstalled")
            self.end_headers()
        elif self.path.startswith("/redirect/"):
            self.moved(self.path[len("/redirect"):])
        elif self.path.startswith("/file/"):
            self.moved("file://" + self.path[len("/file"):])
        else:
            super().do_GET()

    def answer(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()

    def moved(self, to):
        self.send_response(302)
        self.send_header("Location", to)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1]))
server.daemon_threads = True
print("port", server.server_address[1], flush=True)
try:
    server.serve_forever()
except (BrokenPipeError, ConnectionResetError):
    pass
