#!/usr/bin/env python3
"""A fault-injecting HTTP proxy for the chaos soak (scripts/soak.sh), in front of nginx.

Passes every request through to UPSTREAM (keep-alive, ranges and all), except the one path the
soak has armed, which it answers in one of these ways for the next TIMES requests (-1: all):

  500     a "500 Internal Server Error" with a short body
  cut     the upstream's status and headers (Content-Length kept), then only the first CUT
          bytes of the body, then the connection closed: a transfer broken off
  cutlen  the same without Content-Length (the body ends where the connection closes): a
          server whose short body looks complete

Control, on the proxy's own port (the soak's curl, never the launcher):
  GET /__soak/arm?path=/x&mode=cut&times=1&cut=1000   arm one path (replaces the last)
  GET /__soak/clear                                   pass everything through
  GET /__soak/hits                                    how many answers were faulted since arm

  soak_proxy.py UPSTREAM_PORT PORT_FILE

Listens on a free 127.0.0.1 port and writes it into PORT_FILE once it accepts.
"""
import http.client
import os
import re
import http.server
import sys
import threading
import urllib.parse

UPSTREAM_HOST = "127.0.0.1"
UPSTREAM_PORT = int(sys.argv[1])
CHUNK = 65536
HOP_BY_HOP = {"connection", "keep-alive", "proxy-connection", "te", "trailer",
              "transfer-encoding", "upgrade"}

lock = threading.Lock()
fault = {"path": None, "mode": None, "times": 0, "cut": 0, "hits": 0}
local = threading.local()


def without_rand(target):
    """The request target without the launcher's cache-busting rand= parameter."""
    return re.sub(r"[?&]rand=[0-9]*$", "", target)


def take_fault(path):
    """The fault for this request, if it is armed for this path; counts it."""
    path = without_rand(path)
    with lock:
        if fault["path"] != path or fault["times"] == 0:
            return None
        if fault["times"] > 0:
            fault["times"] -= 1
        fault["hits"] += 1
        return fault["mode"], fault["cut"]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def control(self):
        url = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(url.query))
        with lock:
            if url.path == "/__soak/arm":
                fault.update(path=q["path"], mode=q["mode"], times=int(q.get("times", "1")),
                             cut=int(q.get("cut", "0")), hits=0)
                body = "armed\n"
            elif url.path == "/__soak/clear":
                fault.update(path=None, mode=None, times=0, cut=0, hits=0)
                body = "clear\n"
            else:
                body = "%d\n" % fault["hits"]
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def upstream(self):
        conn = getattr(local, "conn", None)
        if conn is None:
            conn = http.client.HTTPConnection(UPSTREAM_HOST, UPSTREAM_PORT, timeout=60)
            local.conn = conn
        return conn

    def forward(self, method):
        headers = {k: v for k, v in self.headers.items()
                   if k.lower() not in HOP_BY_HOP and k.lower() != "host"}
        headers["Host"] = "%s:%d" % (UPSTREAM_HOST, UPSTREAM_PORT)
        for attempt in (1, 2):
            conn = self.upstream()
            try:
                conn.request(method, self.path, headers=headers)
                return conn.getresponse()
            except (http.client.HTTPException, OSError):
                conn.close()
                local.conn = None
                if attempt == 2:
                    raise
        return None

    def serve(self, method):
        if self.path.startswith("/__soak/"):
            self.control()
            return
        armed = take_fault(self.path)
        if armed and armed[0] == "500":
            data = b"<html><body>500 Internal Server Error</body></html>\n"
            self.send_response(500)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if method != "HEAD":
                self.wfile.write(data)
            return
        try:
            resp = self.forward(method)
        except (http.client.HTTPException, OSError):
            self.send_error(502)
            return
        mode, cut = armed if armed else (None, 0)
        self.send_response_only(resp.status, resp.reason)
        for k, v in resp.getheaders():
            if k.lower() in HOP_BY_HOP:
                continue
            if mode == "cutlen" and k.lower() == "content-length":
                continue
            self.send_header(k, v)
        if mode == "cutlen":
            self.send_header("Connection", "close")
        self.end_headers()
        left = cut if mode else -1
        while True:
            want = CHUNK if left < 0 else min(CHUNK, left)
            data = resp.read(want) if want > 0 else b""
            if not data:
                break
            self.wfile.write(data)
            if left >= 0:
                left -= len(data)
        if mode:
            # Whatever the upstream still sends is dropped with its connection.
            self.wfile.flush()
            local.conn.close()
            local.conn = None
            self.close_connection = True
            try:
                self.connection.shutdown(2)
            except OSError:
                pass

    def do_GET(self):
        self.serve("GET")

    def do_HEAD(self):
        self.serve("HEAD")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 256


def main():
    server = Server(("127.0.0.1", 0), Handler)
    with open(sys.argv[2] + ".tmp", "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(sys.argv[2] + ".tmp", sys.argv[2])
    server.serve_forever()


if __name__ == "__main__":
    main()
