package velmira.console;

import java.util.ArrayList;
import java.util.List;

/**
 * What the poller learned of each Java agent, kept per registry slot for a
 * bounded time. Every kind of poll has its own ring of primitive arrays
 * (no object per sample), so 256 agents polled every 10 s for 24 hours fit
 * in a few tens of megabytes; the oldest sample is overwritten first.
 *
 * A slot's history belongs to the agent that holds the slot: when another
 * agent (other host or identifier) takes it, the history starts again.
 *
 * Owner: the console's poller writes, the page, /api, /metrics and the
 * charts read; every access holds this object's lock, and readers get
 * copies ({@link Snapshot}), never the arrays.
 */
final class History {
    /** The thread states counted per thread poll, in chart order. */
    static final List<String> STATES = List.of("RUNNABLE", "BLOCKED", "WAITING", "TIMED_WAITING");
    /** A sample value the poll did not give (first sample, counter reset). */
    static final int NONE = -1;
    /** Codes of the thread-state strip: no sample, running, waiting only, blocked. */
    static final byte STRIP_NONE = 0, STRIP_RUNNING = 1, STRIP_WAITING = 2, STRIP_BLOCKED = 3;
    /** No ring holds more samples than this, whatever the interval and the time kept. */
    static final int MAX_SAMPLES = 1 << 16;

    /** One summary poll: heap in KiB, live threads, and the CPU and GC spent since the last one. */
    record Summary(long time, int heapUsedKb, int heapCommittedKb, int heapMaxKb, int threads, int cpuMs,
            int gcCount, int gcMs) {}

    /** One thread poll: threads per state of {@link #STATES}, and the strip code. */
    record Threads(long time, int[] byState, byte strip) {}

    /** One connection poll: connections in a JDBC call and idle ones. */
    record Db(long time, int busy, int idle) {}

    /** The kinds of sample, one ring each. */
    enum Kind { SUMMARY, THREADS, DB }

    /**
     * The times (epoch ms, 0: no sample) of the first and last sample of
     * each ring, and of the first of the newest stripSamples thread polls.
     */
    record Span(long firstSummary, long lastSummary, long firstThreads, long lastThreads, long firstStrip,
            long firstDb, long lastDb) {}

    /** The cumulative counters of the last summary, as the agent reported them (NONE: unknown). */
    record Totals(long cpuMs, long gcCount, long gcMs) {}

    /** A copy of one agent's history, oldest sample first. */
    record Snapshot(int slot, String agent, long lastAnswer, long lastPoll, String lastError,
            List<Summary> summaries, List<Threads> threads, List<Db> db, Totals totals) {}

    private final long baseSecond;
    private final int summaryCapacity;
    private final int threadCapacity;
    private final int dbCapacity;
    /** By registry slot of a Java agent (0 to 255); guarded by this. */
    private final AgentHistory[] bySlot = new AgentHistory[256];

    /**
     * A history that keeps keepSeconds of samples for polls every
     * intervalSeconds, where a summary comes every summaryEvery polls of an
     * agent, a thread poll every threadEvery and a connection poll every
     * dbEvery.
     */
    History(long keepSeconds, int intervalSeconds, int summaryEvery, int threadEvery, int dbEvery) {
        this.baseSecond = System.currentTimeMillis() / 1000;
        this.summaryCapacity = capacity(keepSeconds, (long) intervalSeconds * summaryEvery);
        this.threadCapacity = capacity(keepSeconds, (long) intervalSeconds * threadEvery);
        this.dbCapacity = capacity(keepSeconds, (long) intervalSeconds * dbEvery);
    }

    static int capacity(long keepSeconds, long every) {
        long n = keepSeconds / Math.max(1, every) + 1;
        return (int) Math.max(2, Math.min(MAX_SAMPLES, n));
    }

