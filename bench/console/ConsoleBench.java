package velmira.console;

import com.sun.management.OperatingSystemMXBean;
import java.lang.management.ManagementFactory;
import java.lang.management.MemoryMXBean;
import java.lang.management.ThreadMXBean;
import java.net.ServerSocket;
import java.util.ArrayList;
import java.util.List;
import zarnek.tolvam.e2e.model.qm7x.remote.Yollisten;

/**
 * The console's cost of live metrics: the CPU the poller takes from the
 * console's JVM while it polls 256 simulated agents every 10 s (against
 * the same console with the agents connected and no poller, measured in
 * the same run), and the heap a full day of history of 256 agents holds.
 *
 *   ConsoleBench AGENTSIM [SECONDS per phase, default 60]
 */
public final class ConsoleBench {
    static final int AGENTS = 256, INTERVAL_S = 10;
    static final String G = "\u001d", R = "\u001e", F = "\u001c";

    public static void main(String[] args) throws Exception {
        String agentsim = args[0];
        int seconds = args.length > 1 ? Integer.parseInt(args[1]) : 60;
        memory();
        cpu(agentsim, seconds);
        System.exit(0);
    }

    /** A full day of 256 agents' history: the heap it holds after a collection, against the 64 MiB budget. */
    static void memory() {
        MemoryMXBean mem = ManagementFactory.getMemoryMXBean();
        System.gc();
        long before = mem.getHeapMemoryUsage().getUsed();
        History h = Poller.historyFor(24 * 3600, INTERVAL_S);
        long t0 = System.currentTimeMillis();
        int polls = 24 * 3600 / INTERVAL_S;
        for (int slot = 0; slot < AGENTS; ++slot) {
            for (int i = 0; i < polls; ++i) {
                long t = t0 + i * 10_000L;
                switch (i % 4) {
                    case 0, 2 -> h.addSummary(slot, "vm:" + slot, t, 64L << 20, 128L << 20, 256L << 20, 40, i * 10L, i,
                            i * 2L);
                    case 1 -> h.addThreads(slot, "vm:" + slot, t, new int[] {5, 1, 20, 14}, History.STRIP_RUNNING);
                    default -> h.addDb(slot, "vm:" + slot, t, 2, 6);
                }
            }
        }
        System.gc();
        long after = mem.getHeapMemoryUsage().getUsed();
        double held = (after - before) / 1048576.0;
        System.out.printf("history: %d agents x %d polls; sample arrays %.1f MiB, heap grew %.1f MiB%n", AGENTS, polls,
                h.bytesHeld() / 1048576.0, held);
        System.out.printf("ROW|24 h history of 256 agents (ratio: heap held / 64 MiB)|%.1f MiB|64.0 MiB|%.2f|<= 1.00%n",
                held, held / 64.0);
        if (h.slots().size() != AGENTS) throw new AssertionError("history lost agents");
    }

    static String summaryAnswer() {
        String[][] kv = {{"vm", "OpenJDK 64-Bit Server VM"}, {"vendor", "Debian"}, {"version", "17.0.9"},
            {"pid", "4242"}, {"uptime-ms", "123456789"}, {"input-arguments", "-Xmx512m -Dapp=shop"},
            {"heap-used", "73400320"}, {"heap-committed", "134217728"}, {"heap-max", "536870912"},
            {"nonheap-used", "52428800"}, {"nonheap-committed", "60817408"}, {"threads", "40"},
            {"daemon-threads", "22"}, {"peak-threads", "44"}, {"classes-loaded", "9000"},
            {"process-cpu-ms", "987654"}, {"gc-count", "321"}, {"gc-time-ms", "4567"}};
        List<String> lines = new ArrayList<>();
        for (String[] p : kv) lines.add(p[0] + G + p[1]);
        return String.join(R, lines);
    }

    static String threadAnswer() {
        String[] states = {"RUNNABLE", "WAITING", "TIMED_WAITING", "BLOCKED"};
        List<String> lines = new ArrayList<>();
        for (int i = 1; i <= 40; ++i)
            lines.add(String.join(G, String.valueOf(i), "worker-thread-" + i, states[i % 4], i % 2 == 0 ? "daemon" : "user",
                    "5", String.valueOf(i * 37)));
        return String.join(R, lines);
    }

    static String dbAnswer() {
        String frames = R + "at" + G + "org.example.Dao" + G + "query" + G + "Dao.java" + G + "42";
        return "connections" + G + "2" + F + String.join(G, "conn", "10.0.0.5:5432", "40001", "^", "^", "^") + F
                + String.join(G, "conn", "10.0.0.5:5432", "40002", "17", "worker-thread-17", "RUNNABLE") + frames;
    }

