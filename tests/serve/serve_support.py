# SPDX-License-Identifier: GPL-3.0-or-later
"""What the web view's script tests share: the fixture catalogue, a running
`tessary-cli serve` (started on a free loopback port, stopped with SIGTERM)
and plain HTTP requests through python's own http.client."""

import http.client
import json
import os
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.parse


class Fixture:
    """The catalogue tessary-serve-fixture writes, in a folder of its own."""

    def __init__(self, cli, fixture_tool):
        self.cli = cli
        self.dir = tempfile.mkdtemp(prefix="tessary-serve-test-")
        self.db = os.path.join(self.dir, "DB")
        self.ini = os.path.join(self.dir, "tessary.ini")
        out = subprocess.run([fixture_tool, self.db], check=True, capture_output=True)
        self.ids = json.loads(out.stdout.decode("utf-8"))

    def run_cli(self, *args, check=True, input_bytes=None):
        """tessary-cli over this catalogue; its standard output as bytes."""
        done = subprocess.run([self.cli, "--db", self.db, "--ini", self.ini, *args], capture_output=True,
                              input=input_bytes, timeout=60)
        if check and done.returncode != 0:
            raise AssertionError("tessary-cli %s failed: %s" % (" ".join(args), done.stderr.decode("utf-8", "replace")))
        return done

    def cli_records(self, *args):
        """The --json records tessary-cli prints for a command."""
        out = self.run_cli("--json", *args).stdout.decode("utf-8")
        return [json.loads(line) for line in out.splitlines() if line.strip()]


class Server:
    """tessary-cli serve over a catalogue, on a free port of the loopback."""

    def __init__(self, fixture, *options, listen="127.0.0.1:0"):
        self.fixture = fixture
        self.stderr = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [fixture.cli, "--db", fixture.db, "--ini", fixture.ini, "serve", "--listen", listen, *options],
            stdout=subprocess.PIPE, stderr=self.stderr)
        line = self.process.stdout.readline().decode("utf-8").strip()
        if not line.startswith("http"):
            self.process.wait(timeout=10)
            raise AssertionError("the server did not start: " + self.errors())
        self.url = line
        parts = urllib.parse.urlsplit(line)
        self.tls = parts.scheme == "https"
        self.host = parts.hostname
        self.port = parts.port
        self.context = None

    def errors(self):
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8", "replace")

    def connection(self, timeout=30):
        if self.tls:
            return http.client.HTTPSConnection(self.host, self.port, timeout=timeout, context=self.context)
        return http.client.HTTPConnection(self.host, self.port, timeout=timeout)

    def request(self, path, method="GET", headers=None, body=None):
        """(status, headers as a dict of lower-case names, body bytes)."""
        c = self.connection()
        try:
            c.request(method, path, body=body, headers=headers or {})
            r = c.getresponse()
            data = r.read()
            got = {}
            for name, value in r.getheaders():
                name = name.lower()
                got[name] = got[name] + "\n" + value if name in got else value
            return r.status, got, data
        finally:
            c.close()

    def json(self, path, headers=None):
        status, got, data = self.request(path, headers=headers)
        if status != 200:
            raise AssertionError("%s: %d %s" % (path, status, data[:300]))
        assert got["content-type"].startswith("application/json"), got
        return json.loads(data.decode("utf-8"))

    def stop(self):
        """SIGTERM; the exit status (it must come within a few seconds)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=10)
        finally:
            self.process.stdout.close()


def set_password(fixture, path, password):
    done = fixture.run_cli("serve", "--set-password", "--password-file", path,
                           input_bytes=(password + "\n").encode("utf-8"), check=False)
    if done.returncode != 0:
        raise AssertionError("set-password failed: " + done.stderr.decode("utf-8", "replace"))


def run_tests(case_classes):
    """Runs the unittest cases; exits with their outcome."""
    import unittest
    suite = unittest.TestSuite()
    for c in case_classes:
        suite.addTests(unittest.defaultTestLoader.loadTestsFromTestCase(c))
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    failed = len(result.failures) + len(result.errors)
    print("%d passed, %d failed" % (result.testsRun - failed, failed))
    sys.exit(0 if result.wasSuccessful() else 1)
