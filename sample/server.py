#!/usr/bin/env python3
"""The sample web application of the run command: a small HTTP server on
127.0.0.1 that serves the pages of site/.

- Listens on 127.0.0.1 only, on the given port (0: a free one), and writes the
  port it got to --port-file once it listens.
- "{{BASE}}" in a page becomes this server's own address and "{{DEAD}}" the
  address of a port where nothing listens, so pages can name each other and a
  page that cannot be reached.
- Answers POST like GET (the program probes each address it opens with a
  POST) and delays the start page by --start-delay seconds, so that the
  program's splash stays up for a moment.
- answer.html shows, HTML-escaped, the fields of the form posted to it
  (application/x-www-form-urlencoded, at most MAX_FORM_BYTES; a longer body
  is refused with 413 unread) in place of "{{POSTED}}".
- Logs each request (time, verb, path, user agent) to --log, the body posted
  to answer.html (percent-encoded where it is not already), and "done" when
  the answer has gone out; stops by itself after --lifetime seconds or
  --max-requests requests, or once its port file is deleted (so that whoever
  started it, a test among them, can end it without knowing its process).
"""
import argparse
import html
import http.server
import os
import socket
import sys
import threading
import time
import urllib.parse

SITE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "site")
MAX_FORM_BYTES = 4096
MAX_FORM_FIELDS = 20


def posted_fields(body):
    """The fields of an urlencoded form body as HTML, each name and value
    escaped; "(nothing)" when there are none."""
    try:
        fields = urllib.parse.parse_qsl(body.decode("utf-8", "replace"), keep_blank_values=True,
                                        max_num_fields=MAX_FORM_FIELDS)
    except ValueError:
        return "(too many fields)"
    if not fields:
        return "(nothing)"
    return "<br>".join("%s = %s" % (html.escape(name), html.escape(value)) for name, value in fields)


def unused_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--start-delay", type=float, default=3.0)
    parser.add_argument("--lifetime", type=float, default=600.0)
    parser.add_argument("--max-requests", type=int, default=500)
    args = parser.parse_args()

    dead = "http://127.0.0.1:%d" % unused_port()
    lock = threading.Lock()
    state = {"count": 0}

    def log(line):
        with lock:
            with open(args.log, "a", encoding="utf-8") as f:
                f.write("%.3f %s\n" % (time.time(), line))

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def serve(self):
            with lock:
                state["count"] += 1
                over = state["count"] > args.max_requests
            agent = self.headers.get("User-Agent", "")
            path = self.path.split("?", 1)[0]
            log("%s %s %s" % (self.command, path, agent))
            if over:
                self.send_error(503)
                return
            try:
                length = int(self.headers.get("Content-Length") or 0)
            except ValueError:
                length = -1
            if length < 0 or length > MAX_FORM_BYTES:
                # Not read: the connection closes after the answer.
                self.send_error(413 if length > 0 else 400)
                log("done %s %s refused" % (self.command, path))
                return
            form = self.rfile.read(length) if length else b""
            if len(form) < length:
                log("done %s %s short body" % (self.command, path))
                return
            name = "index.html" if path in ("/", "") else path.lstrip("/")
            file = os.path.normpath(os.path.join(SITE, name))
            if not file.startswith(SITE + os.sep) or not os.path.isfile(file):
                self.send_error(404)
                log("done %s %s 404" % (self.command, path))
                return
            if name == "index.html" and args.start_delay > 0:
                time.sleep(args.start_delay)
            with open(file, "rb") as f:
                body = f.read()
            if name.endswith(".html"):
                base = "http://127.0.0.1:%d" % self.server.server_address[1]
                body = body.replace(b"{{BASE}}", base.encode()).replace(b"{{DEAD}}", dead.encode())
                if name == "answer.html":
                    content_type = self.headers.get("Content-Type", "").split(";", 1)[0].strip().lower()
                    fields = posted_fields(form) if content_type == "application/x-www-form-urlencoded" else "(nothing)"
                    body = body.replace(b"{{POSTED}}", fields.encode("utf-8"))
                    log("posted %s" % urllib.parse.quote_from_bytes(form, safe="=&+%"))
                kind = "text/html; charset=utf-8"
            elif name.endswith(".js"):
                kind = "application/javascript"
            else:
                kind = "application/octet-stream"
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)
            log("done %s %s 200" % (self.command, path))

        do_GET = serve
        do_POST = serve

        def log_message(self, *unused):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(args.port_file + ".tmp", args.port_file)
    stopper = threading.Timer(args.lifetime, server.shutdown)
    stopper.daemon = True
    stopper.start()

    def watch_port_file():
        while os.path.exists(args.port_file):
            time.sleep(0.2)
        server.shutdown()

    watcher = threading.Thread(target=watch_port_file, daemon=True)
    watcher.start()
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
