"""The console's page in headless Chromium, driven through Selenium.

usage: page_browser.py URL KILL_PID AGENT_ID... --bound SECONDS

Loads the page at URL (its token in the query), sees every agent listed,
opens the first agent's thread dump and finds the stack of its thread
demo-parked, sees every chart image loaded, then kills the process KILL_PID
(an agent's JVM) and reloads until that agent has left the listing, within
the bound. Prints one line per step; exits 1 with the reason at the first
fault.
"""
import os
import shutil
import signal
import sys
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

STEP_WAIT = 30  # seconds any one step of the page may take


def fail(why):
    print("FAIL " + why, flush=True)
    sys.exit(1)


def listed_ids(driver):
    """The agent ids of the listing's rows (the name is host:id)."""
    ids = []
    for cell in driver.find_elements(By.CSS_SELECTOR, "table#agents td.name"):
        ids.append(cell.text.rsplit(":", 1)[-1])
    return ids


def main(argv):
    if "--bound" not in argv or len(argv) < 5:
        fail("usage: page_browser.py URL KILL_PID AGENT_ID... --bound SECONDS")
    at = argv.index("--bound")
    url, kill_pid, ids, bound = argv[1], int(argv[2]), argv[3:at], float(argv[at + 1])
    victim = ids[-1]
    opts = webdriver.ChromeOptions()
    opts.binary_location = "/usr/bin/chromium"
    profile = tempfile.mkdtemp(prefix="velmira-browser-")
    for a in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
              "--user-data-dir=" + profile, "--window-size=1400,1000"):
        opts.add_argument(a)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=opts)
    try:
        driver.set_page_load_timeout(STEP_WAIT)
        driver.get(url)
        found = listed_ids(driver)
        for i in ids:
            if i not in found:
                fail("agent %s is not listed (listed: %s)" % (i, ", ".join(found)))
        print("listed: " + ", ".join(found), flush=True)

        # Every chart of every Java agent, as the browser decoded it.
        def charts_loaded(d):
            return d.execute_script(
                "const imgs = Array.from(document.images);"
                "return imgs.length > 0 && imgs.every(i => i.complete) ? imgs.length : 0;")
        try:
            WebDriverWait(driver, STEP_WAIT).until(charts_loaded)
        except WebDriverException:
            fail("the chart images did not finish loading within %d s" % STEP_WAIT)
        broken = driver.execute_script(
            "return Array.from(document.images).filter(i => !(i.naturalWidth > 0)).map(i => i.src);")
        if broken:
            fail("chart images not drawn: " + ", ".join(broken))
        count = driver.execute_script("return document.images.length;")
        print("charts: %d images loaded, each naturalWidth > 0" % count, flush=True)

        # The thread dump of the first agent, opened from its link.
        first = ids[0]
        links = driver.find_elements(By.XPATH, "//li[contains(., ':%s:')]/a[text()='stackinfo']" % first)
        if not links:
            fail("no stackinfo link for agent " + first)
        links[0].click()
        WebDriverWait(driver, STEP_WAIT).until(lambda d: d.find_elements(By.TAG_NAME, "pre"))
        dump = driver.find_element(By.TAG_NAME, "pre").text
        lines = dump.splitlines()
        head = [n for n, l in enumerate(lines) if l.startswith("demo-parked (id ")]
        if not head:
            fail("the thread dump of %s has no thread demo-parked:\n%s" % (first, dump[:2000]))
        stack = []
        for l in lines[head[0] + 1:]:
            if not l.startswith("    at "):
                break
            stack.append(l.strip())
        if not any(s.startswith("at velmira.agentdemo.DemoApp.parkedFrame(DemoApp.java:") for s in stack):
            fail("the stack of demo-parked has no parkedFrame: " + "; ".join(stack))
        if any(ord(c) < 0x20 and c not in "\n\t" for c in dump):
            fail("a separator of the wire in the thread dump")
        print("thread dump of %s: %s, %d frames, %s" % (first, lines[head[0]], len(stack), stack[0]), flush=True)

        # An agent that dies leaves the listing within the bound.
        driver.get(url)
        if victim not in listed_ids(driver):
            fail("agent %s is not listed before it is killed" % victim)
        os.kill(kill_pid, signal.SIGKILL)
        killed = time.monotonic()
        while True:
            driver.get(url)
            if victim not in listed_ids(driver):
                break
            if time.monotonic() - killed > bound:
                fail("agent %s is still listed %.0f s after it was killed" % (victim, bound))
            time.sleep(0.5)
        left = listed_ids(driver)
        for i in ids[:-1]:
            if i not in left:
                fail("agent %s left the listing with the killed one" % i)
        print("killed agent %s: left the listing after %.1f s (bound %.0f s); listed: %s"
              % (victim, time.monotonic() - killed, bound, ", ".join(left)), flush=True)
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)

if __name__ == "__main__":
    main(sys.argv)
