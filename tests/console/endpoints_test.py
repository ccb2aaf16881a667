#!/usr/bin/python3
"""The reference console's /api routes and /metrics over real loopback HTTP.

Starts the console (the real library, polling every second) and simulated
agents that answer the JVM summary, the thread table and the database
connections the way the real agent does, then checks one endpoint (the
first argument): agents, history, view, charts, metrics, or liveness (an
agent killed leaves the listing within one poll interval plus the request
time-out). Every wait is bounded; the first failure ends the run.

    endpoints_test.py ENDPOINT   (BUILD_DIR, JAVA_HOME from the environment)
"""
import json
import os
import queue
import signal
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request

BUILD = os.environ["BUILD_DIR"]
JAVA = os.path.join(os.environ.get("JAVA_HOME", "/usr/lib/jvm/java-17-openjdk-amd64"), "bin", "java")
POLL_S, TIMEOUT_S = 1, 2
G, R, F = "\x1d", "\x1e", "\x1c"
SUMMARY = R.join(G.join(kv) for kv in [
    ("vm", "Sim VM"), ("heap-used", "52428800"), ("heap-committed", "104857600"), ("heap-max", "209715200"),
    ("threads", "12"), ("process-cpu-ms", "1500"), ("gc-count", "3"), ("gc-time-ms", "40")])
THREADS = R.join(G.join(t) for t in [
    ("1", "main", "RUNNABLE", "user", "5", "10"), ("2", "w", "WAITING", "daemon", "5", "0"),
    ("3", "b", "BLOCKED", "user", "5", "0"), ("4", "t", "TIMED_WAITING", "daemon", "5", "0")])
CONNS = F.join(["connections" + G + "2", G.join(["conn", "db:5432", "40001", "^", "^", "^"]),
                G.join(["conn", "db:5432", "40002", "1", "main", "RUNNABLE"])])


def fail(why):
    print("FAIL: " + why, file=sys.stderr)
    sys.exit(1)


def expect(cond, why):
    if not cond:
        fail(why)