    /** The bytes the sample arrays of one agent take. */
    long bytesPerAgent() {
        return (long) summaryCapacity * Rings.SUMMARY_BYTES + (long) threadCapacity * Rings.THREAD_BYTES
                + (long) dbCapacity * Rings.DB_BYTES;
    }

    /** The sample arrays of every agent held now, in bytes. */
    synchronized long bytesHeld() {
        long n = 0;
        for (AgentHistory h : bySlot)
            if (h != null) n += bytesPerAgent();
        return n;
    }

    synchronized void addSummary(int slot, String agent, long millis, long heapUsed, long heapCommitted,
            long heapMax, int threads, long cpuMs, long gcCount, long gcMs) {
        AgentHistory h = of(slot, agent);
        h.answered(millis);
        int cpu = delta(cpuMs, h.cpuMs), gcc = delta(gcCount, h.gcCount), gct = delta(gcMs, h.gcMs);
        h.cpuMs = cpuMs;
        h.gcCount = gcCount;
        h.gcMs = gcMs;
        h.rings.addSummary(second(millis), kb(heapUsed), kb(heapCommitted), kb(heapMax), threads, cpu, gcc, gct);
    }

    synchronized void addThreads(int slot, String agent, long millis, int[] byState, byte strip) {
        AgentHistory h = of(slot, agent);
        h.answered(millis);
        h.rings.addThreads(second(millis), byState, strip);
    }

    synchronized void addDb(int slot, String agent, long millis, int busy, int idle) {
        AgentHistory h = of(slot, agent);
        h.answered(millis);
        h.rings.addDb(second(millis), busy, idle);
    }

    /**
     * A poll that got no usable answer; the agent keeps its samples. A late
     * failure of an agent whose slot another one holds by now changes nothing.
     */
    synchronized void failed(int slot, String agent, long millis, String why) {
        AgentHistory h = slot >= 0 && slot < bySlot.length ? bySlot[slot] : null;
        if (h != null && !h.agent.equals(agent)) return;
        if (h == null) h = of(slot, agent);
        h.lastPoll = millis;
        h.lastError = why;
    }

    /** When the agent in the slot last answered a poll (epoch ms), or 0. */
    synchronized long lastAnswer(int slot, String agent) {
        AgentHistory h = slot >= 0 && slot < bySlot.length ? bySlot[slot] : null;
        return h != null && h.agent.equals(agent) ? h.lastAnswer : 0;
    }

    /** The history of the agent in the slot, or null when none is kept for it. */
    Snapshot snapshot(int slot, String agent) {
        return snapshot(slot, agent, java.util.EnumSet.allOf(Kind.class));
    }

    /** The same with only the samples of these kinds (the other lists empty): a chart copies what it draws. */
    synchronized Snapshot snapshot(int slot, String agent, java.util.Set<Kind> kinds) {
        AgentHistory h = slot >= 0 && slot < bySlot.length ? bySlot[slot] : null;
        if (h == null || !h.agent.equals(agent)) return null;
        return new Snapshot(slot, agent, h.lastAnswer, h.lastPoll, h.lastError,
                kinds.contains(Kind.SUMMARY) ? h.rings.summaries(baseSecond) : List.of(),
                kinds.contains(Kind.THREADS) ? h.rings.threads(baseSecond) : List.of(),
                kinds.contains(Kind.DB) ? h.rings.db(baseSecond) : List.of(), new Totals(h.cpuMs, h.gcCount, h.gcMs));
    }

    /** When the samples of the agent in the slot begin and end, without copying them; null when none are kept. */
    synchronized Span span(int slot, String agent, int stripSamples) {
        AgentHistory h = slot >= 0 && slot < bySlot.length ? bySlot[slot] : null;
        if (h == null || !h.agent.equals(agent)) return null;
        return h.rings.span(baseSecond, stripSamples);
    }

    /** The latest of one agent's history: when it answered, its last samples (null: none yet), its counters. */
    record Status(long lastAnswer, long lastPoll, String lastError, Summary summary, Threads threads, Db db,
            Totals totals) {}

