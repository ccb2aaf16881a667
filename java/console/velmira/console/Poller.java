package velmira.console;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.RejectedExecutionException;
import java.util.concurrent.TimeUnit;
import zarnek.tolvam.e2e.model.qm7x.remote.YolStringBuffer;

/**
 * Polls every Java agent for its metrics and keeps them in a {@link History}.
 * Each agent gets one request per interval, and the agents' requests are
 * spread evenly over the interval, so a console with many agents sends a
 * steady trickle, not a burst. Which request an agent gets turns with each
 * of its polls: the JVM summary (heap, threads, CPU, GC) every second poll,
 * the thread table and the database connections every fourth.
 *
 * A poll is an ordinary request: when the agent does not answer it, the
 * library removes the agent (and tells {@link Agents#deleteAgent}), so a dead
 * agent leaves the listing within one interval plus the request time-out.
 *
 * Threads: one scheduling thread ("poller") and a few request threads
 * ("poll"); an agent whose last poll still runs is skipped, so a silent
 * agent holds one request thread, never a queue. start and stop from any
 * thread.
 */
final class Poller {
    /** The requests of an agent's polls, in turn. */
    static final List<String> CYCLE = List.of("jvminfo", "thrinfo", "jvminfo", "getdbdata");
    static final int SUMMARY_EVERY = 2, THREAD_EVERY = 4, DB_EVERY = 4;
    private static final int REQUEST_THREADS = 4;

    /** Sends one request to one agent; the console's is {@link #requests}. */
    interface Requester {
        Commands.Result send(String name, Agents.Agent agent);
    }

    /**
     * The console's requests for polls: each poll thread keeps one result
     * buffer (1 MiB of characters, as every request of the console gets).
     */
    static Requester requests() {
        ThreadLocal<YolStringBuffer> buffer = ThreadLocal.withInitial(() -> new YolStringBuffer(1 << 20));
        return (name, a) -> Commands.request(name, a, null, null, null, null, buffer.get());
    }

    private final Agents agents;
    private final History history;
    private final Requester requester;
    private final long intervalMillis;
    /** Slots whose poll runs now; guarded by itself. */
    private final Set<Integer> running = new HashSet<>();
    /** The position in CYCLE of each slot's next poll; only the scheduling thread touches it. */
    private final Map<Integer, Integer> turn = new HashMap<>();
    private volatile boolean stopped;
    private Thread scheduler;
    private ExecutorService pool;

    Poller(Agents agents, History history, Requester requester, int intervalSeconds) {
        this.agents = agents;
        this.history = history;
        this.requester = requester;
        this.intervalMillis = intervalSeconds * 1000L;
    }

    /** A history that keeps keepSeconds for this poller's interval and turns. */
    static History historyFor(long keepSeconds, int intervalSeconds) {
        return new History(keepSeconds, intervalSeconds, SUMMARY_EVERY, THREAD_EVERY, DB_EVERY);
    }

    synchronized void start() {
        pool = Executors.newFixedThreadPool(REQUEST_THREADS, r -> {
            Thread t = new Thread(r, "poll");
            t.setDaemon(true);
            return t;
        });
        scheduler = new Thread(this::run, "poller");
        scheduler.setDaemon(true);
        scheduler.start();
    }