class Console:
    """The console process; its output lines arrive on a queue."""

    def __init__(self):
        cp = ":".join(os.path.join(BUILD, j) for j in ("velmira.jar", "velmira-console.jar"))
        self.proc = subprocess.Popen(
            [JAVA, "-Xcheck:jni", "-Djava.library.path=" + BUILD, "-cp", cp, "velmira.console.Console",
             "--port", "0", "--http", "0", "--poll-interval", str(POLL_S), "--timeout", str(TIMEOUT_S)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, args=(self.proc.stdout,), daemon=True).start()
        threading.Thread(target=self._read, args=(self.proc.stderr,), daemon=True).start()
        self.port = int(self.await_line("listener: port ").split()[2])
        page = self.await_line("page: ")[len("page: "):]
        self.base, self.token = page.split("/?token=")

    def _read(self, stream):
        for line in stream:
            self.lines.put(line.rstrip("\n"))

    def await_line(self, prefix, seconds=30):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=max(0.01, end - time.monotonic()))
            except queue.Empty:
                break
            self.seen.append(line)
            if line.startswith(prefix):
                return line
        fail("the console wrote no line \"%s\" within %d s; it wrote:\n%s" % (prefix, seconds, "\n".join(self.seen[-20:])))

    def get(self, path, token=True):
        sep = "&" if "?" in path else "?"
        url = self.base + path + (sep + "token=" + self.token if token else "")
        try:
            with urllib.request.urlopen(url, timeout=20) as r:
                body = r.read()
                ctype = r.headers.get("Content-Type", "")
                return r.status, ctype, body if ctype == "image/png" else body.decode("utf-8")
        except urllib.error.HTTPError as e:
            return e.code, e.headers.get("Content-Type", ""), e.read().decode("utf-8")

    def json(self, path):
        status, ctype, body = self.get(path)
        expect(status == 200, "%s answered %d: %s" % (path, status, body[:300]))
        expect(ctype.startswith("application/json"), "%s has type %s" % (path, ctype))
        try:
            return json.loads(body)
        except ValueError as e:
            fail("%s is not JSON (%s): %s" % (path, e, body[:300]))

    def stop(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            fail("the console did not end at quit")
        out = "\n".join(self.seen)
        expect("WARNING in native method" not in out, "JNI warnings:\n" + out)


def agents_sim(port, first_id, count):
    return subprocess.Popen(
        [os.path.join(BUILD, "agentsim"), "--port", str(port), "--count", str(count), "--agent-id", str(first_id),
         "--answer-for", "showyol|128", SUMMARY, "--answer-for", "showstack|256", THREADS,
         "--answer-for", "showstack|16384", CONNS, "--seconds", "120"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_for(what, test, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        v = test()
        if v:
            return v
        time.sleep(0.05)
    fail("no %s within %d s" % (what, seconds))


def history_filled(c, agent):
    status, _, body = c.get("/api/history?agent=" + agent)
    if status == 404:  # not registered yet
        return None
    expect(status == 200, "/api/history answered %d: %s" % (status, body[:300]))
    h = json.loads(body)
    return h if len(h["summaries"]) >= 2 and h["threads"] and h["db"] else None


def check_agents(c):
    listed = c.json("/api/agents")
    expect(sorted(a["id"] for a in listed) == ["9000", "9001"], "agents: %s" % listed)
    for a in listed:
        for key, want in (("kind", "java"), ("host", "vm"), ("name", "vm:" + a["id"]), ("state", "answering")):
            expect(a[key] == want, "%s of %s is %r, not %r" % (key, a["id"], a[key], want))
        expect(a["lastPollError"] is None, "poll error: %s" % a)
        age = time.time() * 1000 - a["lastAnswer"]
        expect(0 <= age < 10_000, "last answer %d ms ago" % age)
        expect(a["lastAnswerTime"].endswith("Z"), a["lastAnswerTime"])


def check_history(c):
    h = c.json("/api/history?agent=9000")
    expect(h["agent"] == "vm:9000", h["agent"])
    first, later = h["summaries"][0], h["summaries"][-1]
    expect(first["heapUsedBytes"] == 52428800 and first["heapCommittedBytes"] == 104857600
           and first["heapMaxBytes"] == 209715200 and first["threads"] == 12, "summary: %s" % first)
    expect(first["gcCount"] is None and first["cpuMs"] is None, "the first summary has no deltas: %s" % first)
    expect(later["gcCount"] == 0 and later["gcMs"] == 0 and later["cpuMs"] == 0, "later summary: %s" % later)
    times = [s["time"] for s in h["summaries"]]
    expect(times == sorted(times), "summaries not oldest first: %s" % times)
    t = h["threads"][-1]
    expect((t["RUNNABLE"], t["BLOCKED"], t["WAITING"], t["TIMED_WAITING"], t["strip"]) == (1, 1, 1, 1, "blocked"),
           "thread poll: %s" % t)
    expect((h["db"][-1]["busy"], h["db"][-1]["idle"]) == (1, 1), "db poll: %s" % h["db"][-1])
    newest = c.json("/api/history?agent=9000&since=%d" % (later["time"]))
    expect([s["time"] for s in newest["summaries"]] == [t for t in times if t >= later["time"]], "since: %s" % newest)
    for path, status in (("/api/history?agent=nosuch", 404), ("/api/history?agent=9000&since=x", 400),
                         ("/api/nosuch", 404)):
        got, ctype, body = c.get(path)
        expect(got == status and "error" in json.loads(body), "%s answered %d %s" % (path, got, body))


def check_view(c):
    v = c.json("/api/view?name=thrinfo&agent=9001")
    expect(v["request"] == "thrinfo" and v["agent"] == "9001" and v["code"] == 0, "view: %s" % v)
    expect(v["heading"] == "4 threads", "heading: %r" % v["heading"])
    expect(any(l.split()[:3] == ["3", "b", "BLOCKED"] for l in v["lines"]), "lines: %s" % v["lines"])
    expect(not any(ch in l for l in v["lines"] for ch in G + R + F + "\x1f"), "separators in %s" % v["lines"])
    got, _, body = c.get("/api/view?name=nosuch&agent=9001")
    expect(got == 400, "an unknown request answered %d" % got)
    got, _, body = c.get("/api/view?name=thrinfo&agent=nosuch")
    expect(got == 404, "an unknown agent answered %d" % got)


def check_charts(c):
    charts = c.json("/api/charts?agent=9000")
    types = [x["type"] for x in charts]
    expect(types == ["pie", "bar", "line", "line2", "manhat", "stackarea", "stackarea2", "thread"], types)
    for x in charts:
        expect(x["title"] and (x["series"] or x["type"] == "bar"), "chart without title or series: %s" % x)
        expect(all(s["colour"].startswith("#") and len(s["colour"]) == 7 for s in x["series"]), x)
        expect(x["from"] is not None and x["from"] <= x["to"], "no time range: %s" % x)
        status, ctype, _ = c.get(x["image"])
        expect(status == 200 and ctype == "image/png", "%s answered %d %s" % (x["image"], status, ctype))
    line = charts[2]
    expect([s["name"] for s in line["series"]] == ["used", "committed", "maximum"], line)
    expect("MiB" in line["yAxis"], line)


def check_metrics(c):
    from prometheus_client.parser import text_string_to_metric_families
    status, ctype, text = c.get("/metrics")
    expect(status == 200 and ctype.startswith("text/plain; version=0.0.4"), "/metrics: %d %s" % (status, ctype))
    families = {f.name: f for f in text_string_to_metric_families(text)}
    flat = [s for f in families.values() for s in f.samples]

    def value(name, **labels):
        for s in flat:
            if s.name == name and all(s.labels.get(k) == v for k, v in labels.items()):
                return s.value
        fail("no sample %s%s in:\n%s" % (name, labels, text))

    expect(value("velmira_console_agents", kind="java", state="answering") == 2, "two agents answering")
    expect(value("velmira_console_agents", kind="db", state="registered") == 0, "no DB agent")
    expect(value("velmira_console_requests_total", request="jvminfo", result="ok") >= 4, "jvminfo polls counted")
    expect(value("velmira_console_request_duration_seconds_count", request="thrinfo") >= 2, "latency count")
    inf = value("velmira_console_request_duration_seconds_bucket", request="jvminfo", le="+Inf")
    expect(inf == value("velmira_console_request_duration_seconds_count", request="jvminfo"), "+Inf bucket")
    for agent in ("vm:9000", "vm:9001"):
        expect(value("velmira_agent_heap_bytes", agent=agent, area="used") == 52428800, agent + " heap used")
        expect(value("velmira_agent_heap_bytes", agent=agent, area="max") == 209715200, agent + " heap max")
        expect(value("velmira_agent_threads", agent=agent) == 12, agent + " threads")
        expect(value("velmira_agent_threads_by_state", agent=agent, state="BLOCKED") == 1, agent + " blocked")
        expect(value("velmira_agent_gc_collections_total", agent=agent) == 3, agent + " GC count")
        expect(value("velmira_agent_gc_seconds_total", agent=agent) == 0.04, agent + " GC time")
        expect(value("velmira_agent_process_cpu_seconds_total", agent=agent) == 1.5, agent + " CPU")
        expect(abs(value("velmira_agent_last_answer_timestamp_seconds", agent=agent) - time.time()) < 30, "last")
    for family, kind in (("velmira_console_agents", "gauge"), ("velmira_console_requests", "counter"),
                         ("velmira_console_request_duration_seconds", "histogram"),
                         ("velmira_agent_heap_bytes", "gauge"), ("velmira_agent_gc_seconds", "counter"),
                         ("velmira_agent_process_cpu_seconds", "counter")):
        expect(family in families and families[family].type == kind, "%s is not a %s" % (family, kind))
    expect(value("velmira_console_history_bytes") > 0, "history bytes")
    # The token rule holds here too: none, a wrong one, or a scraper's bearer token.
    status, _, _ = c.get("/metrics", token=False)
    expect(status == 403, "/metrics without the token answered %d" % status)
    req = urllib.request.Request(c.base + "/metrics", headers={"Authorization": "Bearer " + c.token})
    with urllib.request.urlopen(req, timeout=20) as r:
        expect(r.status == 200, "the bearer token answered %d" % r.status)
    req = urllib.request.Request(c.base + "/metrics", headers={"Authorization": "Bearer x" + c.token})
    try:
        urllib.request.urlopen(req, timeout=20)
        fail("a wrong bearer token was served")
    except urllib.error.HTTPError as e:
        expect(e.code == 403, "a wrong bearer token answered %d" % e.code)


def check_liveness(c, victim):
    victim.send_signal(signal.SIGKILL)
    victim.wait()
    killed = time.monotonic()
    # The next poll of the dead agent fails and the library removes it.
    bound = POLL_S + TIMEOUT_S
    wait_for("removal of the killed agent",
             lambda: [a["id"] for a in c.json("/api/agents")] == ["9001"], bound + 5)
    took = time.monotonic() - killed
    expect(took <= bound + 1.5, "the killed agent left after %.1f s, more than %d s + 1.5 s" % (took, bound))
    c.await_line("removed: slot ", 5)
    print("the killed agent left the listing after %.1f s (bound %d s)" % (took, bound))


def main():
    what = sys.argv[1]
    checks = {"agents": check_agents, "history": check_history, "view": check_view, "charts": check_charts,
              "metrics": check_metrics}
    expect(what in checks or what == "liveness", "unknown endpoint " + what)
    c = Console()
    sims = []
    try:
        sims.append(agents_sim(c.port, 9000, 1))
        sims.append(agents_sim(c.port, 9001, 1))
        for agent in ("9000", "9001"):
            wait_for("history of " + agent, lambda: history_filled(c, agent), 30)
        if what == "liveness":
            check_liveness(c, sims[0])
        else:
            checks[what](c)
    finally:
        for s in sims:
            if s.poll() is None:
                s.kill()
                s.wait()
    c.stop()
    print("endpoints_test %s: ok" % what)


if __name__ == "__main__":
    main()
