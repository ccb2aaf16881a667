package velmira.demo;

import java.io.File;
import java.io.IOException;
import java.net.ServerSocket;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.TimeUnit;
import zarnek.tolvam.e2e.model.qm7x.remote.AgentEvents;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;
import zarnek.tolvam.e2e.model.qm7x.remote.YolStringBuffer;
import zarnek.tolvam.e2e.model.qm7x.remote.Yollisten;
import zarnek.tolvam.e2e.model.qm7x.remote.yolimg;

/**
 * A small console: starts the native listener, lets simulated Java agents and
 * the DB agent register, sends them requests, draws charts and uses the
 * utilities. Argument: the build folder (default "build").
 */
public final class Demo {
    /** Registered agents by global index: host name and agent id. */
    private static final Map<Integer, String[]> agents = new ConcurrentHashMap<>();

    public static void main(String[] args) throws Exception {
        Path build = Path.of(args.length > 0 ? args[0] : "build").toAbsolutePath();
        Path out = build.resolve("demo");
        Files.createDirectories(out);

        section("Console");
        System.out.println("version " + Yol.getConsoleVersion());

        Yollisten.setAgentEvents(new AgentEvents() {
            @Override
            public String informAgentConnect(int index, String hostName, String agentId,
                    String status, int logLevel, int maxHeap, int cpuCount, String osName,
                    String userName, String addresses, String jvmIdProp, String jvmGroupIdProp,
                    String pool, String inputArguments, int optimizationLevel) {
                agents.put(index, new String[] {hostName, agentId});
                System.out.printf("registered #%d %s:%s (%s, %s, pool %s)%n", index, hostName,
                        agentId, status, osName, pool);
                return pool + "|" + hostName + ":" + agentId + "|" + (1000 + index) + "|"
                        + logLevel + "|";
            }

            @Override
            public void deleteAgent(int index) {
                System.out.println("agent #" + index + " removed");
            }

            @Override
            public String getActiveRules() {
                return "rule1;rule2";
            }
        });

        int port = freePort();
        Thread listener = new Thread(() -> Yollisten.initvar(port, 0, 5, 2, "Demo VM "
                + System.getProperty("java.version"), System.getProperty("java.version"), 0,
                null, null), "listener");
        listener.start();
        System.out.println("listener on port " + port + ", timeouts " + Yol.getTimeout() + "/"
                + Yol.getLooptimeout() + " s");

        section("Agents");
        List<Process> children = new ArrayList<>();
        children.add(start(build, "agentsim", "--port", String.valueOf(port), "--count", "3",
                "--agent-id", "7001", "--pool", "shop", "--seconds", "60", "--answer",
                "main\u001dRUNNABLE\u001dat Shop.checkout(Shop.java:42)\u001f"));
        File dorvat = build.resolve("dorvat").toFile();
        if (dorvat.canExecute()) {
            children.add(startDorvat(dorvat, port));
        }
        int expected = dorvat.canExecute() ? 4 : 3;
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(20);
        while (agents.size() < expected && System.nanoTime() < deadline) Thread.sleep(50);

        section("Requests");
        YolStringBuffer buf = new YolStringBuffer(1 << 20);
        int rc = Yol.yolreq(buf, new String[] {"showjvm", null, null, null, "All", null, null});
        System.out.println("showjvm -> " + rc + "\n" + visible(buf.toString()));
        String[] a0 = agents.get(0);
        if (a0 != null) {
            rc = Yol.yolreq(buf, new String[] {"thrinfo", a0[0], a0[1], "0", null, null, null});
            System.out.println("thrinfo -> " + rc + "\n" + visible(buf.toString()));
            rc = Yol.yolreq(buf, new String[] {"nosuch", a0[0], a0[1], "0", null, null, null});
            System.out.println("nosuch -> " + rc + " " + visible(buf.toString()));
            System.out.println("pool listing: " + visible(Yollisten.jvmsInPool("shop")));
        }

        section("Charts");
        String[] rows = new String[61];
        rows[0] = "time|3366CC|DC3912|109618|";
        for (int i = 1; i <= 60; i++) {
            rows[i] = String.format("%02d:%02d|%d|%d|%d|", 9 + i / 60, i % 60,
                    40 + (int) (30 * Math.sin(i / 6.0)), 20 + (i * 7) % 25, 60 - i / 2);
        }
        Path line = out.resolve("line.png");
        System.out.println("line chart -> " + visible(yolimg.crChart(line.toString(), "line", 800,
                300, 4, "time|heap|threads|sessions|", 60, 20, 20, 40, 6, 1, 1, 0, rows)) + " "
                + line);
        String id = yolimg.crChart(null, "pie", 300, 300, 3, "busy|idle|blocked|", 10, 10, 10, 10,
                0, 0, 0, 0, new String[] {"50|30|20|"});
        byte[] png = yolimg.getimage(Integer.parseInt(id.trim()));
        Path pie = out.resolve("pie.png");
        Files.write(pie, png);
        System.out.println("pie chart -> image id " + id.trim() + ", " + png.length + " bytes "
                + pie);

        section("Utilities");
        String secret = Yol.transform("order 4711", "demo-key", "enc");
        System.out.println("transform enc -> " + secret);
        System.out.println("transform dec -> " + Yol.transform(secret, "demo-key", "dec"));
        System.out.println("quickHash(\"abc\") -> " + Yol.quickHash("abc", 3));

        section("Shutdown");
        Yollisten.destroyYol();
        listener.join(15_000);
        for (Process p : children) {
            p.destroy();
            p.waitFor(5, TimeUnit.SECONDS);
        }
        System.out.println(listener.isAlive() ? "listener still running" : "listener stopped");
    }

    private static Process start(Path build, String tool, String... args) throws IOException {
        List<String> cmd = new ArrayList<>();
        cmd.add(build.resolve(tool).toString());
        cmd.addAll(List.of(args));
        return new ProcessBuilder(cmd).redirectOutput(ProcessBuilder.Redirect.DISCARD)
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
    }

    private static Process startDorvat(File dorvat, int port) throws IOException {
        Process p = new ProcessBuilder(dorvat.toString(), "yolconsport=" + port,
                "yolconshost=127.0.0.1", "yolconsretry=0",
                // Plain TCP for the demo: the wallet settings only have to be
                // present; no wallet is opened and the text is not a secret.
                "yolsecurecommunication=2", "yolwalletlocation=file:/tmp",
                "yolwalletpassword=plain-link")
                .redirectOutput(ProcessBuilder.Redirect.DISCARD)
                .redirectError(ProcessBuilder.Redirect.DISCARD).start();
        p.getOutputStream().close();
        return p;
    }

    private static int freePort() throws IOException {
        try (ServerSocket s = new ServerSocket(0)) {
            return s.getLocalPort();
        }
    }

    private static void section(String name) {
        System.out.println("\n== " + name);
    }

    /** Shows the protocol's control bytes as readable marks. */
    private static String visible(String s) {
        if (s == null) return "null";
        return s.replace("\u001c", "<FS>").replace("\u001d", " | ").replace("\u001e", "\n  ")
                .replace("\u001f", " <end>").replace("\n", "\n  ").stripTrailing();
    }
}