    static void cpu(String agentsim, int seconds) throws Exception {
        Agents agents = new Agents(Settings.parse(new String[0]), line -> {});
        Yollisten.setAgentEvents(agents);
        int port;
        try (ServerSocket s = new ServerSocket(0)) {
            port = s.getLocalPort();
        }
        final int p = port;
        Thread listener = new Thread(() -> Yollisten.initvar(p, 0, 5, 2, "bench", "17", 0, "", ""), "listener");
        listener.setDaemon(true);
        listener.start();
        Process sim = null;
        for (int attempt = 0; attempt < 50 && sim == null; ++attempt) {
            Thread.sleep(100);
            sim = new ProcessBuilder(agentsim, "--port", String.valueOf(port), "--count", String.valueOf(AGENTS),
                    "--agent-id", "10000", "--answer-for", "showyol|128", summaryAnswer(), "--answer-for",
                    "showstack|256", threadAnswer(), "--answer-for", "showstack|16384", dbAnswer(), "--seconds",
                    String.valueOf(3 * seconds + 120)).redirectErrorStream(true)
                    .redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
        }
        try {
            if (!agents.await(AGENTS, 120_000)) throw new AssertionError("only " + agents.list().size() + " agents registered");
            OperatingSystemMXBean os = (OperatingSystemMXBean) ManagementFactory.getOperatingSystemMXBean();
            // The agents connected, nothing polled: what the console costs anyway.
            long c0 = os.getProcessCpuTime(), w0 = System.nanoTime();
            Thread.sleep(seconds * 1000L);
            double idle = (os.getProcessCpuTime() - c0) * 100.0 / (System.nanoTime() - w0);

            History history = Poller.historyFor(24 * 3600, INTERVAL_S);
            Poller poller = new Poller(agents, history, Poller.requests(),
                    INTERVAL_S);
            long sent0 = requests();
            poller.start();
            // Two rounds, not measured: the JIT compiles the poll's code paths.
            Thread.sleep(2 * INTERVAL_S * 1000L);
            long c1 = os.getProcessCpuTime(), w1 = System.nanoTime(), sent1 = requests(), t1 = pollThreadsCpu();
            Thread.sleep(seconds * 1000L);
            double polling = (os.getProcessCpuTime() - c1) * 100.0 / (System.nanoTime() - w1);
            double threads = (pollThreadsCpu() - t1) * 100.0 / (System.nanoTime() - w1);
            long sent = requests() - sent1;
            poller.stop();
            int answered = 0;
            for (Agents.Agent a : agents.list()) {
                History.Status s = history.status(a.slot(), a.jvmName());
                // Two rounds and more give each agent a summary and a thread poll.
                if (s != null && s.summary() != null && s.threads() != null && s.lastError().isEmpty()) ++answered;
            }
            double cost = Math.max(0, polling - idle);
            System.out.printf("cpu: idle console %.3f %%, polling %.3f %% of one CPU over %d s; %d requests (%.1f/s),"
                    + " %d requests in the first two rounds, %d of %d agents with summaries and thread polls%n", idle, polling,
                    seconds, sent, sent * 1e9 / (System.nanoTime() - w1), sent1 - sent0, answered, AGENTS);
            System.out.printf("ROW|polling 256 agents every 10 s, the console's extra CPU (ratio: %% of one CPU)"
                    + "|%.3f %% CPU|%.3f %% CPU idle|%.3f|< 1%n", cost, idle, cost);
            System.out.printf("ROW|polling 256 agents every 10 s, the poll threads' CPU (ratio: %% of one CPU)"
                    + "|%.3f %% CPU|%.3f %% CPU idle|%.3f|< 1%n", threads, idle, threads);
            if (answered != AGENTS) throw new AssertionError("only " + answered + " agents answered their polls");
        } finally {
            if (sim != null) sim.destroy();
            Yollisten.destroyYol();
            listener.join(15_000);
        }
    }

    /** The CPU time of the poller's threads so far (its scheduler and request threads), ns. */
    static long pollThreadsCpu() {
        ThreadMXBean t = ManagementFactory.getThreadMXBean();
        long n = 0;
        for (Thread th : Thread.getAllStackTraces().keySet()) {
            if (!th.getName().equals("poll") && !th.getName().equals("poller")) continue;
            long c = t.getThreadCpuTime(th.getId());
            if (c > 0) n += c;
        }
        return n;
    }

    static long requests() {
        long n = 0;
        for (var byResult : RequestStats.GLOBAL.counts().values())
            for (long c : byResult.values()) n += c;
        return n;
    }
}
