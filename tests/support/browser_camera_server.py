"""Serves the camera reader page on 127.0.0.1 and keeps what it sends back.

    browser_camera_server.py PAGE FOLDER
Prints the port once it listens; each POST to /NAME?QUERY is kept as
FOLDER/NAME, with its query in FOLDER/NAME.query.
"""
import http.server
import os
import sys
import urllib.parse

page, folder = sys.argv[1], sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(page, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        name = os.path.basename(url.path) or "post"
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        # Written whole under another name first, so that a reader never sees half.
        for suffix, data in ((".query", url.query.encode()), ("", body)):
            with open(os.path.join(folder, name + suffix + ".part"), "wb") as f:
                f.write(data)
            os.rename(os.path.join(folder, name + suffix + ".part"), os.path.join(folder, name + suffix))
        self.send_response(204)
        self.end_headers()

    def log_message(self, *arguments):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
