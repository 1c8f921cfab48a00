#!/usr/bin/python3
"""The port grid in a real browser while a simulated line runs.

Starts `osprey station` on a fresh copy of the example line with a free
loopback port while eight clients trickle request heads at it, opens the
page in headless Chromium and checks that 16 ports fit a 1366x768 screen
and 32 a 1920x1080 one, that it shows 16 cells grouped by 4 hubs, that
cells change state while the run goes on without a reload, that a finished
drive's report link opens a readable page of the report it wrote, that the
final pass and fail totals equal the reports' and that the station ends
soon after its run despite the slow clients. A second run on the same
reports shows the drives that passed as "passed before", each with its
report. Every wait is bounded; the station is stopped whatever happens.
"""

import argparse
import json
import os
import queue
import re
import shutil
import signal
import socket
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
EXIT_BOUND = 15  # seconds from the end of the run to the station's exit
SLOW_CLIENTS = 8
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


# Stands in for the station's event stream before the page loads: one board
# of 8 hubs of 4 running ports, so that the layout of a 32-port line shows.
FAKE_32_PORTS = """
window.EventSource = class {
  constructor() {
    setTimeout(() => {
      const cells = [];
      for (let hub = 1; hub <= 8; hub++)
        for (let port = 1; port <= 4; port++)
          cells.push({hub: hub, hub_name: "Hub " + hub + " (3-" + hub + ")", port: port,
                      port_path: "3-" + hub + "." + port, state: "running", step: 4, steps: 6,
                      step_name: "tables", step_progress: 0.42, serial: "SERIAL-" + hub + "-" + port,
                      capacity_bytes: 8e9, bad_blocks: 12, reason: "", report: "",
                      elapsed_ms: 83000, left_ms: 45000});
      cells[0].serial = "BAD\\u001b[2J\\u0007";
      this.onmessage({data: JSON.stringify({version: 1, closed: false, cells: cells, totals:
        {running: 32, passed: 0, failed: 0, interrupted: 0, passed_before: 0, empty: 0,
         drives_per_hour: 0, yield: null}})});
    }, 0);
  }
  close() {}
};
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


class SlowClient:
    """Sends a request head a byte at a time and never ends it; connects
    again whenever the station cuts it off."""

    def __init__(self, port):
        self.port = port
        self.quit = threading.Event()
        self.thread = threading.Thread(target=self._trickle, daemon=True)
        self.thread.start()

    def _trickle(self):
        head = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 100000
        while not self.quit.is_set():
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=5) as sock:
                    for byte in head:
                        if self.quit.wait(0.2):
                            return
                        sock.sendall(bytes([byte]))
            except OSError:
                if self.quit.wait(0.2):
                    return

    def stop(self):
        self.quit.set()
        self.thread.join(timeout=5)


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


def fits_screen(browser, width, height):
    """Whether the page shows whole at this window size, without scrolling."""
    browser.set_window_size(width, height)
    return browser.execute_script(
        "const page = document.documentElement;"
        "return page.scrollHeight <= innerHeight && page.scrollWidth <= innerWidth;")


def check_32_ports_fit(browser, url):
    """A 32-port board, streamed by a stand-in, fits a 1920x1080 screen."""
    script = browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                     {"source": FAKE_32_PORTS})
    try:
        browser.get(url)
        wait_until(browser, 30, lambda b: len(b.find_elements(By.CSS_SELECTOR, "li.cell")) == 32,
                   "the stand-in's 32 cells")
        check(fits_screen(browser, 1920, 1080), "32 ports do not fit a 1920x1080 screen")
        first = browser.find_element(By.CSS_SELECTOR, "li.cell")
        serial = first.find_element(By.CSS_SELECTOR, ".serial").get_attribute("textContent")
        check(serial == "BAD\\x1b[2J\\x07", "a serial's control characters show as %r" % serial)
        times = first.find_element(By.CSS_SELECTOR, ".time").text
        check(re.fullmatch(r"1:2[3-9] · about 0:(4[0-5]|3\d) left", times),
              "a running drive's times read %r" % times)
    finally:
        browser.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                {"identifier": script["identifier"]})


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


def check_report_link(browser, url, reports):
    """A finished cell's link opens a page of the report the station wrote,
    and the page's JSON link serves that report's bytes."""
    links = browser.execute_script(
        "return [...document.querySelectorAll('li.cell a.report:not([hidden])')]"
        ".map((a) => a.href);")
    check(links, "no finished cell links to its report")
    name = urllib.request.unquote(links[0].rsplit("/", 1)[1])
    with open(os.path.join(reports, name), "rb") as written:
        report_bytes = written.read()
    report = json.loads(report_bytes)
    page = browser.execute_script("return window.open(arguments[0]) !== null", links[0])
    check(page, "the report link did not open")
    grid_window = browser.current_window_handle
    browser.switch_to.window(browser.window_handles[-1])
    try:
        wait_until(browser, 30, lambda b: report["serial"] in b.find_element(By.ID, "title").text,
                   "the report's page titled with its serial")
        shown_steps = len(browser.find_elements(By.CSS_SELECTOR, "table tbody tr"))
        check(shown_steps == len(report["steps"]),
              "the report page shows %d steps, the report holds %d" % (shown_steps, len(report["steps"])))
        raw = browser.find_element(By.ID, "raw").get_attribute("href")
        with urllib.request.urlopen(raw, timeout=10) as response:
            check(response.read() == report_bytes, "the report's JSON link of %s serves other bytes" % name)
    finally:
        browser.close()
        browser.switch_to.window(grid_window)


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


def slow_down_one_drive(scenario_path):
    """The line's drives take a few seconds each; one drive whose reads take
    fifty times as long is still running when the page starts watching."""
    with open(scenario_path) as f:
        scenario = json.load(f)
    drive = scenario["host_controllers"][0]["root_hubs"][1]["devices"][0]["devices"][0]
    drive["settings"]["nand"]["timing"] = {"read_us": 3000}
    with open(scenario_path, "w") as f:
        json.dump(scenario, f)


def start_station(args, line, reports, log, *extra):
    return Station([args.osprey, "--simulate=" + line, "station", "--recipe", args.recipe,
                    "--listen", "127.0.0.1:0", "--reports", reports] + list(extra), log)


def check_rerun(args, browser, line, reports, log, passed):
    """Again on the same reports: the drives that passed are shown as passed
    before, each linking to a report of its own serial that passed."""
    station = start_station(args, line, reports, log, "--settle", "3")
    try:
        browser.get(station.grid_url())
        wait_until(browser, RUN_BOUND,
                   lambda b: b.execute_script("return document.body.dataset.closed") == "true",
                   "the end of the second run")
        before = browser.execute_script(
            "return [...document.querySelectorAll('li.cell[data-state=\"passed-before\"]')]"
            ".map((c) => [c.querySelector('.serial').textContent,"
            " c.querySelector('a.report:not([hidden])')?.href || '']);")
        check(len(before) == passed, "%d cells show passed before, %d drives passed" %
              (len(before), passed))
        check(int(browser.find_element(By.ID, "total-passed-before").text) == passed,
              "the passed-before total is not %d" % passed)
        for serial, link in before:
            check(link, "the passed-before drive %s has no report link" % serial)
            name = urllib.request.unquote(link.rsplit("/", 1)[1])
            with open(os.path.join(reports, name), encoding="utf-8") as report:
                written = json.load(report)
            check((written["serial"], written["state"]) == (serial, "pass"),
                  "the report link of %s leads to %s" % (serial, name))
        check(station.wait(EXIT_BOUND) is not None, "the second run did not end")
    finally:
        station.stop()


def run(args, tmp):
    line = os.path.join(tmp, "line")
    shutil.copytree(args.line, line, symlinks=True)
    slow_down_one_drive(os.path.join(line, "scenario.json"))
    reports = os.path.join(tmp, "reports")
    os.mkdir(reports, 0o700)  # the station refuses a folder others may write to
    station = start_station(args, line, reports, os.path.join(tmp, "station.log"))
    browser = None
    slow = []
    try:
        url = station.grid_url()
        port = int(url.rsplit(":", 1)[1].strip("/"))
        slow = [SlowClient(port) for _ in range(SLOW_CLIENTS)]
        browser = start_browser(os.path.join(tmp, "profile"))
        check_32_ports_fit(browser, url)
        browser.get(url)
        check_layout(browser)
        check(fits_screen(browser, 1366, 768), "16 ports do not fit a 1366x768 screen")
        browser.set_window_size(1400, 1100)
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
        check_report_link(browser, url, reports)

        wait_until(browser, RUN_BOUND,
                   lambda b: b.execute_script("return document.body.dataset.closed") == "true",
                   "the end of the run")
        check(browser.execute_script("return window.gridTestSamePage === true"),
              "the page was reloaded")
        changes = browser.execute_script("return window.gridTestChanges")
        check(any(old == "running" and new in FINISHED for _, old, new in changes),
              "no cell went from running to finished while the page watched: %s" % changes)

        check(station.wait(EXIT_BOUND) is not None,
              "the station did not end within %d s of its run with %d slow clients" %
              (EXIT_BOUND, SLOW_CLIENTS))
        shown = {"pass": int(browser.find_element(By.ID, "total-passed").text),
                 "fail": int(browser.find_element(By.ID, "total-failed").text)}
        written = report_outcomes(reports)
        check(shown == written, "the page's totals %s differ from the reports' %s" % (shown, written))
        states = cell_states(browser)
        check(states.count("pass") == shown["pass"] and states.count("fail") == shown["fail"],
              "the cells' states %s disagree with the totals %s" % (states, shown))
        check_rerun(args, browser, line, reports, os.path.join(tmp, "again.log"), shown["pass"])
        print("grid ok: %d passed, %d failed, %d state changes seen live" %
              (shown["pass"], shown["fail"], len(changes)))
    finally:
        for client in slow:
            client.stop()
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