    /** The latest of the agent in the slot's history, or null when none is kept for it; cheaper than a snapshot. */
    synchronized Status status(int slot, String agent) {
        AgentHistory h = slot >= 0 && slot < bySlot.length ? bySlot[slot] : null;
        if (h == null || !h.agent.equals(agent)) return null;
        return new Status(h.lastAnswer, h.lastPoll, h.lastError, h.rings.lastSummary(baseSecond),
                h.rings.lastThreads(baseSecond), h.rings.lastDb(baseSecond), new Totals(h.cpuMs, h.gcCount, h.gcMs));
    }

    /** Drops the histories of slots whose agent is not among the live ones (slot -> agent). */
    synchronized void keepOnly(java.util.Map<Integer, String> live) {
        for (int s = 0; s < bySlot.length; ++s)
            if (bySlot[s] != null && !bySlot[s].agent.equals(live.get(s))) bySlot[s] = null;
    }

    synchronized List<Integer> slots() {
        List<Integer> out = new ArrayList<>();
        for (int s = 0; s < bySlot.length; ++s)
            if (bySlot[s] != null) out.add(s);
        return out;
    }

    private AgentHistory of(int slot, String agent) {
        if (slot < 0 || slot >= bySlot.length) throw new IllegalArgumentException("not a Java agent slot: " + slot);
        AgentHistory h = bySlot[slot];
        if (h == null || !h.agent.equals(agent)) {
            h = new AgentHistory(agent, new Rings(summaryCapacity, threadCapacity, dbCapacity));
            bySlot[slot] = h;
        }
        return h;
    }

    private int second(long millis) {
        return (int) Math.max(0, Math.min(Integer.MAX_VALUE, millis / 1000 - baseSecond));
    }

    /** A counter's growth since the last value, or NONE when either is unknown or it went back (a restart). */
    static int delta(long now, long before) {
        if (now < 0 || before < 0 || now < before) return NONE;
        return (int) Math.min(Integer.MAX_VALUE, now - before);
    }

    static int kb(long bytes) {
        return bytes < 0 ? NONE : (int) Math.min(Integer.MAX_VALUE, bytes / 1024);
    }

    private static final class AgentHistory {
        final String agent;
        final Rings rings;
        long lastAnswer;
        long lastPoll;
        String lastError = "";
        long cpuMs = NONE, gcCount = NONE, gcMs = NONE;

        AgentHistory(String agent, Rings rings) {
            this.agent = agent;
            this.rings = rings;
        }

        void answered(long millis) {
            lastAnswer = millis;
            lastPoll = millis;
            lastError = "";
        }
    }

    /** The rings of one agent: parallel primitive arrays, one index per sample. */
    static final class Rings {
        static final int SUMMARY_BYTES = 4 * 4 + 2 + 4 + 2 + 4;
        static final int THREAD_BYTES = 4 + 2 * 4 + 1;
        static final int DB_BYTES = 4 + 2 + 2;

        private final int[] sTime, sUsed, sCommitted, sMax, sCpu, sGcMs;
        private final short[] sThreads, sGcCount;
        private int sStart, sSize;
        private final int[] tTime;
        private final short[] tStates;
        private final byte[] tStrip;
        private int tStart, tSize;
        private final int[] dTime;
        private final short[] dBusy, dIdle;
        private int dStart, dSize;

        Rings(int summaries, int threads, int db) {
            sTime = new int[summaries];
            sUsed = new int[summaries];
            sCommitted = new int[summaries];
            sMax = new int[summaries];
            sCpu = new int[summaries];
            sGcMs = new int[summaries];
            sThreads = new short[summaries];
            sGcCount = new short[summaries];
            tTime = new int[threads];
            tStates = new short[threads * STATES.size()];
            tStrip = new byte[threads];
            dTime = new int[db];
            dBusy = new short[db];
            dIdle = new short[db];
        }

