#!/usr/bin/env python3
"""REPORT.html of a report with findings, opened in Debian's headless Chromium.

Usage: browser_report_test.py KELMOTRA_RUN MAKE_TEST_HOST LOGO

Writes a test host (make_test_host), runs `kelmotra_run 1d` on it with
findings on, unpacks the archive and opens REPORT.html in Chromium through
its DevTools protocol (--remote-debugging-pipe: commands on descriptor 3,
answers on 4, JSON messages each ended by a NUL byte). At 1280 and at 390 CSS
pixels (the latter as a phone) it checks: every image loaded, nothing fetched
from outside the report's folder, no horizontal overflow and no element but the
summary's block scrolling sideways, every in-page link's target there and each
figure link leading to its figure, each level word one line in its level's
colour. Then it prints to PDF (the page's own size, no header or footer) and
checks A4 pages with no heading last on a page (pdftotext, page by page).

Exit status: 0 passed, 1 failed, 77 skipped: Chromium is not installed and this
is not CI (with CI=true in the environment a missing Chromium fails).
"""

import base64
import json
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
# Outer deadlines, generous for a busy machine; every wait ends on an event.
RUN_SECONDS = 900
BROWSER_SECONDS = 300
# The PDF's colours of the level words (report/level_colour.cpp), by class.
LEVEL_RGB = {
    "level-critical": (0xC6, 0x28, 0x28),
    "level-warning": (0xA8, 0x60, 0x00),
    "level-nodata": (0x6B, 0x6B, 0x6B),
    "level-normal": (0x2E, 0x7D, 0x32),
}
LEVEL_WORDS = {"严重": "level-critical", "警告": "level-warning",
               "无数据": "level-nodata", "正常": "level-normal"}
