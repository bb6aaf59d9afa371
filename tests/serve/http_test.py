# SPDX-License-Identifier: GPL-3.0-or-later
"""The web view through HTTP (python's http.client, ssl and html.parser, none
of them ours): the API gives the records tessary-cli --json gives; hostile
names come out as text; the safety headers; stored bodies served inline only
as text or a decoded picture; the refusals (no password on another address,
a wrong password, a URL with a path in it, oversized requests, a slow
client); other processes' changes show within a second; a damaged listing is
named and the rest served; TLS with a certificate made here by openssl.

    http_test.py TESSARY_CLI SERVE_FIXTURE
"""

import base64
import html.parser
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import Fixture, Server, run_tests, set_password  # noqa: E402

CLI, FIXTURE_TOOL = sys.argv[1], sys.argv[2]
PASSWORD = "correct horse battery"


def name_bytes(record, field="name"):
    if field + "_bytes" in record:
        return bytes.fromhex(record[field + "_bytes"])
    return record[field].encode("utf-8")


def shown(raw):
    """What a page shows of a name: invalid UTF-8 as U+FFFD, C0 controls and
    DEL as their control pictures, C1 controls as U+FFFD."""
    out = []
    for ch in raw.decode("utf-8", errors="replace"):
        cp = ord(ch)
        if cp < 0x20:
            out.append(chr(0x2400 + cp))
        elif cp == 0x7F:
            out.append("\u2421")
        elif 0x80 <= cp <= 0x9F:
            out.append("\ufffd")
        else:
            out.append(ch)
    return "".join(out)


