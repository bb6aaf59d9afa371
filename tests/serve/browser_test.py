# SPDX-License-Identifier: GPL-3.0-or-later
"""The web view in a real browser: headless Chromium driven by Selenium
(Debian's chromium, chromium-driver and python3-selenium), one browser for
every check, since starting one costs seconds. Logs in, types a fragment and
sees the results come, opens a disk, a folder and a stored text, finds names
holding markup shown as text with no script run, lays the pages out at a
phone's width, switches to German and logs out.

    browser_test.py TESSARY_CLI SERVE_FIXTURE

TESSARY_SCREENSHOT_DIR, when set, receives a PNG of each page looked at.
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import Fixture, Server, run_tests, set_password  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.options import Options  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support import expected_conditions as EC  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

CLI, FIXTURE_TOOL = sys.argv[1], sys.argv[2]
PASSWORD = "correct horse battery"
DESKTOP = (1280, 900)
PHONE = (390, 844)


class Browser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.f = Fixture(CLI, FIXTURE_TOOL)
        password_file = os.path.join(cls.f.dir, "serve-password")
        set_password(cls.f, password_file, PASSWORD)
        cls.s = Server(cls.f, "--password-file", password_file)
        cls.profile = tempfile.mkdtemp(prefix="tessary-serve-chromium-")
        cls.d = None
        try:
            cls.start_browser()
        except BaseException:
            # No tearDownClass follows a failed setUpClass: nothing stays behind.
            if cls.d:
                cls.d.quit()
            cls.s.stop()
            shutil.rmtree(cls.profile, ignore_errors=True)
            raise

    @classmethod
    def start_browser(cls):
        options = Options()
        options.binary_location = "/usr/bin/chromium"
        for arg in ("--headless", "--disable-gpu", "--disable-background-networking", "--no-first-run",
                    "--disable-dev-shm-usage", "--lang=en-US", "--user-data-dir=" + cls.profile,
                    "--window-size=%d,%d" % DESKTOP):
            options.add_argument(arg)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium's sandbox cannot run as root
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        cls.d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        cls.d.set_page_load_timeout(30)
        cls.shots = os.environ.get("TESSARY_SCREENSHOT_DIR")
        cls.log_in()

    @classmethod
    def tearDownClass(cls):
        cls.d.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        assert cls.s.stop() == 0

    @classmethod
    def log_in(cls):
        cls.d.get(cls.s.url)
        WebDriverWait(cls.d, 10).until(EC.presence_of_element_located((By.ID, "password")))
        assert "/login" in cls.d.current_url
        cls.d.find_element(By.ID, "password").send_keys(PASSWORD)
        cls.d.find_element(By.CSS_SELECTOR, "form.login button").click()
        WebDriverWait(cls.d, 10).until(EC.presence_of_element_located((By.ID, "search-form")))

    def go(self, path):
        self.d.get(self.s.url.rstrip("/") + path)

    def shot(self, name):
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)
            self.d.save_screenshot(os.path.join(self.shots, name + ".png"))

    def no_script_ran(self):
        self.assertIsNone(self.d.execute_script("return window.__pwned"))
        self.assertEqual(self.d.find_elements(By.CSS_SELECTOR, "b.injected"), [])

    def type_search(self, text):
        box = self.d.find_element(By.ID, "q")
        box.clear()
        box.send_keys(text)

    def rows(self):
        return self.d.find_elements(By.CSS_SELECTOR, "#results-table tbody tr")

    def test_1_results_appear_while_typing(self):
        self.d.set_window_size(*DESKTOP)
        self.go("/")
        self.type_search("kwyj")
        WebDriverWait(self.d, 10).until(lambda d: len(self.rows()) == 1)
        row = self.rows()[0]
        self.assertEqual(row.find_element(By.CSS_SELECTOR, "td.name").text, "kwyjibo.txt")
        self.assertEqual(row.find_element(By.CSS_SELECTOR, "td.disk").text, "Alpha")
        self.assertEqual(row.find_element(By.CSS_SELECTOR, "td.group").text, "Music")
        self.assertIn("1 to 1 of 1", self.d.find_element(By.ID, "results-status").text)
        # The address follows, without a page load.
        self.assertIn("q=kwyj", self.d.current_url)
        # More letters, another answer (the one before was cancelled).
        self.type_search("*.png")
        WebDriverWait(self.d, 10).until(
            lambda d: sorted(r.find_element(By.CSS_SELECTOR, "td.name").text for r in self.rows())
            == ["fake.png", "image.png"])
        self.shot("search-desktop")

    def test_2_disk_folder_and_stored_text(self):
        self.d.set_window_size(*DESKTOP)
        self.go("/search?q=kwyjibo")
        self.d.find_element(By.LINK_TEXT, "Alpha").click()
        WebDriverWait(self.d, 10).until(EC.title_contains("Alpha"))
        body = self.d.find_element(By.TAG_NAME, "main").text
        for fact in ("Shelf 3", "1234-ABCD", "lent to Dana <Lee> until 2030-01-31", "<b>not bold</b> & more"):
            self.assertIn(fact, body)
        cover = self.d.find_element(By.CSS_SELECTOR, "figure.cover img")
        self.assertGreater(self.d.execute_script("return arguments[0].naturalWidth", cover), 0)
        self.shot("disk-desktop")
        self.d.find_element(By.LINK_TEXT, "Contents").click()
        self.d.find_element(By.LINK_TEXT, "Docs").click()
        WebDriverWait(self.d, 10).until(EC.presence_of_element_located((By.LINK_TEXT, "Deep")))
        self.d.find_element(By.LINK_TEXT, "Deep").click()
        WebDriverWait(self.d, 10).until(EC.presence_of_element_located((By.LINK_TEXT, "report.txt")))
        self.shot("folder-desktop")
        self.go("/disk/%d/folder/0" % self.f.ids["alpha"])
        self.d.find_element(By.LINK_TEXT, "notes.txt").click()
        text = WebDriverWait(self.d, 10).until(EC.presence_of_element_located((By.ID, "body-text"))).text
        self.assertEqual(text, "Hello Needle World\n<script>window.__pwned=1</script>\nline three")
        self.no_script_ran()
        self.shot("file-desktop")
        self.go("/disk/%d/file/%d" % (self.f.ids["alpha"], self.f.ids["image"]))
        picture = self.d.find_element(By.CSS_SELECTOR, "figure.picture img")
        WebDriverWait(self.d, 10).until(lambda d: d.execute_script("return arguments[0].complete", picture))
        self.assertGreater(self.d.execute_script("return arguments[0].naturalWidth", picture), 0)

    def test_3_names_with_markup_are_text(self):
        self.d.set_window_size(*DESKTOP)
        self.go("/disk/%d/folder/0" % self.f.ids["hostile"])
        names = [e.text for e in self.d.find_elements(By.CSS_SELECTOR, "table.listing td.name")]
        self.assertIn("<script>window.__pwned=1</script>", names)
        self.assertIn('<img src=x onerror="window.__pwned=1">.jpg', names)
        self.assertIn('</td></tr></table><b class="injected">bold</b>', names)
        self.no_script_ran()
        self.shot("hostile-desktop")
        # The same names as live results, built by the page's script.
        self.go("/")
        self.type_search("pwned")
        WebDriverWait(self.d, 10).until(lambda d: len(self.rows()) >= 3)
        live = [r.find_element(By.CSS_SELECTOR, "td.name").text for r in self.rows()]
        self.assertIn("<script>window.__pwned=1</script>", live)
        disks = {r.find_element(By.CSS_SELECTOR, "td.disk").text for r in self.rows()}
        self.assertEqual(disks, {"<script>window.__pwned=1</script> Disk"})
        self.no_script_ran()
        # Nothing the page did broke its policy.
        errors = [e for e in self.d.get_log("browser") if "Content Security Policy" in e["message"]]
        self.assertEqual(errors, [])

    def test_4_phone_width_is_one_column(self):
        self.d.set_window_size(*PHONE)
        for path in ("/search?q=.txt", "/disk/%d" % self.f.ids["alpha"], "/disk/%d/folder/0" % self.f.ids["big"]):
            self.go(path)
            width = self.d.execute_script("return document.documentElement.clientWidth")
            self.assertLessEqual(width, PHONE[0])
            # Nothing sticks out sideways.
            self.assertLessEqual(self.d.execute_script("return document.documentElement.scrollWidth"), width, path)
            cells = self.d.find_elements(By.CSS_SELECTOR, "tbody tr:first-child td")
            if cells:
                lefts = {round(c.rect["x"]) for c in cells if c.size["height"] > 0}
                self.assertEqual(len(lefts), 1, "%s: cells side by side %s" % (path, lefts))
                self.assertEqual(self.d.find_element(By.CSS_SELECTOR, "thead").size["height"] <= 1, True)
        self.go("/")
        self.type_search("kept")
        WebDriverWait(self.d, 10).until(lambda d: len(self.rows()) > 10)
        first = self.rows()[0]
        labels = self.d.execute_script(
            "return Array.from(arguments[0].cells, c => getComputedStyle(c, '::before').content)", first)
        self.assertIn('"Size: "', labels)
        self.shot("search-phone")
        self.go("/disk/%d" % self.f.ids["alpha"])
        self.shot("disk-phone")

    def test_5_german_and_log_out(self):
        self.d.set_window_size(*DESKTOP)
        self.go("/groups")
        self.d.find_element(By.LINK_TEXT, "Deutsch").click()
        WebDriverWait(self.d, 10).until(EC.presence_of_element_located((By.LINK_TEXT, "Gruppen")))
        self.assertTrue(self.d.current_url.endswith("/groups"))
        self.assertEqual(self.d.find_element(By.CSS_SELECTOR, "html").get_attribute("lang"), "de")
        self.shot("groups-german")
        self.d.find_element(By.CSS_SELECTOR, "form.logout button").click()
        message = WebDriverWait(self.d, 10).until(EC.presence_of_element_located((By.ID, "login-message")))
        self.assertEqual(message.text, "Sie sind abgemeldet.")
        self.go("/groups")
        WebDriverWait(self.d, 10).until(EC.presence_of_element_located((By.ID, "password")))
        self.assertIn("/login?next=%2Fgroups", self.d.current_url)


if __name__ == "__main__":
    run_tests([Browser])