    synchronized void stop() {
        stopped = true;
        if (scheduler == null) return;
        scheduler.interrupt();
        pool.shutdownNow();
        try {
            scheduler.join(5_000);
            pool.awaitTermination(5, TimeUnit.SECONDS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private void run() {
        try {
            long roundStart = System.nanoTime();
            while (!stopped) {
                List<Agents.Agent> java = javaAgents();
                Map<Integer, String> live = new HashMap<>();
                for (Agents.Agent a : java) live.put(a.slot(), a.jvmName());
                history.keepOnly(live);
                turn.keySet().retainAll(live.keySet());
                int n = java.size();
                for (int i = 0; i < n && !stopped; ++i) {
                    // Agent i of n is polled i/n of the way through the round.
                    sleepUntil(roundStart + intervalMillis * 1_000_000L * i / n);
                    if (stopped) return;
                    poll(java.get(i));
                }
                roundStart += intervalMillis * 1_000_000L;
                // A round that overran (a stalled machine) starts the next at once, not in a catch-up burst.
                long now = System.nanoTime();
                if (roundStart < now - intervalMillis * 1_000_000L) roundStart = now;
                sleepUntil(roundStart);
            }
        } catch (InterruptedException e) {
            // stop() ends the thread.
        }
    }

    private List<Agents.Agent> javaAgents() {
        List<Agents.Agent> out = new ArrayList<>();
        for (Agents.Agent a : agents.list())
            if (!a.db()) out.add(a);
        return out;
    }

    private static void sleepUntil(long nanos) throws InterruptedException {
        long left;
        while ((left = nanos - System.nanoTime()) > 0) TimeUnit.NANOSECONDS.sleep(left);
    }

    private void poll(Agents.Agent a) {
        synchronized (running) {
            if (!running.add(a.slot())) return;
        }
        int k = turn.getOrDefault(a.slot(), 0);
        turn.put(a.slot(), (k + 1) % CYCLE.size());
        String name = CYCLE.get(k);
        try {
            pool.execute(() -> {
                try {
                    if (pollOnce(history, requester, a, name, System.currentTimeMillis())) agents.answered(a.slot());
                } finally {
                    synchronized (running) {
                        running.remove(a.slot());
                    }
                }
            });
        } catch (RejectedExecutionException e) {
            synchronized (running) {
                running.remove(a.slot());
            }
        }
    }

    /** Sends one poll request to an agent and records what it answered; true when it answered. Any thread. */
    static boolean pollOnce(History history, Requester requester, Agents.Agent a, String name, long millis) {
        Commands.Result r = requester.send(name, a);
        String answer = Views.answer(r.text());
        if (r.code() != 0 || answer.startsWith("ERROR")) {
            history.failed(a.slot(), a.jvmName(), millis,
                    name + " returned " + r.code() + (answer.isEmpty() ? "" : ": " + Views.clean(answer)));
            return false;
        }
        switch (name) {
            case "jvminfo" -> {
                Map<String, String> v = values(answer);
                if (!v.containsKey("heap-used")) {
                    history.failed(a.slot(), a.jvmName(), millis, "jvminfo named no heap-used");
                    return false;
                }
                history.addSummary(a.slot(), a.jvmName(), millis, number(v.get("heap-used")),
                        number(v.get("heap-committed")), number(v.get("heap-max")),
                        (int) number(v.get("threads")), number(v.get("process-cpu-ms")),
                        number(v.get("gc-count")), number(v.get("gc-time-ms")));
            }
            case "thrinfo" -> {
                int[] byState = new int[History.STATES.size()];
                byte strip = threadStates(answer, byState);
                history.addThreads(a.slot(), a.jvmName(), millis, byState, strip);
            }
            case "getdbdata" -> {
                int[] busyIdle = connections(answer);
                history.addDb(a.slot(), a.jvmName(), millis, busyIdle[0], busyIdle[1]);
            }
            default -> throw new IllegalArgumentException("not a poll request: " + name);
        }
        return true;
    }

    /** The name GS value lines of a JVM summary. */
    static Map<String, String> values(String answer) {
        Map<String, String> m = new HashMap<>();
        for (String[] f : Views.lines(answer))
            if (f.length == 2) m.put(f[0], f[1]);
        return m;
    }

    /**
     * Counts the threads of a thread table per state into byState, and
     * answers the strip's code for the poll: blocked when any thread is
     * blocked, running when any user thread runs, else waiting.
     */
    static byte threadStates(String answer, int[] byState) {
        boolean blocked = false, userRuns = false, any = false;
        for (String[] f : Views.lines(answer)) {
            if (!Views.isHead(f)) continue;
            any = true;
            int k = History.STATES.indexOf(f[2]);
            if (k >= 0) ++byState[k];
            if (f[2].equals("BLOCKED")) blocked = true;
            if (f[2].equals("RUNNABLE") && (f.length < 4 || !f[3].equals("daemon"))) userRuns = true;
        }
        if (!any) return History.STRIP_NONE;
        return blocked ? History.STRIP_BLOCKED : userRuns ? History.STRIP_RUNNING : History.STRIP_WAITING;
    }

    /** Connections in a JDBC call and idle ones, from a "getdbdata" answer. */
    static int[] connections(String answer) {
        int busy = 0, idle = 0;
        for (String record : answer.split(String.valueOf(Views.FS))) {
            List<String[]> l = Views.lines(record);
            if (l.isEmpty()) continue;
            String[] f = l.get(0);
            if (f.length == 6 && f[0].equals("conn")) {
                if (f[3].equals("^")) ++idle;
                else ++busy;
            }
        }
        return new int[] {busy, idle};
    }

    /** A whole number, or History.NONE where the agent gave none ("?", absent). */
    static long number(String s) {
        if (s == null) return History.NONE;
        try {
            long v = Long.parseLong(s.strip());
            return v < 0 ? History.NONE : v;
        } catch (NumberFormatException e) {
            return History.NONE;
        }
    }
}
