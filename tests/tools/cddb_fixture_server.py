#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A CDDB server on 127.0.0.1 for scripts/screenshots: every disc query is
answered with two inexact matches carrying the disc's own id, and an entry
address with a twelve-track album page. Writes the port to PORT_FILE.

    cddb_fixture_server.py PORT_FILE
"""
import html
import http.server
import re
import sys
import urllib.parse

TRACKS = [
    "Morning Tide", "Glass Harbour", "The Long Road North", "Paper Lanterns",
    "Salt and Iron", "Evening Bells", "Undertow", "Kestrel", "Winter Orchard",
    "A Quiet Engine", "Lighthouse Keeper", "Home Again",
]


def entry(disc_id):
    lines = ["# xmcd", "#", f"DISCID={disc_id}",
             "DTITLE=The Harbour Lights / Coastlines", "DYEAR=2004",
             "DGENRE=Folk"]
    lines += [f"TTITLE{i}={t}" for i, t in enumerate(TRACKS)]
    lines += ["EXTD=Recorded live at the harbour hall.", "PLAYORDER="]
    return ("<html><body><pre>" + html.escape("\n".join(lines)) +
            "</pre></body></html>")


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        cmd = urllib.parse.parse_qs(url.query).get("cmd", [""])[0].split()
        read = re.fullmatch(r"/freedb/([a-z]+)/([0-9a-f]{8})", url.path)
        if url.path == "/~cddb/cddb.cgi" and cmd[:2] == ["cddb", "query"] and len(cmd) > 2:
            disc = cmd[2].lower()
            body = ("211 Found inexact matches, list follows (until terminating `.')\r\n"
                    f"folk {disc} The Harbour Lights / Coastlines\r\n"
                    f"misc {disc} Various Artists / Harbour Songs\r\n.\r\n")
            self.send("text/plain", body)
        elif read:
            self.send("text/html", entry(read.group(2)))
        else:
            self.send_error(404)

    def send(self, kind, body):
        data = body.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", kind + "; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(sys.argv[1], "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