A4_POINTS = (595.28, 841.89)

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, file=sys.stderr)


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class DevTools:
    """Chromium's DevTools protocol over the two pipes of --remote-debugging-pipe."""

    def __init__(self, chromium, profile, log_path):
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()

        def place_pipes():
            # The child's ends become descriptors 3 (it reads) and 4 (it writes).
            read_end, write_end = os.dup(to_child_r), os.dup(from_child_w)
            os.dup2(read_end, 3)
            os.dup2(write_end, 4)

        args = [chromium, "--headless", "--remote-debugging-pipe", "--disable-gpu",
                "--no-first-run", "--no-default-browser-check", "--hide-scrollbars",
                "--disable-dev-shm-usage",
                "--user-data-dir=" + profile, "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.log_path = log_path
        with open(log_path, "wb") as log:
            self.process = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=place_pipes,
                                            stdout=log, stderr=log)
        os.close(to_child_r)
        os.close(from_child_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def close(self):
        try:
            self.send("Browser.close")
        except Exception:  # the browser may be gone already
            pass
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_child)
        os.close(self.from_child)

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_child, json.dumps(message).encode() + b"\0")
        return self.next_id

    def receive(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no answer from Chromium in time")
            ready, _, _ = select.select([self.from_child], [], [], left)
            if ready:
                chunk = os.read(self.from_child, 1 << 20)
                if not chunk:
                    raise EOFError("Chromium closed its DevTools pipe")
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None, seconds=BROWSER_SECONDS):
        wanted = self.send(method, params, session)
        deadline = time.monotonic() + seconds
        while True:
            message = self.receive(deadline)
            if message.get("id") == wanted:
                if "error" in message:
                    raise RuntimeError(method + ": " + json.dumps(message["error"]))
                return message.get("result", {})
            if "method" in message:
                self.events.append(message)

    def wait_event(self, method, session, seconds=BROWSER_SECONDS):
        deadline = time.monotonic() + seconds
        while True:
            for i, event in enumerate(self.events):
                if event["method"] == method and event.get("sessionId") == session:
                    return self.events.pop(i)
            message = self.receive(deadline)
            if "method" in message:
                self.events.append(message)

    def evaluate(self, session, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, session)
        if "exceptionDetails" in result:
            raise RuntimeError("page script failed: " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")


# What the page says of itself, as one JSON value.
PAGE_FACTS = r"""
(() => {
  const rect = e => e.getBoundingClientRect();
  // The summary's block: the first code block under its heading.
  let summary = [...document.querySelectorAll('h3')]
      .find(h => h.textContent.trim() === '主要指标摘要');
  do {
    summary = summary && summary.nextElementSibling;
  } while (summary && summary.tagName !== 'PRE' && !/^H[1-6]$/.test(summary.tagName));
  if (summary && summary.tagName !== 'PRE') summary = null;
  const describe = e => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') +
      ' "' + e.textContent.trim().slice(0, 40) + '"';
  const sideways = [...document.querySelectorAll('body *')].filter(e => {
    const overflow = getComputedStyle(e).overflowX;
    return (overflow === 'auto' || overflow === 'scroll' || overflow === 'hidden') &&
        e.scrollWidth > e.clientWidth + 1 && e !== summary;
  }).map(describe);
  const links = [...document.querySelectorAll('a[href^="#"]')].map(a => {
    const target = document.getElementById(decodeURIComponent(a.getAttribute('href').slice(1)));
    const caption = target && target.querySelector('figcaption');
    return {text: a.textContent.trim(), href: a.getAttribute('href'), found: !!target,
            caption: caption ? caption.textContent : null};
  });
  const figureLinks = [...document.querySelectorAll('a')]
      .filter(a => /^图 \d+$/.test(a.textContent.trim()))
      .map(a => ({text: a.textContent.trim(), href: a.getAttribute('href')}));
  const levels = [...document.querySelectorAll('.level')].map(e => ({
    text: e.textContent, classes: [...e.classList], colour: getComputedStyle(e).color,
    lines: e.getClientRects().length}));
  const bareLevelCells = [...document.querySelectorAll('td')]
      .filter(td => ['严重', '警告', '无数据', '正常'].includes(td.textContent.trim()) &&
                    !td.querySelector('.level'))
      .map(describe);
  const figures = [...document.querySelectorAll('figure')].map(f => {
    const img = f.querySelector('img'), caption = f.querySelector('figcaption');
    return {id: f.id, alt: img ? img.alt : null, caption: caption ? caption.textContent : null,
            imgRight: img ? rect(img).right : 0};
  });
  return {
    lang: document.documentElement.lang, title: document.title,
    viewport: !!document.querySelector('meta[name="viewport"]'),
    styles: document.querySelectorAll('style').length,
    linkedSheets: document.querySelectorAll('link').length,
    innerWidth: innerWidth, scrollWidth: document.scrollingElement.scrollWidth,
    summary: !!summary, sideways: sideways,
    images: document.images.length,
    unloaded: [...document.images].filter(i => !(i.complete && i.naturalWidth > 0))
        .map(i => i.getAttribute('src')),
    resources: performance.getEntriesByType('resource').map(e => e.name),
    links: links, figureLinks: figureLinks, levels: levels, bareLevelCells: bareLevelCells,
    figures: figures,
    headings: [...document.querySelectorAll('h1,h2,h3,h4,h5,h6')].map(h => h.textContent.trim()),
  };
})()
"""


def check_page(facts, width, folder_url, host):
    where = "at %d px: " % width
    if facts["lang"] != "zh-CN":
        fail(where + "html lang is %r" % facts["lang"])
    if not (facts["title"].startswith("系统信息报告") and host in facts["title"]
            and " 至 " in facts["title"]):
        fail(where + "title %r does not name the report, the host %s and the period"
             % (facts["title"], host))
    if not facts["viewport"] or facts["styles"] != 1 or facts["linkedSheets"] != 0:
        fail(where + "head: viewport %s, %d style elements, %d link elements"
             % (facts["viewport"], facts["styles"], facts["linkedSheets"]))
    if facts["innerWidth"] != width:
        fail(where + "the page is laid out %d px wide" % facts["innerWidth"])
    if facts["scrollWidth"] > facts["innerWidth"]:
        fail(where + "the page is %d px wide, wider than the window" % facts["scrollWidth"])
    if not facts["summary"]:
        fail(where + "no summary block after 主要指标摘要")
    for element in facts["sideways"]:
        fail(where + "scrolls sideways: " + element)
    if facts["images"] == 0 or not facts["figures"]:
        fail(where + "no images or no figures on the page")
    for src in facts["unloaded"]:
        fail(where + "image not loaded: " + str(src))
    for url in facts["resources"]:
        if not url.startswith(folder_url):
            fail(where + "fetched from outside the report's folder: " + url)
    for figure in facts["figures"]:
        if not figure["caption"] or figure["alt"] != figure["caption"] or \
                not re.match(r"^图 \d+", figure["caption"]):
            fail(where + "figure %s: caption %r, alternative text %r"
                 % (figure["id"], figure["caption"], figure["alt"]))
        if figure["imgRight"] > width:
            fail(where + "figure %s runs past the window" % figure["id"])
    if not facts["links"] or not facts["figureLinks"]:
        fail(where + "no in-page links or no figure links")
    for link in facts["links"]:
        if not link["found"]:
            fail(where + "link %r leads to %s, which is not on the page"
                 % (link["text"], link["href"]))
    for link in facts["figureLinks"]:
        shown = next((l for l in facts["links"] if l["href"] == link["href"]), None)
        if shown is None or not shown["caption"] or \
                not re.match("^" + re.escape(link["text"]) + "(　|$)", shown["caption"]):
            fail(where + "link %r (%s) does not lead to its figure" % (link["text"], link["href"]))
    if not facts["levels"]:
        fail(where + "no level words marked")
    for level in facts["levels"]:
        name = LEVEL_WORDS.get(level["text"])
        expected = "rgb(%d, %d, %d)" % LEVEL_RGB[name] if name else None
        if name is None or name not in level["classes"] or level["colour"] != expected:
            fail(where + "level word %r: classes %s, colour %s, expected %s"
                 % (level["text"], level["classes"], level["colour"], expected))
        if level["lines"] != 1:
            fail(where + "level word %r wraps over %d lines" % (level["text"], level["lines"]))
    for cell in facts["bareLevelCells"]:
        fail(where + "level word not coloured: " + cell)


def check_pdf(pdf_path, headings):
    """A4 pages (the MediaBox 595 x 842 pt, within 1 pt) and no heading last on a page."""
    info = subprocess.run(["pdfinfo", "-box", "-f", "1", "-l", "100000", pdf_path],
                          capture_output=True, text=True, timeout=RUN_SECONDS, check=True).stdout
    boxes = re.findall(r"^Page\s+(\d+) MediaBox:\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)",
                       info, re.M)
    if not boxes:
        fail("the printed PDF has no pages:\n" + info)
    for page, x0, y0, x1, y1 in boxes:
        width, height = float(x1) - float(x0), float(y1) - float(y0)
        if abs(width - A4_POINTS[0]) > 1 or abs(height - A4_POINTS[1]) > 1:
            fail("printed page %s is %.2f x %.2f pt, not A4" % (page, width, height))
    heading_texts = set(headings)
    for page, *_ in boxes:
        text = subprocess.run(["pdftotext", "-f", page, "-l", page, pdf_path, "-"],
                              capture_output=True, text=True, timeout=RUN_SECONDS,
                              check=True).stdout
        lines = [line.strip() for line in text.splitlines() if line.strip()]
        if lines and lines[-1] in heading_texts:
            fail("printed page %s ends with the heading %r" % (page, lines[-1]))
    return len(boxes)


def make_report(kelmotra_run, make_test_host, logo, root):
    """Runs the program with findings on over a test host; returns the unpacked folder."""
    data, work, unpacked = (os.path.join(root, name) for name in ("data", "work", "unpacked"))
    subprocess.run([make_test_host, "--root", data, "--days", "1.2"], check=True,
                   stdout=subprocess.DEVNULL, timeout=RUN_SECONDS)
    settings = os.path.join(root, "settings.toml")
    password = "24681357"
    fd = os.open(settings, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "w") as out:
        out.write('zip_password = "%s"\nzip_encryption = "pkware"\nwork_path = "%s"\n'
                  'data_directory = "%s"\ncollectd_config = "%s"\nfindings = true\n'
                  'logo_path = "%s"\n[company_info]\nname = "示例科技有限公司"\n'
                  'address = "示例市示例路 1 号"\ncontact = "+86 000 0000 0000"\n'
                  'email = "ops@example.com"\n'
                  % (password, work, data, os.path.join(root, "none.conf"), logo))
    env = dict(os.environ, KELMOTRA_CONFIG=settings)
    run = subprocess.run([kelmotra_run, "1d"], env=env, cwd=root, capture_output=True,
                         text=True, timeout=RUN_SECONDS)
    if run.returncode != 0:
        raise RuntimeError("kelmotra_run failed:\n" + run.stdout + run.stderr)
    subprocess.run(["unzip", "-q", "-P", password, os.path.join(work, "kelmotra.zip"),
                    "-d", unpacked], check=True, timeout=RUN_SECONDS)
    for folder, _, files in os.walk(unpacked):
        if "REPORT.html" in files:
            return folder
    raise RuntimeError("the archive holds no REPORT.html")


def open_page(tools, url, width):
    """A new tab `width` CSS pixels wide (a phone below 600) with `url` loaded."""
    target = tools.call("Target.createTarget", {"url": "about:blank"})["targetId"]
    session = tools.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
    tools.call("Page.enable", {}, session)
    tools.call("Emulation.setDeviceMetricsOverride",
               {"width": width, "height": 900 if width > 600 else 844, "deviceScaleFactor": 1,
                "mobile": width < 600}, session)
    tools.events = [e for e in tools.events if e.get("sessionId") != session]
    tools.call("Page.navigate", {"url": url}, session)
    tools.wait_event("Page.loadEventFired", session)
    # The report's own document loaded, every image decoded (or failed) and the
    # fonts ready before the page is measured.
    loaded = tools.evaluate(session, """
        new Promise(done => document.readyState === 'complete' ? done()
                                                                : addEventListener('load', done))
        .then(() => Promise.all([...document.images].map(i => i.decode().catch(() => 0))))
        .then(() => document.fonts.ready).then(() => location.href)""")
    if loaded != url:
        raise RuntimeError("the tab shows %s, not %s" % (loaded, url))
    return target, session


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    kelmotra_run, make_test_host, logo = sys.argv[1:]
    chromium = find_chromium()
    if chromium is None:
        if os.environ.get("CI") == "true":
            print("FAIL: Chromium is not installed (scripts/install-deps.sh installs it)",
                  file=sys.stderr)
            return 1
        print("SKIPPED: Chromium is not installed (scripts/install-deps.sh installs it)")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="browser-report.") as root:
        folder = make_report(kelmotra_run, make_test_host, logo, root)
        folder_url = "file://" + folder + "/"
        url = folder_url + "REPORT.html"
        host = socket.gethostname()
        tools = DevTools(chromium, os.path.join(root, "profile"), os.path.join(root, "chromium.log"))
        try:
            headings = []
            for width in (1280, 390):
                target, session = open_page(tools, url, width)
                facts = tools.evaluate(session, PAGE_FACTS)
                check_page(facts, width, folder_url, host)
                headings = facts["headings"]
                if width == 1280:
                    printed = tools.call("Page.printToPDF",
                                         {"preferCSSPageSize": True, "displayHeaderFooter": False,
                                          "printBackground": True}, session)
                    pdf_path = os.path.join(root, "printed.pdf")
                    with open(pdf_path, "wb") as out:
                        out.write(base64.b64decode(printed["data"]))
                tools.call("Target.closeTarget", {"targetId": target})
            pages = check_pdf(pdf_path, headings)
        except (TimeoutError, EOFError, RuntimeError):
            with open(tools.log_path, errors="replace") as log:
                print("Chromium's output, last lines:\n" + "".join(log.readlines()[-30:]),
                      file=sys.stderr)
            raise
        finally:
            tools.close()
        print("REPORT.html: %d figures, %d printed pages" % (len(facts["figures"]), pages))
    if failures:
        print("%d failures" % len(failures), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
