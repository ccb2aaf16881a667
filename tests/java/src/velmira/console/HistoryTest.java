package velmira.console;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The polled history: its rings, the counters turned into deltas, slots changing hands, its size. */
class HistoryTest {
    static final String A = "vm:7001", B = "vm:7002";
    static final long T0 = 1_800_000_000_000L;

    static void summary(History h, int slot, String agent, long t, long cpu, long gcCount, long gcMs) {
        h.addSummary(slot, agent, t, 10L << 20, 20L << 20, 40L << 20, 7, cpu, gcCount, gcMs);
    }

    @Test
    void aFullRingKeepsTheNewestSamplesOldestFirst() {
        // 40 s kept, a summary every 2 polls of 10 s: 3 samples.
        History h = new History(40, 10, 2, 4, 4);
        for (int i = 0; i < 5; ++i) summary(h, 3, A, T0 + i * 20_000L, 100 * i, i, 10 * i);
        List<History.Summary> s = h.snapshot(3, A).summaries();
        assertEquals(3, s.size());
        assertEquals(List.of(T0 + 40_000, T0 + 60_000, T0 + 80_000), s.stream().map(History.Summary::time).toList());
        assertEquals(10 << 10, s.get(0).heapUsedKb());
        assertEquals(40 << 10, s.get(2).heapMaxKb());
        assertEquals(new History.Totals(400, 4, 40), h.snapshot(3, A).totals());
    }

    @Test
    void aSpanNamesTheFirstAndLastSampleOfEachRingAndASnapshotCopiesOnlyTheKindsAsked() {
        History h = new History(40, 10, 2, 4, 4);  // 3 summaries, 2 thread and connection polls
        for (int i = 0; i < 5; ++i) {
            summary(h, 1, A, T0 + i * 20_000L, i, i, i);
            h.addThreads(1, A, T0 + i * 40_000L, new int[] {i, 0, 0, 0}, History.STRIP_RUNNING);
        }
        h.addDb(1, A, T0 + 7_000, 1, 1);
        assertEquals(new History.Span(T0 + 40_000, T0 + 80_000, T0 + 120_000, T0 + 160_000, T0 + 160_000,
                T0 + 7_000, T0 + 7_000), h.span(1, A, 1));
        assertEquals(T0 + 120_000, h.span(1, A, 9).firstStrip());
        assertNull(h.span(1, B, 1));
        History.Snapshot s = h.snapshot(1, A, java.util.EnumSet.of(History.Kind.THREADS));
        assertTrue(s.summaries().isEmpty() && s.db().isEmpty());
        assertEquals(2, s.threads().size());
    }

    /** Cumulative counters as the agent reports them, and the deltas kept (-1: none). */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = ';', value = {
        "steady growth; 100 250 400; -1 150 150",
        "a restart sets the counter back; 500 40 90; -1 -1 50",
        "an unknown value in between; 100 -1 300; -1 -1 -1",
        "no growth; 7 7 7; -1 0 0",
    })
    void countersBecomeDeltasAndARestartIsNoDelta(String name, String totals, String deltas) {
        History h = new History(3600, 10, 2, 4, 4);
        String[] t = totals.split(" ");
        for (int i = 0; i < t.length; ++i) summary(h, 0, A, T0 + i * 20_000L, Long.parseLong(t[i]), 0, 0);
        List<History.Summary> s = h.snapshot(0, A).summaries();
        String[] want = deltas.split(" ");
        for (int i = 0; i < want.length; ++i) assertEquals(Integer.parseInt(want[i]), s.get(i).cpuMs(), name + ", sample " + i);
    }

    @Test
    void anotherAgentInTheSlotStartsAfreshAndGoneAgentsAreDropped() {
        History h = new History(3600, 10, 2, 4, 4);
        summary(h, 5, A, T0, 1, 1, 1);
        h.addThreads(5, A, T0 + 10_000, new int[] {1, 2, 3, 4}, History.STRIP_BLOCKED);
        h.addDb(5, A, T0 + 20_000, 1, 2);
        assertEquals(T0 + 20_000, h.lastAnswer(5, A));
        summary(h, 5, B, T0 + 30_000, 1, 1, 1);
        assertNull(h.snapshot(5, A), "the old agent's history outlived its slot");
        History.Snapshot b = h.snapshot(5, B);
        assertEquals(1, b.summaries().size());
        assertTrue(b.threads().isEmpty() && b.db().isEmpty());
        assertEquals(0, h.lastAnswer(5, A));

        summary(h, 6, A, T0, 1, 1, 1);
        h.keepOnly(Map.of(6, A));
        assertEquals(List.of(6), h.slots());
        h.keepOnly(Map.of(6, B));
        assertEquals(List.of(), h.slots());
    }

    @Test
    void aFailedPollKeepsTheSamplesAndSaysWhy() {
        History h = new History(3600, 10, 2, 4, 4);
        summary(h, 1, A, T0, 1, 1, 1);
        h.failed(1, A, T0 + 10_000, "jvminfo returned 3");
        History.Status s = h.status(1, A);
        assertNotNull(s.summary());
        assertEquals(T0, s.lastAnswer());
        assertEquals(T0 + 10_000, s.lastPoll());
        assertEquals("jvminfo returned 3", s.lastError());
        summary(h, 1, A, T0 + 20_000, 2, 2, 2);
        assertEquals("", h.status(1, A).lastError());
    }

    @Test
    void threadAndConnectionPollsKeepTheirCounts() {
        History h = new History(3600, 10, 2, 4, 4);
        h.addThreads(2, A, T0, new int[] {4, 0, 9, 40_000}, History.STRIP_RUNNING);
        h.addDb(2, A, T0, 3, 5);
        History.Threads t = h.snapshot(2, A).threads().get(0);
        assertEquals(List.of(4, 0, 9, (int) Short.MAX_VALUE), java.util.Arrays.stream(t.byState()).boxed().toList(),
                "counts beyond a short are held at its maximum");
        assertEquals(History.STRIP_RUNNING, t.strip());
        assertEquals(new History.Db(T0, 3, 5), h.snapshot(2, A).db().get(0));
    }

    @Test
    void aDayOf256AgentsPolledEvery10SecondsFitsIn64MiB() {
        History h = Poller.historyFor(24 * 3600, 10);
        long all = 256 * h.bytesPerAgent();
        assertTrue(all <= 64L << 20, "256 agents take " + all + " bytes");
        // A slow interval cannot make the rings larger than their cap, nor a fast one unbounded.
        assertEquals(History.MAX_SAMPLES, History.capacity(7 * 24 * 3600, 1));
        assertEquals(2, History.capacity(10, 3600));
    }
}
