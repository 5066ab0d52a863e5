#!/usr/bin/env python3
"""A TLS front for the end-to-end tests' loopback HTTP server.

Started by a test (a Windows program under Wine, which can start a Unix
program), it makes a certificate authority of its own and server
certificates with openssl, listens on loopback with one port per
certificate kind, and relays every connection whose handshake completes to
the test's plain HTTP server, which records the requests. Nothing it
relays is looked at here.

The kinds:
  trusted     localhost, signed by the authority; plain HTTP on the same port
  selfsigned  localhost, signed by its own key
  expired     localhost, signed by the authority, valid only in the past
  wronghost   another host name, signed by the authority
  stall       accepts the connection and never answers the handshake

The test is told everything over one control connection, which this
program opens to the port the test listens on:
  authority <hex of the authority's DER>
  listen <kind> <port>        (one line a kind)
  ready
  handshake <kind> <version>  (a handshake completed)
  plain trusted               (a plain HTTP connection to the trusted port)
  refused <kind> <reason>     (a handshake did not complete)
  accepted stall
  error <text>                (and the program ends)
The program ends when the test closes the control connection (or its
process ends), and in any case after --lifetime seconds. It binds nothing
but loopback addresses.
"""

import argparse
import datetime
import os
import select
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

KINDS = ("trusted", "selfsigned", "expired", "wronghost", "stall")
MAX_CONNECTIONS = 32  # a kind; more are closed at once
HANDSHAKE_SECONDS = 20
IDLE_SECONDS = 60


class Control:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.settimeout(None)
        self.lock = threading.Lock()

    def say(self, line):
        with self.lock:
            try:
                self.sock.sendall((line.replace("\n", " ") + "\n").encode("utf-8", "replace"))
            except OSError:
                pass

    def wait_closed(self, lifetime):
        deadline = time.monotonic() + lifetime
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.sock], [], [], min(left, 1.0))
            if ready:
                try:
                    if not self.sock.recv(4096):
                        return
                except OSError:
                    return


def openssl(tool, folder, *args):
    done = subprocess.run([tool] + list(args), cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=60)
    if done.returncode != 0:
        raise RuntimeError("openssl %s: %s" % (args[0], done.stderr.decode("utf-8", "replace").strip()))


def stamp(moment):
    return moment.strftime("%Y%m%d%H%M%SZ")


