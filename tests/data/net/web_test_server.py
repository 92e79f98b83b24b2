#!/usr/bin/env python3
"""Loopback HTTP(S) server for the web request tests.

Prints its port on the first line of standard output and runs until its
standard input closes. Runs in its own process, so the test process holds no
server threads and ThreadSanitizer sees only the client.

Routes (query parameters in brackets):
  /hello                 "hello world" with the header X-Velmo: yes
  /echo                  JSON: method, path, query, content_type, body, form pairs
  /missing               404 "nothing here"
  /big [n, chunked]      n bytes of 'x' (default 2 MiB); chunked=1 sends no length
  /slow [ms]             waits, then "late"
  /redirect              302 to /hello
  /redirect-file         302 to file:///etc/passwd
  /drip [n, ms]          n bytes with a length header, one every ms
  /stall [ms]            claims 100 bytes, sends 10, then waits ms and hangs up
  /reply [text]          the text as the body, for any method
  /png                   a 2x1 RGBA PNG image
  /flaky [key, fail]     500 for the first `fail` hits of key, then "ok"
  /hits [key]            how many times /flaky saw key
"""
import argparse
import json
import ssl
import struct
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlsplit

def png_2x1():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"\x00" + bytes([255, 0, 0, 255, 0, 0, 255, 128])
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 1, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


hits = {}
hits_lock = threading.Lock()


class Server(ThreadingHTTPServer):
    request_queue_size = 256
    daemon_threads = True


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def send_body(self, status, body, ctype="text/plain", headers=()):
        if isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        parts = urlsplit(self.path)
        q = dict(parse_qsl(parts.query, keep_blank_values=True))
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path = parts.path
        if path == "/hello":
            self.send_body(200, "hello world", headers=[("X-Velmo", "yes")])
        elif path == "/echo":
            text = body.decode("utf-8", "replace")
            form = parse_qsl(text, keep_blank_values=True) if "form" in (self.headers.get("Content-Type") or "") else []
            self.send_body(200, json.dumps({
                "method": self.command, "path": path, "query": parts.query,
                "content_type": self.headers.get("Content-Type") or "", "body": text,
                "form": [[k, v] for k, v in form]}), "application/json")
        elif path == "/missing":
            self.send_body(404, "nothing here")
        elif path == "/big":
            n = int(q.get("n", 2 << 20))
            if q.get("chunked") == "1":
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                step = 64 << 10
                try:
                    for off in range(0, n, step):
                        piece = b"x" * min(step, n - off)
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    self.wfile.write(b"0\r\n\r\n")
                except OSError:
                    self.close_connection = True
            else:
                self.send_body(200, b"x" * n, "application/octet-stream")
        elif path == "/slow":
            time.sleep(int(q.get("ms", 1500)) / 1000)
            self.send_body(200, "late")
        elif path == "/redirect":
            self.send_body(302, "", headers=[("Location", "/hello")])
        elif path == "/redirect-file":
            self.send_body(302, "", headers=[("Location", "file:///etc/passwd")])
        elif path == "/drip":
            n, ms = int(q.get("n", 10)), int(q.get("ms", 100))
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            try:
                for _ in range(n):
                    self.wfile.write(b"d")
                    self.wfile.flush()
                    time.sleep(ms / 1000)
            except OSError:
                pass
            self.close_connection = True
        elif path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            try:
                self.wfile.write(b"s" * 10)
                self.wfile.flush()
            except OSError:
                pass
            time.sleep(int(q.get("ms", 10000)) / 1000)
            self.close_connection = True
        elif path == "/png":
            self.send_body(200, png_2x1(), "image/png")
        elif path == "/reply":
            self.send_body(200, q.get("text", ""))
        elif path in ("/flaky", "/hits"):
            key = q.get("key", "")
            with hits_lock:
                if path == "/flaky":
                    hits[key] = hits.get(key, 0) + 1
                count = hits.get(key, 0)
            if path == "/hits":
                self.send_body(200, str(count))
            elif count <= int(q.get("fail", 1)):
                self.send_body(500, "failing")
            else:
                self.send_body(200, "ok")
        else:
            self.send_body(404, "no route " + path)

    do_GET = do_POST = do_PUT = handle_any


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert")
    ap.add_argument("--key")
    args = ap.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()  # the test closes our input when it is done


if __name__ == "__main__":
    main()
