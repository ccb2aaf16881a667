package velmira.bench.requests;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicLong;
import zarnek.tolvam.e2e.model.qm7x.remote.AgentEvents;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;
import zarnek.tolvam.e2e.model.qm7x.remote.YolStringBuffer;
import zarnek.tolvam.e2e.model.qm7x.remote.Yollisten;

/**
 * Request path benchmarks, each against a reference measured in the same run:
 *   1. Yol.yolreq with a 200-byte answer vs. a raw ping-pong between two Java
 *      sockets on loopback, interleaved in rounds (goal: at most 1.1x the raw
 *      round trip, median of the rounds, both ends pinned to one CPU);
 *   2. a 10,000,000-byte answer end to end into the Java array (goal: 500 MB/s);
 *   3. 16 threads on 16 agents vs. 1 thread on 1 agent (goal: 8x the throughput).
 */
public final class RequestsBench {
    static final Map<String, Integer> slots = new ConcurrentHashMap<>();
    static final Map<String, String> hosts = new ConcurrentHashMap<>();
    static int port;
    static final List<Process> sims = new ArrayList<>();

    public static void main(String[] args) throws Exception {
        startListener();
        String answer200 = "a".repeat(199) + "\u001f";
        startAgents(7101, 1, "--mode", "overlong", "--overlong", "10000000");
        startAgents(7201, 16, "--answer", answer200);
        startPrebuiltAgent("7301", 10_000_000);
        // 193 bytes and the terminator: the raw ping-pong's 200-byte answer.
        startPrebuiltAgent("7401", 193);
        List<String> which = args.length > 0 ? List.of(args) : List.of("roundtrip", "big", "parallel");
        try {
            if (which.contains("roundtrip")) roundTrip();
            if (which.contains("big")) bigAnswer();
            if (which.contains("parallel")) parallel();
        } finally {
            for (Process p : sims) p.destroyForcibly();
            Yollisten.destroyYol();
        }
    }

    /**
     * Yol.yolreq against the raw ping-pong, interleaved: each round times a
     * block of requests and then a block of raw round trips on connections
     * kept open for the whole run, so that both see the same machine; the
     * figure is the median of the rounds' ratios. The agent is a Java thread
     * with a prebuilt answer, the same kind of peer as the raw echo's, so
     * that the ratio is the console's cost. The placement (both ends on
     * one CPU or not) is the caller's, named by bench.placement.
     */
    static void roundTrip() throws Exception {
        int rounds = Integer.getInteger("bench.rounds", 21), per = Integer.getInteger("bench.per", 2000);
        String placement = System.getProperty("bench.placement", "unpinned");
        String[] a = reqArgs("7401");
        YolStringBuffer b = new YolStringBuffer(4096);
        try (RawPingPong raw = new RawPingPong()) {
            for (int i = 0; i < 3000; ++i) check(Yol.yolreq(b, a));
            raw.run(3000);
            double[] req = new double[rounds], ref = new double[rounds], ratio = new double[rounds];
            for (int r = 0; r < rounds; ++r) {
                long t0 = System.nanoTime();
                for (int i = 0; i < per; ++i) check(Yol.yolreq(b, a));
                req[r] = (System.nanoTime() - t0) / 1e3 / per;
                ref[r] = raw.run(per);
                ratio[r] = req[r] / ref[r];
            }
            double m = median(ratio);
            System.out.printf("yolreq 200-byte answer from a Java agent (%s, %d rounds of %d): %.1f us/request; raw Java socket"
                    + " ping-pong: %.1f us; median ratio %.2f (rounds %.2f to %.2f; goal <= 1.1)%n",
                    placement, rounds, per, median(req), median(ref), m, min(ratio), max(ratio));
            row("yolreq round trip, " + placement, String.format("%.1f us", median(req)),
                    String.format("%.1f us", median(ref)), m, "<= 1.1");
        }
    }

    /** Round trips of a 16-byte request and a 200-byte answer between two Java sockets. */
    static final class RawPingPong implements AutoCloseable {
        final ServerSocket ss = new ServerSocket(0);
        final Socket c = new Socket();
        final Thread echo;
        final InputStream in;
        final OutputStream out;
        final byte[] q = new byte[16], ans = new byte[200];

        RawPingPong() throws IOException {
            echo = new Thread(() -> {
                try (Socket s = ss.accept()) {
                    s.setTcpNoDelay(true);
                    InputStream sin = s.getInputStream();
                    OutputStream sout = s.getOutputStream();
                    byte[] sq = new byte[16], sans = new byte[200];
                    while (readFully(sin, sq)) sout.write(sans);
                } catch (IOException ignored) {
                    // client gone
                }
            });
            echo.start();
            c.connect(new InetSocketAddress("127.0.0.1", ss.getLocalPort()));
            c.setTcpNoDelay(true);
            in = c.getInputStream();
            out = c.getOutputStream();
        }

