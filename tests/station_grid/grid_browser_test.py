#!/usr/bin/python3
"""The port grid in a real browser while a simulated line runs.

Starts `osprey station` on a fresh copy of the example line with a free
loopback port, opens the page in headless Chromium and checks that it shows
16 cells grouped by 4 hubs, that cells change state while the run goes on
without a reload, that a finished drive's report link serves its report and
that the final pass and fail totals equal the reports'. Every wait is
bounded; the station is stopped whatever happens.
"""

import argparse
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

HUBS = 4
PORTS_PER_HUB = 4
START_BOUND = 60  # seconds until the station prints where the grid is
RUN_BOUND = 240  # seconds for the whole line
FINISHED = ("pass", "fail", "interrupted")

# Records every change of a cell's state in the page itself, so that quick
# changes between two looks are not missed, and marks the page so that a
# reload would show.
WATCH_SCRIPT = """
window.gridTestSamePage = true;
window.gridTestChanges = [];
new MutationObserver((mutations) => {
  for (const m of mutations)
    window.gridTestChanges.push([m.target.dataset.portPath, m.oldValue, m.target.dataset.state]);
}).observe(document.getElementById("grid"),
           {subtree: true, attributes: true, attributeFilter: ["data-state"], attributeOldValue: true});
"""


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Station:
    """The station process; its standard output is read on a thread."""

    def __init__(self, command, log_path):
        self.log = open(log_path, "w", encoding="utf-8", errors="replace")
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self.log,
                                        text=True, errors="replace")
        self.lines = queue.Queue()
        self.output = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.output.append(line)
            self.lines.put(line)
        self.lines.put(None)

    def grid_url(self):
        deadline = time.monotonic() + START_BOUND
        while True:
            left = deadline - time.monotonic()
            check(left > 0, "the station printed no 'Port grid:' line within %d s" % START_BOUND)
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            check(line is not None, "the station ended before it printed a 'Port grid:' line")
            found = re.match(r"Port grid: (http://127\.0\.0\.1:\d+/)\s*$", line)
            if found:
                return found.group(1)

    def wait(self, bound):
        try:
            return self.process.wait(timeout=bound)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            if self.wait(30) is None:
                self.process.kill()
                self.process.wait()
        self.log.close()


def start_browser(profile):
    options = Options()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--window-size=1400,1100", "--no-first-run", "--no-default-browser-check",
                 "--disable-extensions", "--disable-background-networking", "--disable-sync",
                 "--disable-component-update", "--user-data-dir=" + profile):
        options.add_argument(flag)
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    browser = webdriver.Chrome(service=service, options=options)
    browser.set_page_load_timeout(30)
    browser.set_script_timeout(30)
    return browser


def wait_until(browser, bound, condition, what):
    try:
        return WebDriverWait(browser, bound, poll_frequency=0.1).until(condition)
    except TimeoutException:
        raise Failure("within %d s the page did not show %s" % (bound, what)) from None


def cell_states(browser):
    return browser.execute_script(
        "return [...document.querySelectorAll('li.cell')].map((c) => c.dataset.state);")


def check_layout(browser):
    wait_until(browser, 30,
               lambda b: len(b.find_elements(By.CSS_SELECTOR, "section.hub li.cell")) ==
               HUBS * PORTS_PER_HUB, "16 cells")
    hubs = browser.find_elements(By.CSS_SELECTOR, "#grid > section.hub")
    check(len(hubs) == HUBS, "%d hub sections instead of %d" % (len(hubs), HUBS))
    for hub in hubs:
        number = hub.get_attribute("data-hub")
        cells = hub.find_elements(By.CSS_SELECTOR, "li.cell")
        check([c.get_attribute("data-hub") for c in cells] == [number] * PORTS_PER_HUB,
              "hub %s holds cells of other hubs" % number)
        ports = [int(c.get_attribute("data-port")) for c in cells]
        check(ports == sorted(ports) and len(set(ports)) == PORTS_PER_HUB,
              "hub %s shows ports %s, not %d ports in order" % (number, ports, PORTS_PER_HUB))