class Page(html.parser.HTMLParser):
    """What a page holds: every element with its attributes, the scripts,
    and the text of each cell (td) by its class."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.elements = []
        self.cells = {}
        self.texts = {}
        self._cell = None
        self._capture = []
        self.feed(text)
        self.close()

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.elements.append((tag, a))
        if tag == "td":
            self._cell = (a.get("class", ""), [])
        for t in ("h1", "pre", "title", "dd", "li"):
            if tag == t:
                self._capture.append((t, []))

    def handle_endtag(self, tag):
        if tag == "td" and self._cell:
            self.cells.setdefault(self._cell[0], []).append("".join(self._cell[1]))
            self._cell = None
        if self._capture and self._capture[-1][0] == tag:
            t, parts = self._capture.pop()
            self.texts.setdefault(t, []).append("".join(parts))

    def handle_data(self, data):
        if self._cell:
            self._cell[1].append(data)
        for _, parts in self._capture:
            parts.append(data)

    def tags(self, name):
        return [a for t, a in self.elements if t == name]


class Web_View(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.f = Fixture(CLI, FIXTURE_TOOL)
        cls.ids = cls.f.ids
        cls.s = Server(cls.f)
        # The IPv6 loopback, where the machine has one.
        cls.loopback6 = None
        try:
            with socket.socket(socket.AF_INET6) as probe:
                probe.bind(("::1", 0))
            cls.loopback6 = "[::1]:0"
        except OSError:
            pass

    @classmethod
    def tearDownClass(cls):
        cls.exit = cls.s.stop()
        assert cls.exit == 0, "SIGTERM must stop the server cleanly, not %s" % cls.exit

    def page(self, path, status=200):
        code, headers, body = self.s.request(path)
        self.assertEqual(code, status, "%s: %s" % (path, body[:300]))
        self.assertTrue(headers["content-type"].startswith("text/html; charset=utf-8"), path)
        text = body.decode("utf-8")  # every page is valid UTF-8
        self.assert_safe_page(Page(text), path)
        return Page(text), text

    def assert_safe_page(self, page, path):
        # Our one script, by its address; no inline script, no handler
        # attribute, nothing a name could have made.
        for attrs in page.tags("script"):
            self.assertEqual(attrs.get("src"), "/static/tessary.js", path)
        for tag, attrs in page.elements:
            for name in attrs:
                self.assertFalse(name.startswith("on"), "%s: <%s %s>" % (path, tag, name))
            self.assertFalse(tag == "b" and "injected" in (attrs.get("class") or ""), path)
            self.assertNotEqual(tag, "iframe", path)

    # ---- The API gives the command line's records ----

    def test_api_records_are_those_of_the_command_line(self):
        a = str(self.ids["alpha"])
        self.assertEqual(self.s.json("/api/disks")["records"], self.f.cli_records("disks"))
        self.assertEqual(self.s.json("/api/disks?group=%d" % self.ids["music"])["records"],
                         self.f.cli_records("disks", "--group", str(self.ids["music"])))
        self.assertEqual(self.s.json("/api/groups")["records"], self.f.cli_records("groups"))
        self.assertEqual(self.s.json("/api/disks/" + a)["records"], self.f.cli_records("info", a))
        root = self.s.json("/api/disks/%s/folders/0" % a)
        self.assertEqual(root["records"], self.f.cli_records("ls", a))
        self.assertEqual(root["path"], "/")
        docs = [r for r in root["records"] if r["name"] == "Docs"][0]
        self.assertEqual(self.s.json("/api/disks/%s/folders/%d?sort=name&desc=1" % (a, docs["id"]))["records"],
                         self.f.cli_records("ls", a, "/Docs", "--sort", "name", "--desc"))
        hostile = str(self.ids["hostile"])
        self.assertEqual(self.s.json("/api/disks/%s/folders/0" % hostile)["records"], self.f.cli_records("ls", hostile))
        for q in ("kwyjibo", "*.png", "pwned", "kept"):
            got = self.s.json("/api/search?limit=500&" + urllib.parse.urlencode({"q": q}))
            self.assertEqual(got["records"], self.f.cli_records("search", q), q)
            self.assertFalse(got["more"], q)
        both = self.s.json("/api/search?kind=both&q=Deep")
        self.assertEqual(both["records"], self.f.cli_records("search", "--files", "--folders", "Deep"))
        self.assertEqual(both["shown"][0]["group_path"], "Music")
        body = self.s.request("/api/disks/%s/files/%d/body" % (a, self.ids["notes"]))[2]
        self.assertEqual(body, self.f.run_cli("body", a, "/notes.txt").stdout)
        file_record = self.s.json("/api/disks/%s/files/%d" % (a, self.ids["notes"]))["records"][0]
        self.assertEqual(file_record, [r for r in root["records"] if r["name"] == "notes.txt"][0])

    def test_api_search_pages_and_sorts(self):
        big = self.ids["big"]
        first = self.s.json("/api/search?q=file0&disk=%d&limit=100" % big)
        self.assertEqual(len(first["records"]), 100)
        self.assertTrue(first["more"])
        second = self.s.json("/api/search?q=file0&disk=%d&limit=100&offset=100" % big)
        self.assertEqual(second["offset"], 100)
        names = [r["name"] for r in first["records"] + second["records"]]
        self.assertEqual(len(set(names)), 200)
        by_size = self.s.json("/api/search?q=file0&disk=%d&limit=3&sort=size&desc=1" % big)
        self.assertEqual([r["size"] for r in by_size["records"]], [250, 249, 248])
        self.assertEqual(by_size["found"], 250)
        for bad in ("limit=0", "limit=100000", "offset=-1", "sort=evil", "kind=all", "disk=abc", "q=" + "x" * 300):
            code, _, body = self.s.request("/api/search?" + bad)
            self.assertEqual(code, 400, bad)
            self.assertIn("error", json.loads(body))

    # ---- Hostile names ----

    def test_hostile_names_are_shown_as_text_everywhere(self):
        hostile = self.ids["hostile"]
        records = self.s.json("/api/disks/%d/folders/0" % hostile)["records"]
        expected = sorted(shown(name_bytes(r)) for r in records)
        self.assertGreaterEqual(len(records), 25)
        page, text = self.page("/disk/%d/folder/0" % hostile)
        self.assertEqual(sorted(page.cells["name"]), expected)
        self.assertNotIn("<script>window", text)
        # The disk's name, its group's name and its description.
        disk_name = self.ids["hostile_disk_name"]
        page, _ = self.page("/disk/%d" % hostile)
        self.assertEqual(page.texts["h1"], [disk_name])
        self.assertIn('<img src=x onerror="window.__pwned=1">', page.texts["pre"])
        self.assertIn("<i>Group</i> & \"Co\"", page.texts["dd"])
        self.assertEqual(page.tags("img"), [])
        page, _ = self.page("/groups")
        self.assertTrue(any(a.get("href") == "/group/%d" % self.ids["odd_group"] for a in page.tags("a")))
        # Search results, on the page and as JSON.
        page, _ = self.page("/search?q=pwned")
        found = self.s.json("/api/search?q=pwned")
        self.assertEqual(sorted(page.cells["name"]), sorted(shown(name_bytes(r)) for r in found["records"]))
        self.assertTrue(all(d == disk_name for d in page.cells["disk"]))
        self.assertGreaterEqual(len(found["records"]), 3)
        # The JSON itself carries no markup character a page could take.
        raw = self.s.request("/api/search?q=pwned")[2]
        for ch in (b"<", b">", b"&"):
            self.assertNotIn(ch, raw)

    def test_every_answer_carries_the_safety_headers(self):
        a = self.ids["alpha"]
        for path in ("/", "/search?q=a", "/groups", "/disk/%d" % a, "/disk/%d/folder/0" % a,
                     "/disk/%d/file/%d" % (a, self.ids["notes"]), "/api/disks", "/nothing-here",
                     "/disk/%d/file/%d/body" % (a, self.ids["data"]), "/static/tessary.js"):
            code, h, _ = self.s.request(path)
            csp = h.get("content-security-policy", "")
            self.assertIn("script-src 'self'", csp, path)
            self.assertIn("default-src 'none'", csp, path)
            self.assertNotIn("unsafe", csp, path)
            self.assertEqual(h.get("x-content-type-options"), "nosniff", path)
            self.assertEqual(h.get("x-frame-options"), "DENY", path)
            self.assertEqual(h.get("referrer-policy"), "same-origin", path)
            if not path.startswith("/static/"):
                self.assertEqual(h.get("cache-control"), "no-store", path)

    # ---- Stored bodies ----

    def test_bodies_are_inline_only_as_text_or_a_decoded_picture(self):
        a = self.ids["alpha"]

        def body(key):
            return self.s.request("/disk/%d/file/%d/body" % (a, self.ids[key]))

        code, h, data = body("notes")
        self.assertEqual((code, h["content-type"]), (200, "text/plain; charset=utf-8"))
        self.assertTrue(h["content-disposition"].startswith("inline"))
        self.assertEqual(data, b"Hello Needle World\n<script>window.__pwned=1</script>\nline three\n")
        for key, kind, magic in (("photo", "image/jpeg", b"\xff\xd8\xff"), ("image", "image/png", b"\x89PNG"),
                                 ("grey", "image/jpeg", b"\xff\xd8\xff")):
            code, h, data = body(key)
            self.assertEqual((code, h["content-type"]), (200, kind), key)
            self.assertTrue(data.startswith(magic), key)
        # A picture this program made from one browsers do not show.
        self.assertNotEqual(body("grey")[2][:2], b"P6")
        for key in ("fake", "page", "data"):
            code, h, data = body(key)
            self.assertEqual((code, h["content-type"]), (200, "application/octet-stream"), key)
            self.assertTrue(h["content-disposition"].startswith("attachment;"), key)
            self.assertEqual(h["x-content-type-options"], "nosniff", key)
        self.assertEqual(body("data")[2], b"\x00\x01\x02\xff binary")
        self.assertEqual(body("song")[0], 404)
        # The file page shows the text as text.
        page, _ = self.page("/disk/%d/file/%d" % (a, self.ids["notes"]))
        self.assertEqual(page.texts["pre"], ["Hello Needle World\n<script>window.__pwned=1</script>\nline three\n"])
        page, _ = self.page("/disk/%d/file/%d" % (a, self.ids["image"]))
        self.assertIn("/disk/%d/file/%d/body" % (a, self.ids["image"]), [i.get("src") for i in page.tags("img")])
        # The cover.
        code, h, data = self.s.request("/disk/%d/cover" % a)
        self.assertEqual((code, h["content-type"]), (200, "image/png"))
        self.assertEqual(self.s.request("/disk/%d/cover" % self.ids["big"])[0], 404)

    def test_disk_page_shows_its_facts_and_loans(self):
        page, text = self.page("/disk/%d" % self.ids["alpha"])
        dd = page.texts["dd"]
        for fact in ("ALPHA", "1234-ABCD", "ext4", "Shelf 3", "Music", "Music\\Rock"):
            self.assertTrue(any(fact in d for d in dd), fact)
        self.assertIn("lent to Dana <Lee> until 2030-01-31", page.texts["li"])
        self.assertIn("First line\n<b>not bold</b> & more", page.texts["pre"])
        # German, when the browser asks for it.
        code, _, body = self.s.request("/disk/%d" % self.ids["alpha"], headers={"Accept-Language": "de-DE,de;q=0.9"})
        self.assertIn("verliehen an Dana &lt;Lee&gt; bis 2030-01-31", body.decode("utf-8"))
        self.assertIn('<html lang="de">', body.decode("utf-8"))

    def test_folders_page_through_their_entries(self):
        big = self.ids["big"]
        page, _ = self.page("/disk/%d/folder/0" % big)
        self.assertEqual(len(page.cells["name"]), 200)
        page2, _ = self.page("/disk/%d/folder/0?page=2" % big)
        self.assertEqual(len(page2.cells["name"]), 50)
        self.assertEqual(page2.cells["name"][-1], "file0001.txt")  # the listing's order
        by_name, _ = self.page("/disk/%d/folder/0?sort=name" % big)
        self.assertEqual(by_name.cells["name"][0], "file0001.txt")
        self.page("/disk/%d/folder/999" % big, status=404)
        self.page("/disk/999/folder/0", status=404)

    # ---- Refusals ----

    def test_urls_with_paths_in_them_name_nothing(self):
        raw_paths = ["/disk/%d/file/../../../../etc/passwd" % self.ids["alpha"], "/static/../../../../etc/passwd",
                     "/disk/1/folder/%2e%2e", "/api/disks/1/files/1/body/..%2f..%2f..%2fetc%2fpasswd",
                     "/disk/1/file/%2Fetc%2Fpasswd", "/..%2f..%2f..%2fetc%2fpasswd", "/disk/01", "/disk/1/",
                     "/api/disks/1/folders/0/../../../../etc/passwd", "/static/tessary.js/../../../../etc/passwd"]
        for path in raw_paths:
            c = self.s.connection()
            c.putrequest("GET", path, skip_accept_encoding=True)
            c.endheaders()
            r = c.getresponse()
            data = r.read()
            c.close()
            self.assertEqual(r.status, 404, path)
            self.assertNotIn(b"root:", data, path)

    def test_oversized_requests_and_other_methods_are_refused(self):
        code, _, _ = self.s.request("/", headers={"X-Big": "a" * 40000})
        self.assertEqual(code, 431)
        code, _, _ = self.s.request("/login", method="POST", body=b"password=" + b"x" * 10000,
                                    headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(code, 413)
        code, h, _ = self.s.request("/", method="DELETE")
        self.assertEqual(code, 405)
        self.assertEqual(h["allow"], "GET, HEAD")
        self.assertEqual(self.s.request("/disk/1", method="POST", body=b"")[0], 405)
        code, h, data = self.s.request("/", method="HEAD")
        self.assertEqual((code, data), (200, b""))
        # The server still answers after all of these.
        self.assertEqual(self.s.request("/api/groups")[0], 200)

    def test_a_slow_client_cannot_hold_the_server(self):
        server = Server(self.f, "--timeout", "2")
        try:
            slow = []
            for _ in range(5):
                sock = socket.create_connection((server.host, server.port), timeout=10)
                sock.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")
                slow.append(sock)
            started = time.monotonic()
            # Others are served meanwhile.
            self.assertEqual(server.request("/api/groups")[0], 200)
            self.assertLess(time.monotonic() - started, 1.5)
            # The slow ones are cut once their time is up, even though they
            # keep sending a byte now and then.
            for sock in slow:
                closed = False
                while time.monotonic() - started < 8:
                    try:
                        sock.sendall(b"X")
                        sock.settimeout(0.5)
                        if sock.recv(1) == b"":
                            closed = True
                            break
                    except socket.timeout:
                        continue
                    except OSError:
                        closed = True
                        break
                self.assertTrue(closed, "a slow client kept its connection")
                sock.close()
            self.assertLess(time.monotonic() - started, 8)
        finally:
            self.assertEqual(server.stop(), 0)

    def test_another_address_needs_a_password(self):
        for listen in ("0.0.0.0:0", "[::]:0", "192.0.2.1:0"):
            done = self.f.run_cli("serve", "--listen", listen, check=False)
            self.assertEqual(done.returncode, 2, listen)
            self.assertIn(b"needs a password", done.stderr, listen)
        # A password file anyone may read is refused too.
        path = os.path.join(self.f.dir, "loose-password")
        set_password(self.f, path, PASSWORD)
        os.chmod(path, 0o644)
        done = self.f.run_cli("serve", "--password-file", path, check=False)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"chmod 600", done.stderr)
        with open(path) as f:
            self.assertNotIn(PASSWORD, f.read())
        # Too short a password is not set.
        done = self.f.run_cli("serve", "--set-password", "--password-file", path + "2", input_bytes=b"short\n",
                              check=False)
        self.assertEqual(done.returncode, 1)
        self.assertFalse(os.path.exists(path + "2"))

    def test_a_group_of_its_own(self):
        music = self.ids["music"]
        server = Server(self.f, "--group", "Music", listen=self.loopback6 or "127.0.0.1:0")
        try:
            self.assertEqual(server.json("/api/disks")["records"], self.f.cli_records("disks", "--group", str(music)))
            self.assertEqual([r["id"] for r in server.json("/api/groups")["records"]], [music, self.ids["rock"]])
            found = server.json("/api/search?q=.txt&limit=500")["records"]
            self.assertTrue(found)
            self.assertEqual({r["disk_id"] for r in found}, {self.ids["alpha"]})
            for path in ("/disk/%d" % self.ids["hostile"], "/api/disks/%d/folders/0" % self.ids["big"],
                         "/group/%d" % self.ids["odd_group"], "/api/search?q=a&disk=%d" % self.ids["big"]):
                code = server.request(path)[0]
                self.assertIn(code, (400, 404), path)
            code, _, body = server.request("/groups")
            self.assertEqual(code, 200)
            self.assertIn(b"Alpha", body)
            self.assertNotIn(b"Broken", body)
        finally:
            self.assertEqual(server.stop(), 0)

    # ---- Following the catalogue ----

    def test_disks_added_or_deleted_by_another_process_show_within_a_second(self):
        folder = tempfile.mkdtemp(prefix="tessary-serve-late-")
        with open(os.path.join(folder, "late arrival zqxv.txt"), "w") as f:
            f.write("late")
        self.s.json("/api/disks")  # the server has read the catalogue
        added = self.f.run_cli("--yes", "add", "--name", "Late disk", folder).stdout.decode("utf-8")
        disk = int(added.split("\t")[0])
        done = time.monotonic()
        seen = None
        while time.monotonic() - done < 1.0:
            if any(r["id"] == disk for r in self.s.json("/api/disks")["records"]):
                seen = time.monotonic() - done
                break
            time.sleep(0.05)
        self.assertIsNotNone(seen, "the new disk did not show within a second")
        found = self.s.json("/api/search?q=zqxv")["records"]
        self.assertEqual([(r["disk_id"], r["name"]) for r in found], [(disk, "late arrival zqxv.txt")])
        self.f.run_cli("--yes", "rm", str(disk))
        done = time.monotonic()
        gone = False
        while time.monotonic() - done < 1.0:
            if self.s.request("/disk/%d" % disk)[0] == 404:
                gone = True
                break
            time.sleep(0.05)
        self.assertTrue(gone, "the deleted disk still showed after a second")

    def test_a_damaged_listing_is_named_and_the_rest_served(self):
        broken, cut = self.ids["broken"], self.ids["cut"]
        page, text = self.page("/disk/%d/folder/0" % broken, status=500)
        self.assertIn("files_%d.dat" % broken, text)
        self.assertIn("cannot be read", text)
        self.page("/disk/%d" % broken)  # its disk page is there
        page, text = self.page("/disk/%d/folder/0" % cut)
        self.assertIn("damaged", text)
        self.assertGreaterEqual(len(page.cells["name"]), 30)
        got = self.s.json("/api/disks/%d/folders/0" % cut)
        self.assertIn("files_%d.dat" % cut, got["damaged"])
        code, _, body = self.s.request("/api/disks/%d/folders/0" % broken)
        self.assertEqual(code, 500)
        self.assertIn("files_%d.dat" % broken, json.loads(body)["error"])
        # A search goes past them, names them, and finds the rest.
        found = self.s.json("/api/search?q=.txt&limit=500")
        damaged = {d["disk_id"]: d for d in found["damaged"]}
        self.assertTrue(damaged[broken]["skipped"])
        self.assertFalse(damaged[cut]["skipped"])
        self.assertTrue(any(r["disk_id"] == cut for r in found["records"]))
        self.assertTrue(any(r["disk_id"] == self.ids["alpha"] for r in found["records"]))
        page, text = self.page("/search?q=.txt")
        self.assertIn("could not be searched", text)


class With_Password(unittest.TestCase):
    """Every request needs a session or basic auth; wrong passwords are
    slowed down; TLS."""

    @classmethod
    def setUpClass(cls):
        cls.f = Fixture(CLI, FIXTURE_TOOL)
        cls.password_file = os.path.join(cls.f.dir, "conf", "serve-password")
        set_password(cls.f, cls.password_file, PASSWORD)

    def login(self, server, password, origin=None):
        body = urllib.parse.urlencode({"password": password, "next": "/groups"}).encode()
        headers = {"Content-Type": "application/x-www-form-urlencoded"}
        if origin:
            headers["Origin"] = origin
        return server.request("/login", method="POST", body=body, headers=headers)

    def test_sessions_basic_auth_and_the_slowdown(self):
        s = Server(self.f, "--password-file", self.password_file)
        try:
            code, h, _ = s.request("/disk/%d" % self.f.ids["alpha"])
            self.assertEqual(code, 303)
            self.assertEqual(h["location"], "/login?next=%2Fdisk%2F" + str(self.f.ids["alpha"]))
            code, h, _ = s.request("/api/disks")
            self.assertEqual(code, 401)
            self.assertIn("Basic", h["www-authenticate"])
            self.assertEqual(s.request("/static/tessary.css")[0], 200)  # the login page needs it
            self.assertEqual(s.request("/login")[0], 200)

            # Basic auth for the API.
            good = {"Authorization": "Basic " + base64.b64encode(b"me:" + PASSWORD.encode()).decode()}
            bad = {"Authorization": "Basic " + base64.b64encode(b"me:guess").decode()}
            self.assertEqual(s.json("/api/disks", headers=good)["records"], self.f.cli_records("disks"))
            started = time.monotonic()
            code, h, _ = s.request("/api/disks", headers=bad)
            self.assertEqual(code, 401)
            self.assertGreaterEqual(time.monotonic() - started, 0.9)  # the answer came late
            code, h, _ = s.request("/api/disks", headers=good)
            self.assertEqual(code, 429)  # locked out: not even the right password is looked at
            self.assertEqual(h["retry-after"], "1")
            time.sleep(1.2)

            # A login from another site is refused; a wrong one waits.
            self.assertEqual(self.login(s, PASSWORD, origin="http://evil.example")[0], 403)
            started = time.monotonic()
            code, _, body = self.login(s, "guess again")
            self.assertEqual(code, 401)
            self.assertIn(b"Wrong password", body)
            self.assertGreaterEqual(time.monotonic() - started, 0.9)
            code, h, body = self.login(s, PASSWORD)
            self.assertEqual(code, 429)
            self.assertIn(b"try again in", body)
            time.sleep(2.2)
            code, h, _ = self.login(s, PASSWORD, origin=s.url.rstrip("/"))
            self.assertEqual(code, 303)
            self.assertEqual(h["location"], "/groups")
            cookie = h["set-cookie"]
            for part in ("HttpOnly", "SameSite=Strict", "Path=/"):
                self.assertIn(part, cookie)
            self.assertNotIn("Secure", cookie)  # plain HTTP
            session = {"Cookie": cookie.split(";")[0]}
            code, _, body = s.request("/groups", headers=session)
            self.assertEqual(code, 200)
            self.assertIn(b'action="/logout"', body)
            self.assertEqual(s.json("/api/groups", headers=session)["records"], self.f.cli_records("groups"))
            # Logged out: the session is gone on the server too.
            code, h, _ = s.request("/logout", method="POST", headers=session)
            self.assertEqual((code, h["location"]), (303, "/login?out=1"))
            self.assertIn("Max-Age=0", h["set-cookie"])
            self.assertEqual(s.request("/groups", headers=session)[0], 303)
            code, h, _ = s.request("/api/groups", headers=session)
            self.assertEqual(code, 401)
            self.assertNotIn("www-authenticate", h)  # the page's script goes to the login page instead
        finally:
            self.assertEqual(s.stop(), 0)

    def test_tls_with_a_certificate_made_here(self):
        cert = os.path.join(self.f.dir, "cert.pem")
        key = os.path.join(self.f.dir, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "2", "-subj", "/CN=localhost", "-addext",
                        "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key, "-out", cert],
                       check=True, capture_output=True)
        s = Server(self.f, "--password-file", self.password_file, "--cert", cert, "--key", key,
                   listen="0.0.0.0:0")
        try:
            self.assertTrue(s.url.startswith("https://"))
            s.host = "127.0.0.1"
            s.context = ssl.create_default_context(cafile=cert)
            self.assertEqual(s.request("/login")[0], 200)
            code, h, _ = self.login(s, PASSWORD)
            self.assertEqual(code, 303)
            self.assertIn("Secure", h["set-cookie"])
            session = {"Cookie": h["set-cookie"].split(";")[0]}
            self.assertEqual(s.json("/api/disks", headers=session)["records"], self.f.cli_records("disks"))
            # Plain HTTP gets no page from the TLS port, and an untrusted
            # client does not get through the handshake.
            plain = socket.create_connection(("127.0.0.1", s.port), timeout=5)
            plain.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
            try:
                answer = plain.recv(100)
            except OSError:
                answer = b""
            plain.close()
            self.assertFalse(answer.startswith(b"HTTP/1.1 200"))
            with self.assertRaises(ssl.SSLError):
                s.context = ssl.create_default_context()
                s.request("/login")
        finally:
            self.assertEqual(s.stop(), 0)


if __name__ == "__main__":
    run_tests([Web_View, With_Password])
