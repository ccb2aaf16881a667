package velmira.console;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The poller: what each answer adds to the history, and how the requests are spread and bounded. */
class PollerTest {
    static final String G = "\u001d", R = "\u001e", F = "\u001c", US = "\u001f";
    static final String ENVELOPE = "Request" + R + "x" + US;

    static Agents agents(int n) {
        Agents a = new Agents(Settings.parse(new String[0]), line -> {});
        for (int i = 0; i < n; ++i)
            a.informAgentConnect(i, "vm", "70" + i, "ok", 0, 64, 2, "Linux", "u", "", "", "", "p", "", 0);
        return a;
    }

    /** A wire text written with readable marks: / lines, ~ fields, # records. */
    static String wire(String s) {
        return s.replace("/", R).replace("~", G).replace("#", F);
    }

    @ParameterizedTest(name = "{0} {1}")
    @CsvSource(delimiter = ';', value = {
        "jvminfo; heap-used~1048576/heap-committed~2097152/heap-max~4194304/threads~9/process-cpu-ms~50/gc-count~2/gc-time-ms~7;"
                + " 0; summary 1024 2048 4096 9",
        "jvminfo; heap-used~1048576/heap-committed~?/heap-max~-1/threads~9; 0; summary 1024 -1 -1 9",
        "jvminfo; vm~x; 0; failed jvminfo named no heap-used",
        "jvminfo; ERROR: out of JNI references; 0; failed jvminfo returned 0: ERROR: out of JNI references",
        "jvminfo; ; 3; failed jvminfo returned 3",
        "thrinfo; 1~main~RUNNABLE~user~5~1/2~gc~WAITING~daemon~9~0/3~x~TIMED_WAITING~user~5~?; 0; threads 1 0 1 1 running",
        "thrinfo; 1~main~WAITING~user~5~1/2~gc~RUNNABLE~daemon~9~0; 0; threads 1 0 1 0 waiting",
        "thrinfo; 1~main~RUNNABLE~user~5~1/2~l~BLOCKED~user~5~0; 0; threads 1 1 0 0 blocked",
        "thrinfo; ; 0; threads 0 0 0 0 none",
        "getdbdata; connections~3#conn~db:1~4001~^~^~^#conn~db:1~4002~7~main~RUNNABLE/at~A~b~A.java~3#conn~db:1~4003~^~^~^;"
                + " 0; db 1 2",
        "getdbdata; connections~0; 0; db 0 0",
    })
    void eachAnswerAddsItsSample(String request, String answer, int code, String want) {
        History h = new History(3600, 10, 2, 4, 4);
        Agents.Agent a = agents(1).list().get(0);
        String text = answer == null ? "" : ENVELOPE + wire(answer) + US;
        Poller.pollOnce(h, (name, agent) -> {
            assertEquals(request, name);
            return new Commands.Result(code, text);
        }, a, request, 1_800_000_000_000L);
        History.Snapshot s = h.snapshot(a.slot(), a.jvmName());
        String got;
        if (!s.lastError().isEmpty()) {
            got = "failed " + s.lastError();
        } else if (!s.summaries().isEmpty()) {
            History.Summary x = s.summaries().get(0);
            got = "summary " + x.heapUsedKb() + " " + x.heapCommittedKb() + " " + x.heapMaxKb() + " " + x.threads();
        } else if (!s.threads().isEmpty()) {
            History.Threads t = s.threads().get(0);
            StringBuilder b = new StringBuilder("threads");
            for (int v : t.byState()) b.append(' ').append(v);
            got = b.append(' ').append(List.of("none", "running", "waiting", "blocked").get(t.strip())).toString();
        } else {
            History.Db d = s.db().get(0);
            got = "db " + d.busy() + " " + d.idle();
        }
        assertEquals(want, got);
    }

    record Sent(int slot, String name, long nanos) {}

    @Test
    void eachAgentGetsOneRequestPerIntervalSpreadOverItAndTheRequestsTakeTurns() throws Exception {
        int n = 4, rounds = 3;
        Agents agents = agents(n);
        List<Sent> sent = new ArrayList<>();
        CountDownLatch done = new CountDownLatch(n * rounds);
        Poller p = new Poller(agents, Poller.historyFor(3600, 1), (name, a) -> {
            synchronized (sent) {
                sent.add(new Sent(a.slot(), name, System.nanoTime()));
            }
            done.countDown();
            return new Commands.Result(0, "");
        }, 1);
        long start = System.nanoTime();
        p.start();
        try {
            assertTrue(done.await(30, TimeUnit.SECONDS), "fewer than " + n * rounds + " polls in 30 s: " + sent);
        } finally {
            p.stop();
        }
        List<Sent> all;
        synchronized (sent) {
            all = new ArrayList<>(sent);
        }
        int[] count = new int[n];
        for (Sent s : all) {
            int k = count[s.slot()]++;
            assertEquals(Poller.CYCLE.get(k % Poller.CYCLE.size()), s.name(), "poll " + k + " of slot " + s.slot());
            // Poll k of agent i of n comes no sooner than k intervals and i/n of one after the start.
            long earliest = start + k * 1_000_000_000L + s.slot() * 1_000_000_000L / n;
            assertTrue(s.nanos() >= earliest - 20_000_000L, "poll " + k + " of slot " + s.slot() + " came "
                    + (earliest - s.nanos()) / 1_000_000 + " ms early");
        }
    }

    @Test
    void anAgentThatDoesNotAnswerHoldsOneThreadAndTheOthersGoOn() throws Exception {
        int n = 3;
        Agents agents = agents(n);
        CountDownLatch release = new CountDownLatch(1);
        CountDownLatch others = new CountDownLatch(2 * 3);
        int[] count = new int[n];
        Poller p = new Poller(agents, Poller.historyFor(3600, 1), (name, a) -> {
            synchronized (count) {
                ++count[a.slot()];
            }
            if (a.slot() == 0) {
                try {
                    release.await(60, TimeUnit.SECONDS);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
            } else {
                others.countDown();
            }
            return new Commands.Result(2, "");
        }, 1);
        p.start();
        try {
            assertTrue(others.await(30, TimeUnit.SECONDS), "the other agents were not polled on");
            synchronized (count) {
                assertEquals(1, count[0], "a second poll of a stuck agent was sent");
            }
        } finally {
            release.countDown();
            p.stop();
        }
    }

    @Test
    void numbersTheAgentCouldNotGiveAreNone() {
        for (String s : new String[] {null, "?", "", "-5", "x12"}) assertEquals(History.NONE, Poller.number(s), s);
        assertEquals(12, Poller.number(" 12 "));
    }
}