def make_certificates(tool, folder):
    """Writes <kind>.pem for every certificate kind, server.key and ca.der."""
    tag = "%d-%d" % (os.getpid(), int(time.time()))
    openssl(tool, folder, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
            "-days", "30", "-subj", "/O=Velmora Tests/CN=Velmora Test Authority " + tag,
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl(tool, folder, "x509", "-in", "ca.pem", "-outform", "DER", "-out", "ca.der")
    # One key serves every server certificate.
    openssl(tool, folder, "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key",
            "-out", "localhost.csr", "-subj", "/CN=localhost")
    openssl(tool, folder, "req", "-new", "-key", "server.key", "-out", "wrong.csr", "-subj", "/CN=wrong-host.invalid")
    openssl(tool, folder, "req", "-x509", "-key", "server.key", "-out", "selfsigned.pem", "-days", "30",
            "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost")

    # The authority signs through "openssl ca", the one command that takes
    # any validity period (the expired certificate's lies in the past).
    with open(os.path.join(folder, "index.txt"), "w"):
        pass
    with open(os.path.join(folder, "serial"), "w") as f:
        f.write("1000\n")
    with open(os.path.join(folder, "ca.cnf"), "w") as f:
        f.write("[ca]\ndefault_ca = authority\n"
                "[authority]\ndatabase = index.txt\nnew_certs_dir = .\nserial = serial\n"
                "default_md = sha256\npolicy = any\nunique_subject = no\ncopy_extensions = none\n"
                "[any]\ncommonName = supplied\n")
    now = datetime.datetime.now(datetime.timezone.utc)
    current = (stamp(now - datetime.timedelta(days=1)), stamp(now + datetime.timedelta(days=30)))
    past = (stamp(now - datetime.timedelta(days=60)), stamp(now - datetime.timedelta(days=30)))
    rows = (("localhost.csr", "trusted.pem", "localhost", current),
            ("localhost.csr", "expired.pem", "localhost", past),
            ("wrong.csr", "wronghost.pem", "wrong-host.invalid", current))
    for csr, out, host, (start, end) in rows:
        extensions = out + ".ext"
        with open(os.path.join(folder, extensions), "w") as f:
            f.write("basicConstraints = critical,CA:FALSE\nkeyUsage = critical,digitalSignature,keyEncipherment\n"
                    "extendedKeyUsage = serverAuth\nsubjectAltName = DNS:%s\n" % host)
        openssl(tool, folder, "ca", "-batch", "-config", "ca.cnf", "-cert", "ca.pem", "-keyfile", "ca.key",
                "-in", csr, "-out", out, "-notext", "-startdate", start, "-enddate", end, "-extfile", extensions)


def listen_loopback():
    """A listener on 127.0.0.1 at a free port, with one on ::1 at the same
    port where the host has ::1 (a name like localhost may resolve to either)."""
    for _ in range(20):
        v4 = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        v4.bind(("127.0.0.1", 0))
        port = v4.getsockname()[1]
        if not socket.has_ipv6:
            return port, [v4]
        v6 = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
        try:
            v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            v6.bind(("::1", port))
        except OSError as e:
            v6.close()
            if e.errno in (98,):  # in use: another port for both
                v4.close()
                continue
            return port, [v4]
        return port, [v4, v6]
    raise RuntimeError("no free loopback port")


class Relay:
    def __init__(self, control, backend_port, folder):
        self.control = control
        self.backend_port = backend_port
        self.folder = folder
        self.held = []  # stalled connections, kept open until the end
        self.lock = threading.Lock()

    def context(self, kind):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(self.folder, kind + ".pem"), os.path.join(self.folder, "server.key"))
        return context

    def start(self, kind):
        context = None if kind == "stall" else self.context(kind)
        port, listeners = listen_loopback()
        slots = threading.BoundedSemaphore(MAX_CONNECTIONS)
        for listener in listeners:
            listener.listen(16)
            threading.Thread(target=self.accept, args=(listener, kind, context, slots), daemon=True).start()
        return port

    def accept(self, listener, kind, context, slots):
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            if not slots.acquire(blocking=False):
                conn.close()
                continue
            threading.Thread(target=self.serve, args=(conn, kind, context, slots), daemon=True).start()

    def serve(self, conn, kind, context, slots):
        try:
            if kind == "stall":
                self.control.say("accepted stall")
                with self.lock:
                    self.held.append(conn)
                return  # the connection stays open, unanswered, until the program ends
            conn.settimeout(HANDSHAKE_SECONDS)
            if kind == "trusted":
                # The same port answers plain HTTP too: http://localhost:<port>
                # is the https origin's own host and port under the other scheme.
                try:
                    first = conn.recv(1, socket.MSG_PEEK)
                except OSError:
                    first = b""
                if not first:
                    conn.close()
                    return
                if first != b"\x16":  # not a TLS handshake record
                    self.control.say("plain %s" % kind)
                    self.pipe(conn)
                    return
            try:
                tls = context.wrap_socket(conn, server_side=True)
            except (ssl.SSLError, OSError) as e:
                self.control.say("refused %s %s" % (kind, getattr(e, "reason", None) or e))
                conn.close()
                return
            self.control.say("handshake %s %s" % (kind, tls.version()))
            self.pipe(tls)
        finally:
            if kind != "stall":
                slots.release()

    def pipe(self, client):
        """Relays between `client` (TLS or plain) and the backend until either ends."""
        tls = client
        try:
            backend = socket.create_connection(("127.0.0.1", self.backend_port), timeout=10)
        except OSError as e:
            self.control.say("error backend %s" % e)
            tls.close()
            return
        tls.settimeout(10)
        backend.settimeout(10)
        try:
            while True:
                if isinstance(tls, ssl.SSLSocket) and tls.pending():
                    ready = [tls]
                else:
                    ready, _, _ = select.select([tls, backend], [], [], IDLE_SECONDS)
                    if not ready:
                        return
                for source in ready:
                    target = backend if source is tls else tls
                    try:
                        data = source.recv(65536)
                    except ssl.SSLWantReadError:
                        continue
                    if not data:
                        if source is backend and isinstance(tls, ssl.SSLSocket):
                            try:
                                tls.unwrap()
                            except (ssl.SSLError, OSError):
                                pass
                        return
                    target.sendall(data)
        except (ssl.SSLError, OSError):
            return
        finally:
            backend.close()
            tls.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--control", type=int, required=True)
    parser.add_argument("--backend", type=int, required=True)
    parser.add_argument("--openssl", default="openssl")
    parser.add_argument("--lifetime", type=float, default=300)
    parser.add_argument("--quiet", action="store_true", help="detach from the output of whoever started it")
    args = parser.parse_args()
    if args.quiet:
        # A test runner waits for its test's output to close: hold none of it.
        null = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(null, fd)

    control = Control(args.control)
    try:
        with tempfile.TemporaryDirectory(prefix="velmora-tls-") as folder:
            try:
                make_certificates(args.openssl, folder)
                with open(os.path.join(folder, "ca.der"), "rb") as f:
                    control.say("authority " + f.read().hex())
                relay = Relay(control, args.backend, folder)
                for kind in KINDS:
                    control.say("listen %s %d" % (kind, relay.start(kind)))
            except Exception as e:  # every failure goes to the test, which shows it
                control.say("error %s" % e)
                return
            control.say("ready")
            control.wait_closed(args.lifetime)
    finally:
        # Daemon threads may sit in accept or recv: end at once.
        os._exit(0)


if __name__ == "__main__":
    main()
