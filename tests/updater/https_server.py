"""A small HTTPS server on 127.0.0.1 for the updater's tests.

    https_server.py CERT KEY ROOT PORT_FILE LIFETIME_SECONDS

Serves the files of ROOT under /files/NAME (with a length) and /unsized/NAME (without one,
the body ending with the connection), /redirect?to=URL (302), /status/CODE, /slow (answers
after ten seconds), /huge (announces a body of 1 TiB) and /drip and /drip-unsized (a body of
1,000 bytes, with and without its length, one byte every 0.4 seconds). Writes its port to PORT_FILE once it
listens and ends by itself after LIFETIME_SECONDS, so a test that dies cannot leave it behind.
"""
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse

cert, key, root, port_file, lifetime = sys.argv[1:6]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send_file(self, name, sized):
        path = os.path.join(root, os.path.basename(name))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if sized:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        if url.path.startswith("/files/"):
            self.send_file(url.path[len("/files/"):], True)
        elif url.path.startswith("/unsized/"):
            self.send_file(url.path[len("/unsized/"):], False)
        elif url.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", urllib.parse.parse_qs(url.query)["to"][0])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif url.path.startswith("/status/"):
            self.send_response(int(url.path[len("/status/"):]))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif url.path == "/slow":
            time.sleep(10)
            self.send_file("slow", True)
        elif url.path == "/huge":
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 40))
            self.end_headers()
            self.wfile.write(b"\0" * 65536)
        elif url.path in ("/drip", "/drip-unsized"):
            self.send_response(200)
            if url.path == "/drip":
                self.send_header("Content-Length", "1000")
            self.end_headers()
            try:
                for _ in range(1000):
                    self.wfile.write(b"\x7f")
                    time.sleep(0.4)
            except OSError:
                pass  # the client gave up
        else:
            self.send_error(404)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Timer(float(lifetime), lambda: os._exit(0)).start()
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
