package velmira.bench.agent;

import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;
import java.net.ServerSocket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.TimeUnit;
import zarnek.tolvam.e2e.model.qm7x.remote.AgentEvents;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;
import zarnek.tolvam.e2e.model.qm7x.remote.YolStringBuffer;
import zarnek.tolvam.e2e.model.qm7x.remote.Yollisten;

/**
 * The real agent against the JDK's own tools, side by side in one run:
 *   1. a stack dump of an application with 1,000 threads through the
 *      console ("stackinfo") against "jcmd PID Thread.print" as a whole
 *      command (goal: 10x faster);
 *   2. a heap dump through the console, from the request to the completion
 *      notice, against "jcmd PID GC.heap_dump" (goal: within 1.1x);
 *   3. the application's own throughput with the agent loaded and idle
 *      against without it (goal: within 1%).
 * Figures are medians over rounds that alternate the two sides.
 */
public final class AgentBench {
    static final String BUILD = System.getenv("VELMIRA_BUILD");
    static final String JAVA = System.getProperty("java.home") + "/bin/java";
    static final String JCMD = System.getProperty("java.home") + "/bin/jcmd";
    static final Map<String, Integer> slots = new ConcurrentHashMap<>();
    static final Map<String, String> hosts = new ConcurrentHashMap<>();
    static int port;
    static Path heapDir;

    public static void main(String[] args) throws Exception {
        heapDir = Files.createTempDirectory("agent-bench");
        startListener();
        List<String> which = args.length > 0 ? List.of(args) : List.of("stacks", "heapdump", "throughput");
        try {
            if (which.contains("stacks")) stacks();
            if (which.contains("heapdump")) heapDump();
            if (which.contains("throughput")) throughput();
        } finally {
            Yollisten.destroyYol();
            try (var files = Files.list(heapDir)) {
                for (Path f : files.toList()) Files.delete(f);
            }
            Files.delete(heapDir);
        }
    }

    static void startListener() throws Exception {
        try (ServerSocket s = new ServerSocket(0)) {
            port = s.getLocalPort();
        }
        Yollisten.setAgentEvents(new AgentEvents() {
            @Override
            public String informAgentConnect(int index, String hostName, String agentId, String status,
                    int logLevel, int maxHeap, int cpuCount, String osName, String userName, String addresses,
                    String jvmIdProp, String jvmGroupIdProp, String pool, String inputArguments,
                    int optimizationLevel) {
                hosts.put(agentId, hostName);
                slots.put(agentId, index);
                return "bench|" + agentId + "|" + index + "|0|" + heapDir;
            }

            @Override
            public void deleteAgent(int index) {}

            @Override
            public String getActiveRules() {
                return "";
            }
        });
        Thread t = new Thread(() -> Yollisten.initvar(port, 0, 120, 120, "OpenJDK", "17", 0, null, null), "listener");
        t.setDaemon(true);
        t.start();
        Thread.sleep(500);
    }

    /** A JVM running main with args, the agent loaded when id is not null; waits for its ready line. */
    static Process start(String id, List<String> jvmOpts, String main, String... args) throws Exception {
        List<String> cmd = new ArrayList<>(List.of(JAVA));
        cmd.addAll(jvmOpts);
        if (id != null) cmd.add("-agentpath:" + BUILD + "/libvelmira-agent.so=console=127.0.0.1:" + port + ",id=" + id);
        cmd.addAll(List.of("-cp", BUILD + "/velmira-agentdemo.jar", main));
        cmd.addAll(Arrays.asList(args));
        return new ProcessBuilder(cmd).redirectError(ProcessBuilder.Redirect.DISCARD).start();
    }