        private static short small(int v) {
            return (short) (v < 0 ? NONE : Math.min(Short.MAX_VALUE, v));
        }

        void addSummary(int t, int used, int committed, int max, int threads, int cpu, int gcCount, int gcMs) {
            int i = (sStart + sSize) % sTime.length;
            if (sSize == sTime.length) sStart = (sStart + 1) % sTime.length;
            else ++sSize;
            sTime[i] = t;
            sUsed[i] = used;
            sCommitted[i] = committed;
            sMax[i] = max;
            sThreads[i] = small(threads);
            sCpu[i] = cpu;
            sGcCount[i] = small(gcCount);
            sGcMs[i] = gcMs;
        }

        void addThreads(int t, int[] byState, byte strip) {
            int i = (tStart + tSize) % tTime.length;
            if (tSize == tTime.length) tStart = (tStart + 1) % tTime.length;
            else ++tSize;
            tTime[i] = t;
            for (int k = 0; k < STATES.size(); ++k) tStates[i * STATES.size() + k] = small(byState[k]);
            tStrip[i] = strip;
        }

        void addDb(int t, int busy, int idle) {
            int i = (dStart + dSize) % dTime.length;
            if (dSize == dTime.length) dStart = (dStart + 1) % dTime.length;
            else ++dSize;
            dTime[i] = t;
            dBusy[i] = small(busy);
            dIdle[i] = small(idle);
        }

        private Summary summary(int i, long base) {
            return new Summary((base + sTime[i]) * 1000, sUsed[i], sCommitted[i], sMax[i], sThreads[i], sCpu[i],
                    sGcCount[i], sGcMs[i]);
        }

        private Threads thread(int i, long base) {
            int[] s = new int[STATES.size()];
            for (int k = 0; k < s.length; ++k) s[k] = tStates[i * s.length + k];
            return new Threads((base + tTime[i]) * 1000, s, tStrip[i]);
        }

        List<Summary> summaries(long base) {
            List<Summary> out = new ArrayList<>(sSize);
            for (int k = 0; k < sSize; ++k) out.add(summary((sStart + k) % sTime.length, base));
            return out;
        }

        List<Threads> threads(long base) {
            List<Threads> out = new ArrayList<>(tSize);
            for (int k = 0; k < tSize; ++k) out.add(thread((tStart + k) % tTime.length, base));
            return out;
        }

        List<Db> db(long base) {
            List<Db> out = new ArrayList<>(dSize);
            for (int k = 0; k < dSize; ++k) {
                int i = (dStart + k) % dTime.length;
                out.add(new Db((base + dTime[i]) * 1000, dBusy[i], dIdle[i]));
            }
            return out;
        }

        Summary lastSummary(long base) {
            return sSize == 0 ? null : summary((sStart + sSize - 1) % sTime.length, base);
        }

        private static long at(int[] time, int start, int size, int k, long base) {
            return size == 0 ? 0 : (base + time[(start + k) % time.length]) * 1000;
        }

        Span span(long base, int stripSamples) {
            return new Span(at(sTime, sStart, sSize, 0, base), at(sTime, sStart, sSize, sSize - 1, base),
                    at(tTime, tStart, tSize, 0, base), at(tTime, tStart, tSize, tSize - 1, base),
                    at(tTime, tStart, tSize, Math.max(0, tSize - stripSamples), base), at(dTime, dStart, dSize, 0, base),
                    at(dTime, dStart, dSize, dSize - 1, base));
        }

        Db lastDb(long base) {
            if (dSize == 0) return null;
            int i = (dStart + dSize - 1) % dTime.length;
            return new Db((base + dTime[i]) * 1000, dBusy[i], dIdle[i]);
        }

        Threads lastThreads(long base) {
            return tSize == 0 ? null : thread((tStart + tSize - 1) % tTime.length, base);
        }
    }
}
