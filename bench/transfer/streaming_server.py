#!/usr/bin/env python3
"""A small local web server for the download benchmark.

    streaming_server.py <root> <endpoint-path> <reply-file>

Serves the files below <root> to GET requests straight from disk (sendfile,
never held in memory) and answers every POST to <endpoint-path> with the
bytes of <reply-file>. Listens on 127.0.0.1 on a free port and prints the
port on its first line of output; runs until it is terminated.
"""
import http.server
import os
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def copyfile(self, source, outputfile):
        # The body goes from the file to the socket by the kernel.
        self.connection.sendfile(source)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(length)
        if self.path.split("?")[0] != self.server.endpoint:
            self.send_error(404)
            return
        with open(self.server.reply_file, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=UTF-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    root, endpoint, reply_file = sys.argv[1:]

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def finish_request(self, request, client_address):
            Handler(request, client_address, self, directory=root)

    server = Server(("127.0.0.1", 0), Handler)
    server.endpoint = endpoint
    server.reply_file = os.path.abspath(reply_file)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
