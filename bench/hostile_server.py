#!/usr/bin/env python3
"""An update server that misbehaves: serves a published tree, but answers every client file copy
(element/...) with the chosen fault. For measuring what a run costs against it.

  hostile_server.py SERVERDIR PORT endless|endless404|endless500|trickle
"""
import http.server
import os
import sys
import time

root, port, fault = sys.argv[1], int(sys.argv[2]), sys.argv[3]
CHUNK = os.urandom(64 * 1024)


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def log_message(self, *args):
        pass

    def do_GET(self):
        if not self.path.startswith("/element/"):
            return super().do_GET()
        status = {"endless404": 404, "endless500": 500}.get(fault, 200)
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        try:
            while True:
                data = CHUNK if fault != "trickle" else CHUNK[:1]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
                if fault == "trickle":
                    self.wfile.flush()
                    time.sleep(0.05)
        except (BrokenPipeError, ConnectionResetError):
            pass


http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
