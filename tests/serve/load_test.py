# SPDX-License-Identifier: GPL-3.0-or-later
"""The web view under load, on the loopback only, bounded in requests and
time: ab (Debian's apache2-utils) sends a few thousand searches over 20
connections, while threads of this script ask for pages, listings and bodies
side by side; every answer must be whole and right, and the server must stop
cleanly afterwards.

    load_test.py TESSARY_CLI SERVE_FIXTURE
"""

import concurrent.futures
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import Fixture, Server, run_tests  # noqa: E402

CLI, FIXTURE_TOOL = sys.argv[1], sys.argv[2]


class Load(unittest.TestCase):
    def test_many_clients_at_once(self):
        f = Fixture(CLI, FIXTURE_TOOL)
        s = Server(f, "--threads", "3")
        try:
            expected = s.json("/api/search?q=kwyjibo")
            done = subprocess.run(["ab", "-q", "-t", "60", "-n", "3000", "-c", "20", "-s", "20", "-k",
                                   s.url + "api/search?q=kwyjibo"], capture_output=True, timeout=120)
            report = done.stdout.decode("utf-8", "replace")
            self.assertEqual(done.returncode, 0, report + done.stderr.decode("utf-8", "replace"))
            self.assertRegex(report, r"Complete requests:\s+3000\b")
            self.assertRegex(report, r"Failed requests:\s+0\b")
            self.assertNotIn("Non-2xx", report)
            print(re.search(r"Requests per second:.*", report).group(0))
            print(re.search(r"Time per request:.*\(mean\)", report).group(0))

            a = f.ids["alpha"]
            paths = {
                "/api/search?q=kwyjibo": None,
                "/api/search?q=file0&sort=name&limit=20": None,
                "/disk/%d" % a: None,
                "/disk/%d/folder/0?page=2" % f.ids["big"]: None,
                "/disk/%d/file/%d/body" % (a, f.ids["photo"]): None,
                "/api/disks/%d/folders/0" % f.ids["hostile"]: None,
            }
            for p in paths:
                paths[p] = s.request(p)[2]

            def ask(n):
                p = list(paths)[n % len(paths)]
                code, _, body = s.request(p)
                return p, code, body

            with concurrent.futures.ThreadPoolExecutor(max_workers=12) as pool:
                for p, code, body in pool.map(ask, range(600)):
                    self.assertEqual(code, 200, p)
                    self.assertEqual(body, paths[p], p)
            self.assertEqual(s.json("/api/search?q=kwyjibo"), expected)
        finally:
            self.assertEqual(s.stop(), 0)


if __name__ == "__main__":
    run_tests([Load])