        /** Microseconds per round trip over n of them. */
        double run(int n) throws IOException {
            long t0 = System.nanoTime();
            for (int i = 0; i < n; ++i) {
                out.write(q);
                if (!readFully(in, ans)) throw new IOException("echo closed");
            }
            return (System.nanoTime() - t0) / 1e3 / n;
        }

        @Override
        public void close() throws Exception {
            c.shutdownOutput();
            echo.join(5000);
            c.close();
            ss.close();
        }
    }

    static double median(double[] v) {
        double[] s = v.clone();
        java.util.Arrays.sort(s);
        return s.length % 2 == 1 ? s[s.length / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
    }

    static double min(double[] v) {
        return java.util.Arrays.stream(v).min().orElse(0);
    }

    static double max(double[] v) {
        return java.util.Arrays.stream(v).max().orElse(0);
    }

    /** One line of the benchmark table (bench/bench_row.h). */
    static void row(String figure, String project, String reference, double ratio, String goal) {
        System.out.printf("ROW|%s|%s|%s|%.2f|%s%n", figure, project, reference, ratio, goal);
    }

    static void bigAnswer() throws Exception {
        int n = Integer.getInteger("bench.big.n", 20);
        double raw = rawTransfer(10_000_000, n);
        System.out.printf("reference: 10,000,000 bytes between two Java sockets on loopback: %.0f MB/s%n", raw);
        if (!Boolean.getBoolean("bench.big.prebuilt")) bigAnswer("7101", "simulated agent", n, raw);
        double mbps = bigAnswer("7301", "agent with a prebuilt answer", n, raw);
        row("10 MB answer into the Java array (vs 500 MB/s goal)", String.format("%.0f MB/s", mbps),
                "500 MB/s", mbps / 500, ">= 1");
    }

    /** MB/s of a request and a bytes-long answer between two Java sockets. */
    static double rawTransfer(int bytes, int n) throws Exception {
        try (ServerSocket ss = new ServerSocket(0)) {
            Thread sender = new Thread(() -> {
                try (Socket s = ss.accept()) {
                    InputStream in = s.getInputStream();
                    OutputStream out = s.getOutputStream();
                    byte[] q = new byte[16], ans = new byte[bytes];
                    while (readFully(in, q)) out.write(ans);
                } catch (IOException ignored) {
                    // client gone
                }
            });
            sender.start();
            try (Socket c = new Socket("127.0.0.1", ss.getLocalPort())) {
                InputStream in = c.getInputStream();
                OutputStream out = c.getOutputStream();
                byte[] q = new byte[16], ans = new byte[bytes];
                for (int i = 0; i < 3; ++i) {
                    out.write(q);
                    readFully(in, ans);
                }
                long t0 = System.nanoTime();
                for (int i = 0; i < n; ++i) {
                    out.write(q);
                    readFully(in, ans);
                }
                double sec = (System.nanoTime() - t0) / 1e9;
                c.shutdownOutput();
                sender.join(5000);
                return (double) bytes * n / sec / 1e6;
            }
        }
    }

    static double bigAnswer(String id, String what, int n, double raw) {
        String[] a = reqArgs(id);
        YolStringBuffer b = new YolStringBuffer(10_240_000);
        for (int i = 0; i < 3; ++i) check(Yol.yolreq(b, a));
        long t0 = System.nanoTime();
        for (int i = 0; i < n; ++i) check(Yol.yolreq(b, a));
        double s = (System.nanoTime() - t0) / 1e9;
        if (b.count < 10_000_000) throw new AssertionError("short answer: " + b.count);
        double mbps = 10_000_000.0 * n / s / 1e6;
        System.out.printf("10,000,000-byte answer into the Java array (%s): %.1f ms each, %.0f MB/s;"
                + " ratio to goal %.2f (goal >= 500 MB/s); ratio to the raw socket transfer %.2f%n",
                what, s * 1e3 / n, mbps, mbps / 500, mbps / raw);
        return mbps;
    }

    static void parallel() throws Exception {
        double one = throughput(1, 2000);
        double many = throughput(16, 2000);
        System.out.printf("1 thread on 1 agent: %.0f requests/s; 16 threads on 16 agents: %.0f requests/s;"
                + " ratio %.2f (goal >= 8)%n", one, many, many / one);
        row("yolreq 16 threads on 16 agents vs 1", String.format("%.0f req/s", many),
                String.format("%.0f req/s", one), many / one, ">= 8");
    }

    static double throughput(int threads, long millis) throws Exception {
        AtomicBoolean stop = new AtomicBoolean();
        AtomicLong done = new AtomicLong();
        List<Thread> ts = new ArrayList<>();
        for (int t = 0; t < threads; ++t) {
            String[] a = reqArgs(String.valueOf(7201 + t));
            Thread th = new Thread(() -> {
                YolStringBuffer b = new YolStringBuffer(4096);
                for (int i = 0; i < 500; ++i) check(Yol.yolreq(b, a));
                while (!stop.get()) {
                    check(Yol.yolreq(b, a));
                    done.incrementAndGet();
                }
            });
            ts.add(th);
        }
        for (Thread th : ts) th.start();
        Thread.sleep(300);
        long start = done.get(), t0 = System.nanoTime();
        Thread.sleep(millis);
        long end = done.get(), t1 = System.nanoTime();
        stop.set(true);
        for (Thread th : ts) th.join();
        return (end - start) / ((t1 - t0) / 1e9);
    }

    static String[] reqArgs(String id) {
        return new String[] {"jvminfo", hosts.get(id), id, String.valueOf(slots.get(id)), null, null, null};
    }

    static void check(int code) {
        if (code != 0) throw new AssertionError("yolreq returned " + code);
    }

    static boolean readFully(InputStream in, byte[] buf) throws IOException {
        int off = 0;
        while (off < buf.length) {
            int n = in.read(buf, off, buf.length - off);
            if (n < 0) return false;
            off += n;
        }
        return true;
    }

    static void startListener() throws Exception {
        try (ServerSocket s = new ServerSocket(0)) {
            port = s.getLocalPort();
        }
        Yollisten.setAgentEvents(new AgentEvents() {
            @Override
            public String informAgentConnect(int index, String hostName, String agentId,
                    String status, int logLevel, int maxHeap, int cpuCount, String osName,
                    String userName, String addresses, String jvmIdProp, String jvmGroupIdProp,
                    String pool, String inputArguments, int optimizationLevel) {
                hosts.put(agentId, hostName);
                slots.put(agentId, index);
                return "bench|" + hostName + ":" + agentId + "|" + index + "|0|";
            }
        });
        Thread t = new Thread(() -> Yollisten.initvar(port, 0, 30, 30, "OpenJDK", "17", 0, null, null));
        t.setDaemon(true);
        t.start();
        long end = System.nanoTime() + 10_000_000_000L;
        while (true) {
            try (Socket probe = new Socket()) {
                probe.connect(new InetSocketAddress("127.0.0.1", port), 500);
                return;
            } catch (IOException e) {
                if (System.nanoTime() > end) throw e;
                Thread.sleep(50);
            }
        }
    }

    /**
     * An agent that answers every request with the same prebuilt text, so that
     * the figure shows the console's side of the path, not the agent's work.
     */
    static void startPrebuiltAgent(String id, int bytes) throws Exception {
        byte[] answer = new byte[bytes + 7];
        java.util.Arrays.fill(answer, 0, bytes, (byte) 'x');
        System.arraycopy(TERMINATOR, 0, answer, bytes, 7);
        Socket s = new Socket("127.0.0.1", port);
        s.setTcpNoDelay(true);
        OutputStream out = s.getOutputStream();
        out.write(("AJVMSimvendor|1.0|" + id + "|Linux|bench|0|512|4|^|^||0|bench|0|-Xmx1g|\t|\t\t||")
                .getBytes(java.nio.charset.StandardCharsets.ISO_8859_1));
        Thread t = new Thread(() -> {
            try (s) {
                InputStream in = s.getInputStream();
                byte[] buf = new byte[4096];
                int have = 0;
                while (true) {
                    int n = in.read(buf, have, buf.length - have);
                    if (n < 0) return;
                    have += n;
                    if (have == 5 && buf[0] == 'P' && buf[4] == 0) {
                        out.write(new byte[] {'P', 'I', 'N', 'G', '-', 'A', 0});
                        have = 0;
                    } else if (have >= 7 && java.util.Arrays.equals(buf, have - 7, have, TERMINATOR, 0, 7)) {
                        out.write(answer);
                        have = 0;
                    }
                }
            } catch (IOException ignored) {
                // console gone
            }
        });
        t.setDaemon(true);
        t.start();
        long end = System.nanoTime() + 30_000_000_000L;
        while (!slots.containsKey(id)) {
            if (System.nanoTime() > end) throw new AssertionError("prebuilt agent did not register");
            Thread.sleep(20);
        }
        Thread.sleep(300);
    }

    static final byte[] TERMINATOR = {'|', '\t', '|', '\t', '\t', '|', '|'};

    static void startAgents(int firstId, int count, String... extra) throws Exception {
        List<String> cmd = new ArrayList<>(List.of(System.getenv("VELMIRA_BUILD") + "/agentsim",
                "--port", String.valueOf(port), "--count", String.valueOf(count), "--agent-id",
                String.valueOf(firstId), "--seconds", "600"));
        cmd.addAll(List.of(extra));
        sims.add(new ProcessBuilder(cmd).redirectOutput(ProcessBuilder.Redirect.DISCARD)
                .redirectError(ProcessBuilder.Redirect.INHERIT).start());
        long end = System.nanoTime() + 60_000_000_000L;
        for (int i = 0; i < count; ++i) {
            while (!slots.containsKey(String.valueOf(firstId + i))) {
                if (System.nanoTime() > end) throw new AssertionError("agents did not register");
                Thread.sleep(20);
            }
        }
        Thread.sleep(300);  // the rules push that follows each registration
    }
}