def check_report_link(browser, reports):
    """A finished cell's link serves the report the station wrote."""
    links = browser.execute_script(
        "return [...document.querySelectorAll('li.cell a.report:not([hidden])')]"
        ".map((a) => a.href);")
    check(links, "no finished cell links to its report")
    with urllib.request.urlopen(links[0], timeout=10) as response:
        served = response.read()
    name = urllib.request.unquote(links[0].rsplit("/", 1)[1])
    with open(os.path.join(reports, name), "rb") as written:
        check(served == written.read(), "the report link of %s serves other bytes" % name)
    json.loads(served)


def report_outcomes(reports):
    """Pass and fail counts from the reports' own results."""
    counts = {"pass": 0, "fail": 0}
    for name in os.listdir(reports):
        if not name.endswith(".json") or name.startswith("."):
            continue
        with open(os.path.join(reports, name), encoding="utf-8") as report:
            result = json.load(report).get("state")
        if result in counts:
            counts[result] += 1
    return counts


def run(args, tmp):
    line = os.path.join(tmp, "line")
    shutil.copytree(args.line, line, symlinks=True)
    reports = os.path.join(tmp, "reports")
    os.mkdir(reports, 0o700)  # the station refuses a folder others may write to
    station = Station([args.osprey, "--simulate=" + line, "station", "--recipe", args.recipe,
                       "--listen", "127.0.0.1:0", "--reports", reports],
                      os.path.join(tmp, "station.log"))
    browser = None
    try:
        url = station.grid_url()
        browser = start_browser(os.path.join(tmp, "profile"))
        browser.get(url)
        check_layout(browser)
        browser.execute_script(WATCH_SCRIPT)

        # Mid-run: some drive has finished while another still runs.
        wait_until(browser, RUN_BOUND,
                   lambda b: any(s in FINISHED for s in cell_states(b)), "a finished drive")
        if args.screenshot:
            try:
                wait_until(browser, 10, lambda b: "running" in cell_states(b) and
                           any(s in FINISHED for s in cell_states(b)), "running and finished drives")
            except Failure:
                pass  # the picture is still worth having
            browser.save_screenshot(args.screenshot)
        check_report_link(browser, reports)

        wait_until(browser, RUN_BOUND,
                   lambda b: b.execute_script("return document.body.dataset.closed") == "true",
                   "the end of the run")
        check(browser.execute_script("return window.gridTestSamePage === true"),
              "the page was reloaded")
        changes = browser.execute_script("return window.gridTestChanges")
        check(any(old == "running" and new in FINISHED for _, old, new in changes),
              "no cell went from running to finished while the page watched: %s" % changes)

        check(station.wait(60) is not None, "the station did not end after its run")
        shown = {"pass": int(browser.find_element(By.ID, "total-passed").text),
                 "fail": int(browser.find_element(By.ID, "total-failed").text)}
        written = report_outcomes(reports)
        check(shown == written, "the page's totals %s differ from the reports' %s" % (shown, written))
        states = cell_states(browser)
        check(states.count("pass") == shown["pass"] and states.count("fail") == shown["fail"],
              "the cells' states %s disagree with the totals %s" % (states, shown))
        print("grid ok: %d passed, %d failed, %d state changes seen live" %
              (shown["pass"], shown["fail"], len(changes)))
    finally:
        if browser is not None:
            browser.quit()
        station.stop()
        if args.keep_log:
            shutil.copy(os.path.join(tmp, "station.log"), args.keep_log)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--osprey", required=True, help="the osprey program")
    parser.add_argument("--line", required=True, help="the example line's simulation folder")
    parser.add_argument("--recipe", required=True, help="the example recipe")
    parser.add_argument("--screenshot", help="save a picture of the grid mid-run here")
    parser.add_argument("--keep-log", help="copy the station's standard error here")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="grid-browser-") as tmp:
        try:
            run(args, tmp)
        except Failure as failure:
            print("FAIL: %s" % failure, file=sys.stderr)
            log = os.path.join(tmp, "station.log")
            if os.path.exists(log):
                with open(log, encoding="utf-8", errors="replace") as text:
                    sys.stderr.write(text.read()[-4000:])
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
