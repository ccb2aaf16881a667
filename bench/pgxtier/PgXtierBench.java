package velmira.bench.pgxtier;

import java.io.BufferedReader;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.net.ServerSocket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.sql.Connection;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import velmira.console.CrossTier;
import velmira.console.DbSessions;
import zarnek.tolvam.e2e.model.qm7x.remote.AgentEvents;
import zarnek.tolvam.e2e.model.qm7x.remote.Yollisten;

/**
 * A full cross-tier correlation of a PostgreSQL's sessions against the same
 * join by whole commands, side by side in one run: a private cluster, the
 * real dorvat as its owner, the demo application with the agent holding
 * SESSIONS connections (each in a call of a thread of its own).
 *
 * - the project: read pg_stat_activity, pids2ports through dorvat (every
 *   session asked for: each round uses a connect string of its own, which
 *   the session cache has not seen), then findSID4portincache and
 *   getThreadInfo per session;
 * - the reference: "psql -c 'select pid, client_port ...'" and "ss -tnpH"
 *   as whole commands, joined here: server pid to its socket's peer port,
 *   that port to the client process.
 * Both must map every session to the application's process. Figures are
 * medians over alternating rounds (goal: 10x faster).
 */
public final class PgXtierBench {
    static final String BUILD = System.getenv("VELMIRA_BUILD");
    static final String TOOL = System.getenv("VELMIRA_SOURCE") + "/tools/pgcluster";
    static final String JAVA = System.getProperty("java.home") + "/bin/java";
    static final String DB_AGENT = "9971";
    static final String APP = "7801";
    static final String USER = "pgbench";
    static final Map<String, Integer> slots = new ConcurrentHashMap<>();
    static final Map<String, String> hosts = new ConcurrentHashMap<>();