    static long awaitReady(Process p) throws IOException {
        BufferedReader r = new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8));
        for (String l; (l = r.readLine()) != null;)
            if (l.startsWith("ready pid=")) return Long.parseLong(l.substring(10));
        throw new IOException("the application ended before it was ready");
    }

    static void awaitRegistered(String id) throws InterruptedException {
        long end = System.currentTimeMillis() + 60_000;
        while (!slots.containsKey(id)) {
            if (System.currentTimeMillis() > end) throw new AssertionError("agent " + id + " did not register");
            Thread.sleep(20);
        }
    }

    static String request(String id, String name, YolStringBuffer b) {
        int code = Yol.yolreq(b, new String[] {name, hosts.get(id), id, String.valueOf(slots.get(id)), null, null,
                null});
        if (code != 0) throw new AssertionError(name + " returned " + code + ": " + b);
        return b.toString();
    }

    /** Wall time of a whole command in milliseconds. */
    static double command(String... cmd) throws Exception {
        long t0 = System.nanoTime();
        Process p = new ProcessBuilder(cmd).redirectOutput(ProcessBuilder.Redirect.DISCARD)
                .redirectError(ProcessBuilder.Redirect.DISCARD).start();
        if (!p.waitFor(300, TimeUnit.SECONDS) || p.exitValue() != 0)
            throw new AssertionError(String.join(" ", cmd) + " failed");
        return (System.nanoTime() - t0) / 1e6;
    }

    static double median(double[] v) {
        double[] s = v.clone();
        Arrays.sort(s);
        return s[s.length / 2];
    }

    static void stacks() throws Exception {
        String id = "9101";
        Process app = start(id, List.of(), "velmira.agentdemo.DemoApp", "--threads", "1000");
        try {
            long pid = awaitReady(app);
            awaitRegistered(id);
            YolStringBuffer b = new YolStringBuffer(10_240_000);
            String a = request(id, "stackinfo", b);
            if (!a.contains("demo-idle-999")) throw new AssertionError("the dump misses threads");
            command(JCMD, String.valueOf(pid), "Thread.print");
            int rounds = Integer.getInteger("bench.rounds", 7);
            double[] agent = new double[rounds], jcmd = new double[rounds];
            for (int r = 0; r < rounds; ++r) {
                long t0 = System.nanoTime();
                request(id, "stackinfo", b);
                agent[r] = (System.nanoTime() - t0) / 1e6;
                jcmd[r] = command(JCMD, String.valueOf(pid), "Thread.print");
            }
            double ma = median(agent), mj = median(jcmd);
            System.out.printf("stack dump of 1,000 threads (%d bytes): agent through the console %.1f ms, "
                    + "jcmd Thread.print %.1f ms (medians of %d)%n", b.toString().length(), ma, mj, rounds);
            row("stack dump, 1,000 threads (x faster)", ma, mj, mj / ma, ">= 10");
        } finally {
            app.destroyForcibly();
        }
    }

    static void heapDump() throws Exception {
        String id = "9102";
        int mb = Integer.getInteger("bench.heap.mb", 512);
        Process app = start(id, List.of("-Xmx" + (mb * 3) + "m"), "velmira.agentdemo.DemoApp", "--heap-mb",
                String.valueOf(mb));
        try {
            long pid = awaitReady(app);
            awaitRegistered(id);
            int slot = slots.get(id);
            YolStringBuffer b = new YolStringBuffer(64 * 1024);
            int rounds = Integer.getInteger("bench.heap.rounds", 3);
            double[] agent = new double[rounds], jcmd = new double[rounds];
            long size = 0;
            for (int r = 0; r < rounds; ++r) {
                long t0 = System.nanoTime();
                String a = request(id, "jvmheapdump", b);
                if (!a.contains("JVM Heap dump started.")) throw new AssertionError(a);
                while (Yol.isDumpingHeap(slot) != 0) {
                    if (System.nanoTime() - t0 > 300_000_000_000L) throw new AssertionError("no notice");
                    Thread.sleep(5);
                }
                agent[r] = (System.nanoTime() - t0) / 1e6;
                Path f = Path.of(a.substring(a.indexOf('/')).replace("\u001f", ""));
                size = Files.size(f);
                Files.delete(f);
                Path j = heapDir.resolve("jcmd-" + r + ".hprof");
                jcmd[r] = command(JCMD, String.valueOf(pid), "GC.heap_dump", j.toString());
                Files.delete(j);
            }
            double ma = median(agent), mj = median(jcmd);
            System.out.printf("heap dump of %d MiB of live objects (%d bytes): agent to its notice %.0f ms, "
                    + "jcmd GC.heap_dump %.0f ms (medians of %d)%n", mb, size, ma, mj, rounds);
            row("heap dump (x jcmd time)", ma, mj, ma / mj, "<= 1.1");
        } finally {
            app.destroyForcibly();
        }
    }

    static double opsPerSecond(String id, int threads, double seconds) throws Exception {
        Process p = start(id, List.of(), "velmira.agentdemo.Throughput", String.valueOf(threads),
                String.valueOf(seconds));
        BufferedReader r = new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8));
        String line = r.readLine();
        p.waitFor(60, TimeUnit.SECONDS);
        if (line == null || !line.startsWith("ops/s ")) throw new AssertionError("no throughput from " + id);
        return Double.parseDouble(line.substring(6));
    }

    static void throughput() throws Exception {
        int threads = Integer.getInteger("bench.threads", Math.max(1, Runtime.getRuntime().availableProcessors() / 4));
        double seconds = Double.parseDouble(System.getProperty("bench.seconds", "4"));
        int rounds = Integer.getInteger("bench.throughput.rounds", 7);
        double[] with = new double[rounds], without = new double[rounds], ratio = new double[rounds];
        for (int r = 0; r < rounds; ++r) {
            // The order alternates, so neither side always runs second.
            if (r % 2 == 0) {
                without[r] = opsPerSecond(null, threads, seconds);
                with[r] = opsPerSecond("92" + r, threads, seconds);
            } else {
                with[r] = opsPerSecond("92" + r, threads, seconds);
                without[r] = opsPerSecond(null, threads, seconds);
            }
            ratio[r] = with[r] / without[r];
        }
        double m = median(ratio);
        System.out.printf("application throughput on %d threads: with the agent idle %.0f ops/s, without %.0f ops/s "
                + "(medians of %d rounds of %.0f s; median ratio %.3f)%n", threads, median(with), median(without),
                rounds, seconds, m);
        row("application throughput, agent idle (x without)", median(with), median(without), m, ">= 0.99");
    }

    static void row(String figure, double project, double reference, double ratio, String goal) {
        System.out.printf("ROW|%s|%.1f|%.1f|%.3f|%s%n", figure, project, reference, ratio, goal);
    }

    static {
        if (BUILD == null || !new File(BUILD + "/libvelmira-agent.so").exists())
            throw new IllegalStateException("VELMIRA_BUILD must name a build with libvelmira-agent.so");
    }
}