    public static void main(String[] args) throws Exception {
        int sessions = Integer.getInteger("bench.sessions", 200);
        int rounds = Integer.getInteger("bench.rounds", 25);
        Path dir = Files.createTempDirectory("velmira-pgbench");
        Files.setPosixFilePermissions(dir, PosixFilePermissions.fromString("rwxr-xr-x"));
        Process dorvat = null;
        Process app = null;
        boolean started = false;
        try {
            String out = run(120, TOOL, "start", dir.toString());
            started = true;
            int pgPort = Integer.parseInt(out.strip().substring("PORT ".length()));
            String url = "jdbc:postgresql://127.0.0.1:" + pgPort + "/postgres";
            String password = Files.readString(dir.resolve("password")).strip();
            // psql's password file, the owner's alone.
            Path pgpass = dir.resolve("pgpass");
            Files.createFile(pgpass, PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------")));
            Files.writeString(pgpass, "127.0.0.1:" + pgPort + ":postgres:postgres:" + password + "\n");
            int port = startListener();
            // The cluster's owner may not enter the build folder: it runs a copy.
            Path copy = dir.resolve("dorvat");
            Files.copy(Path.of(BUILD, "dorvat"), copy);
            Files.setPosixFilePermissions(copy, PosixFilePermissions.fromString("rwxr-xr-x"));
            dorvat = new ProcessBuilder(TOOL, "as-owner", dir.toString(), "env", "LOGNAME=" + USER, copy.toString(),
                    "yolconshost=127.0.0.1", "yolconsport=" + port, "yolsecurecommunication=2",
                    "yolwalletlocation=file:/unused", "yolwalletpassword=unused", "yolloglevel=0", "yolconsretry=0",
                    "yoljvmid=" + DB_AGENT).redirectErrorStream(true).redirectOutput(ProcessBuilder.Redirect.DISCARD)
                    .start();
            app = new ProcessBuilder(JAVA, "-agentpath:" + BUILD + "/libvelmira-agent.so=console=127.0.0.1:" + port
                    + ",id=" + APP + ",dbport=" + pgPort, "-cp",
                    BUILD + "/velmira-agentdemo.jar:/usr/share/java/postgresql.jar", "velmira.agentdemo.DemoApp",
                    "--stdin", "--pg", url, dir.resolve("password").toString(), "--pg-hold",
                    String.valueOf(sessions), "10").redirectError(ProcessBuilder.Redirect.DISCARD).start();
            long appPid = awaitReady(app);
            awaitRegistered(DB_AGENT);
            awaitRegistered(APP);
            CrossTier.Jvm jvm = new CrossTier.Jvm(hosts.get(APP), APP, slots.get(APP), "bench");
            try (Connection db = DbSessions.connect(url, password)) {
                // The agent names its connections' client ports once: the dispatch
                // keeps them for getThreadInfo.
                CrossTier.correlate(db, url, USER, List.of(jvm));
                int expected = sessions + 1;  // and the bench's own session
                double[] mine = new double[rounds];
                double[] theirs = new double[rounds];
                for (int r = 0; r < rounds; ++r) {
                    String fresh = url + "?round=" + r;
                    long t0 = System.nanoTime();
                    CrossTier.Table t = CrossTier.correlate(db, fresh, USER, List.of());
                    mine[r] = (System.nanoTime() - t0) / 1e6;
                    long owned = t.rows().stream().filter(x -> x.owner() != null).count();
                    if (t.rows().size() != expected || owned != sessions || !t.mismatches().isEmpty())
                        throw new AssertionError("round " + r + ": " + t.rows().size() + " sessions, " + owned
                                + " owned, " + t.mismatches().size() + " mismatches");
                    t0 = System.nanoTime();
                    int joined = byCommands(pgPort, pgpass, appPid);
                    theirs[r] = (System.nanoTime() - t0) / 1e6;
                    if (joined != sessions)
                        throw new AssertionError("round " + r + ": the commands joined " + joined + " sessions");
                }
                double[] reads = new double[rounds];
                for (int r = 0; r < rounds; ++r) {
                    long t0 = System.nanoTime();
                    DbSessions.read(db);
                    reads[r] = (System.nanoTime() - t0) / 1e6;
                }
                double m = median(mine), o = median(theirs);
                System.out.printf("of which reading pg_stat_activity: %.1f ms%n", median(reads));
                System.out.printf("full correlation of %d sessions: %.1f ms (pg_stat_activity, pids2ports, a lookup"
                        + " per session) against %.1f ms (psql and ss -tnpH as whole commands), medians of %d"
                        + " rounds%n", sessions, m, o, rounds);
                System.out.printf("ROW|cross-tier, %d PostgreSQL sessions (x faster)|%.1f ms|%.1f ms|%.2f|>= 10%n",
                        sessions, m, o, o / m);
            }
        } finally {
            if (app != null) {
                app.getOutputStream().close();
                if (!app.waitFor(20, TimeUnit.SECONDS)) app.destroyForcibly();
            }
            Yollisten.destroyYol();
            if (dorvat != null && !dorvat.waitFor(20, TimeUnit.SECONDS)) dorvat.destroyForcibly();
            if (started) run(90, TOOL, "stop", dir.toString());
            run(60, "rm", "-rf", dir.toString());
        }
    }

    /**
     * The same join by whole commands: psql lists the sessions (server pid,
     * client port); ss lists the sockets with their processes. A session
     * counts when its server pid's socket has the client port as its peer
     * and that port's own socket belongs to the application.
     */
    static int byCommands(int pgPort, Path pgpass, long appPid) throws Exception {
        String sessions = runWith(Map.of("PGPASSFILE", pgpass.toString()), 30, "psql", "-X", "-q", "-tA", "-F", " ", "-h",
                "127.0.0.1", "-p", String.valueOf(pgPort), "-U", "postgres", "-d", "postgres", "-c",
                "select pid, client_port from pg_stat_activity where backend_type = 'client backend'"
                        + " and client_port > 0");
        String sockets = run(30, "ss", "-tnpH");
        Pattern line = Pattern.compile("\\S+\\s+\\d+\\s+\\d+\\s+\\S+:(\\d+)\\s+\\S+:(\\d+)\\s+users:\\(\\(\"[^\"]*\",pid=(\\d+),");
        Map<String, String> serverPeer = new HashMap<>();  // server pid -> client port
        Map<String, String> clientOwner = new HashMap<>();  // client port -> process
        for (String l : sockets.split("\n")) {
            Matcher m = line.matcher(l);
            if (!m.find()) continue;
            if (m.group(1).equals(String.valueOf(pgPort))) serverPeer.put(m.group(3), m.group(2));
            else if (m.group(2).equals(String.valueOf(pgPort))) clientOwner.put(m.group(1), m.group(3));
        }
        int joined = 0;
        for (String l : sessions.split("\n")) {
            String[] f = l.strip().split(" ");
            if (f.length != 2) continue;
            String peer = serverPeer.get(f[0]);
            if (f[1].equals(peer) && String.valueOf(appPid).equals(clientOwner.get(peer))) ++joined;
        }
        return joined;
    }

    static int startListener() throws Exception {
        int port;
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
                return "bench|" + agentId + "|" + index + "|0|";
            }

            @Override
            public void deleteAgent(int index) {}

            @Override
            public String getActiveRules() {
                return "";
            }
        });
        final int p = port;
        Thread t = new Thread(() -> Yollisten.initvar(p, 0, 120, 120, "OpenJDK", "17", 0, null, null), "listener");
        t.setDaemon(true);
        t.start();
        return port;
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

    static String run(long seconds, String... cmd) throws Exception {
        return runWith(Map.of(), seconds, cmd);
    }

    /** A whole command's standard output; fails when it fails or takes longer than seconds. */
    static String runWith(Map<String, String> env, long seconds, String... cmd) throws Exception {
        ProcessBuilder pb = new ProcessBuilder(cmd).redirectError(ProcessBuilder.Redirect.DISCARD);
        pb.environment().putAll(env);
        Process p = pb.start();
        ByteArrayOutputStream o = new ByteArrayOutputStream();
        try (InputStream in = p.getInputStream()) {
            in.transferTo(o);
        }
        if (!p.waitFor(seconds, TimeUnit.SECONDS)) {
            p.destroyForcibly();
            throw new AssertionError(cmd[0] + " did not finish");
        }
        if (p.exitValue() != 0) throw new AssertionError(Arrays.toString(cmd) + " failed with " + p.exitValue());
        return o.toString(StandardCharsets.UTF_8);
    }

    static double median(double[] v) {
        double[] s = v.clone();
        Arrays.sort(s);
        return s[s.length / 2];
    }
}
