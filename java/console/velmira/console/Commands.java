package velmira.console;

import java.net.InetAddress;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.ZoneId;
import java.util.ArrayList;
import java.util.List;
import zarnek.tolvam.e2e.model.qm7x.common.xtier;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;
import zarnek.tolvam.e2e.model.qm7x.remote.YolStringBuffer;

/**
 * The console's commands: each takes one line of words and answers one
 * readable line, or throws {@link Failed}.
 */
final class Commands {
    static final String HELP = String.join("\n",
            "  agents                        every agent: slot, pool, name, host, version, state, last seen",
            "  wait N SECONDS                until N agents are registered",
            "  req NAME AGENT [P1 [P2]]      a request to the agent with that identifier",
            "  stack AGENT THREAD            the stack of one thread (by name or id)",
            "  pool NAME                     the JVMs of a pool",
            "  heapdump AGENT SECONDS        a heap dump, from its start to its completion notice",
            "  xtier DBPORT DBAGENT USER AGENT PORT:PID...",
            "                                cross-tier correlation of the agent's connections",
            "  xtier JDBC-URL PASSWORD-FILE DBAGENT-USER",
            "                                a PostgreSQL's sessions mapped to their Java threads",
            "  charts DIR                    one chart of every type (the first Java agent's history), and DIR/index.html",
            "  chart AGENT TYPE W H FILE     an agent's chart through the image store (0 0: its usual size)",
            "  trap STATION TEXT AGENT       an SNMP trap about the agent",
            "  transform TEXT KEY            a transform round trip",
            "  hash TEXT                     the quick hash",
            "  rules TEXT                    new active-thread rules for every agent",
            "  loglevel N                    the console log level",
            "  quit                          stops the listener and ends");

    static final class Failed extends Exception {
        Failed(String message) {
            super(message);
        }
    }

    /** One row of the cross-tier table; thread is the one in a JDBC call on the connection, or "". */
    record XtierRow(int clientPort, String pid, String session, String owner, String thread) {}

    /**
     * Requests whose first parameter picks what to answer (a thread, a
     * number of rows): the wire carries a first parameter only beside a
     * second, so these get a placeholder second one when none is given.
     */
    static final List<String> FIRST_PARAMETER = List.of("showlocals", "showobject");

    /** The console's log levels: 0 prints only errors, 9 everything. */
    static final int MAX_LOG_LEVEL = 9;
    /** The largest chart side a command draws, in pixels. */
    static final int MAX_CHART_SIDE = 4000;

    private final Agents agents;
    /** The last correlation, shown on the page; guarded by this. */
    private List<XtierRow> xtierRows = List.of();
    /** The last heap dump's line, shown on the page ("" before one); guarded by this. */
    private String lastHeapDump = "";

    /** The agents' polled history the chart commands draw from; set once at start. */
    private volatile History history = Poller.historyFor(60, 10);

    Commands(Agents agents) {
        this.agents = agents;
    }

    void useHistory(History h) {
        history = h;
    }

    synchronized List<XtierRow> xtierRows() {
        return xtierRows;
    }

    synchronized String lastHeapDump() {
        return lastHeapDump;
    }

    String run(String line) throws Failed, InterruptedException {
        List<String> w = words(line);
        if (w.isEmpty()) return null;
        String cmd = w.get(0);
        switch (cmd) {
            case "help":
                return "commands:\n" + HELP;
            case "agents":
                return "agents: " + shown(Views.listing(listing(), agents.now(), ZoneId.systemDefault()));
            case "wait": {
                need(w, 3);
                int n = number(w.get(1), "the count", 0, 512);
                if (!agents.await(n, number(w.get(2), "the seconds", 0, 3600) * 1000L))
                    throw new Failed("only " + agents.list().size() + " of " + n + " agents registered");
                return "agents: " + n + " registered";
            }
            case "req": {
                need(w, 3);
                Agents.Agent a = agent(w.get(2));
                Result r = ask(w.get(1), a, w.size() > 3 ? w.get(3) : null, w.size() > 4 ? w.get(4) : null);
                if (r.code != 0) throw new Failed(w.get(1) + " returned " + r.code + ": " + visible(r.text));
                return w.get(1) + " " + a.jvmName() + ": " + shown(Views.of(w.get(1), Views.answer(r.text), null));
            }
            case "stack": {
                need(w, 3);
                Agents.Agent a = agent(w.get(1));
                Result r = ask("stackinfo", a, null, null);
                if (r.code != 0) throw new Failed("stackinfo returned " + r.code + ": " + visible(r.text));
                Views.View v = Views.of("stackinfo", Views.answer(r.text), w.get(2));
                if (v.lines().isEmpty()) throw new Failed("no thread " + w.get(2) + " in " + a.jvmName());
                return "stack " + a.jvmName() + ": " + shown(v);
            }
            case "pool":
                need(w, 2);
                return "pool " + w.get(1) + ": " + shown(Views.of("pool",
                        zarnek.tolvam.e2e.model.qm7x.remote.Yollisten.jvmsInPool(w.get(1)), null));
            case "heapdump":
                need(w, 3);
                return heapDump(agent(w.get(1)), number(w.get(2), "the seconds", 1, 3600));
            case "xtier":
                if (w.size() > 1 && w.get(1).startsWith("jdbc:")) return CrossTier.command(w, agents);
                need(w, 6);
                return xtierRun(w);
            case "charts":
                need(w, 2);
                return charts(Path.of(w.get(1)));
            case "chart": {
                need(w, 6);
                Agents.Agent a = agent(w.get(1));
                if (!Charts.TYPES.contains(w.get(2)))
                    throw new Failed("no chart type " + w.get(2) + " (types: " + String.join(", ", Charts.TYPES)
                            + ")");
                // 0 by 0: the type's usual size, as on the page.
                int width = number(w.get(3), "the width", 0, MAX_CHART_SIDE);
                int height = number(w.get(4), "the height", 0, MAX_CHART_SIDE);
                byte[] png = Charts.png(plan(w.get(2), width, height, a));
                if (png == null) throw new Failed("no image");
                try {
                    Files.write(Path.of(w.get(5)), png);
                } catch (java.io.IOException e) {
                    throw new Failed(e.getMessage());
                }
                return "chart " + w.get(2) + " of " + a.jvmName() + ": " + png.length + " bytes -> " + w.get(5);
            }
            case "trap": {
                need(w, 4);
                station(w.get(1));
                Agents.Agent a = agent(w.get(3));
                Yol.yolSendSNMP(w.get(1), w.get(2), a.host(), a.id());
                return "trap: sent to " + w.get(1) + " about " + a.jvmName() + " \"" + w.get(2) + "\"";
            }
            case "transform": {
                need(w, 3);
                String enc = Yol.transform(w.get(1), w.get(2), "enc");
                String dec = Yol.transform(enc, w.get(2), "dec");
                if (!w.get(1).equals(dec)) throw new Failed("\"" + w.get(1) + "\" came back as \"" + dec + "\"");
                return "transform: \"" + w.get(1) + "\" -> " + enc + " -> \"" + dec + "\"";
            }
            case "hash":
                need(w, 2);
                return "hash: quickHash(\"" + w.get(1) + "\") = " + Yol.quickHash(w.get(1), w.get(1).length());
            case "rules":
                need(w, 2);
                agents.setRules(w.get(1));
                Yol.yolUpdateBufferAndSendUpdatedActiveThreadRulesToAllConnectedJvms(w.get(1));
                return "rules: \"" + w.get(1) + "\" sent to every Java agent";
            case "loglevel":
                need(w, 2);
                Yol.setLogLevel(number(w.get(1), "the log level", 0, MAX_LOG_LEVEL));
                return "loglevel: " + Yol.getLogLevel();
            default:
                throw new Failed("unknown command " + cmd + " (\"help\" lists them)");
        }
    }

    record Result(int code, String text) {}

    /** A view as the command line shows it: the heading, then its lines indented by two blanks. */
    static String shown(Views.View v) {
        StringBuilder b = new StringBuilder(v.heading());
        for (String l : v.lines()) b.append("\n  ").append(l);
        return b.toString();
    }

    /** A request to an agent, with the placeholder second parameter where the first needs one. */
    static Result agentRequest(String name, Agents.Agent a, String p1, String p2) {
        if (p1 != null && p2 == null && FIRST_PARAMETER.contains(name)) p2 = "-";
        return request(name, a, p1, p2, null, null);
    }

    /**
     * The listing of every registered agent. The "showjvm" request probes
     * each Java agent, so one that no longer answers is removed by it and
     * leaves the listing; those that answer are recorded as seen.
     */
    List<Views.Listed> listing() throws Failed {
        Result r = request("showjvm", null, "All", null, null, null);
        if (r.code != 0) throw new Failed("showjvm returned " + r.code + ": " + visible(r.text));
        String answer = Views.answer(r.text);
        for (String[] f : Views.lines(answer))
            if (f.length > 8 && f[0].matches("\\d+") && f[8].equals("Active"))
                agents.answered(Integer.parseInt(f[0]));
        return Views.listed(answer, agents.list(), agents::lastSeen);
    }

    /** A request to an agent; an answer is recorded as the agent seen. */
    Result ask(String name, Agents.Agent a, String p1, String p2) {
        Result r = agentRequest(name, a, p1, p2);
        if (r.code == 0) agents.answered(a.slot());
        return r;
    }

    /** The trap station's name, refused when it does not resolve (the trap would go nowhere). */
    private static void station(String host) throws Failed {
        try {
            InetAddress.getByName(host);
        } catch (java.net.UnknownHostException | SecurityException e) {
            throw new Failed("the station " + host + " does not resolve; no trap sent");
        }
    }

    /** Yol.yolreq addressed to an agent (null: none). */
    static Result request(String name, Agents.Agent a, String p1, String p2, String host, String options) {
        return request(name, a, p1, p2, host, options, new YolStringBuffer(1 << 20));
    }

    /**
     * The same into a result buffer of the caller's, which a thread that
     * sends many requests (the poller's) keeps, instead of allocating and
     * clearing a large one for each.
     */
    static Result request(String name, Agents.Agent a, String p1, String p2, String host, String options,
            YolStringBuffer b) {
        b.count = 0;
        long t0 = System.nanoTime();
        int code = Yol.yolreq(b, new String[] {name, a != null ? a.host() : host,
                a != null ? a.id() : null, a != null ? String.valueOf(a.slot()) : null, p1, p2, options});
        String text = b.toString();
        RequestStats.GLOBAL.record(name, RequestStats.result(code, text), System.nanoTime() - t0);
        return new Result(code, text);
    }

    private String heapDump(Agents.Agent a, int seconds) throws Failed, InterruptedException {
        String allowed = Yol.allowHeapDump(a.slot());
        if (!allowed.equals("OK")) throw new Failed(allowed);
        Result r = ask("jvmheapdump", a, null, null);
        if (r.code != 0) throw new Failed("jvmheapdump returned " + r.code);
        long t0 = System.nanoTime();
        int state = Yol.isDumpingHeap(a.slot());
        if (state != 1) throw new Failed("the agent did not start a dump: " + Views.clean(Views.answer(r.text)));
        long end = t0 + seconds * 1_000_000_000L;
        while (Yol.isDumpingHeap(a.slot()) != 0) {
            if (System.nanoTime() > end) throw new Failed("no completion notice within " + seconds + " s");
            Thread.sleep(20);
        }
        long ms = (System.nanoTime() - t0) / 1_000_000;
        String said = Views.clean(Views.answer(r.text));
        String line = "\"" + said + "\", completion notice after " + ms + " ms (state 1 -> 0)" + dumpFile(said);
        synchronized (this) {
            lastHeapDump = a.jvmName() + ": " + line;
        }
        return "heapdump " + a.jvmName() + ": " + line;
    }

    /**
     * What the console can see of the file the answer names: its size and
     * header, where the console shares the agent's host and file system.
     */
    static String dumpFile(String said) {
        int slash = said.indexOf('/');
        if (slash < 0) return "";
        Path file = Path.of(said.substring(slash).strip());
        try (java.io.InputStream in = Files.newInputStream(file)) {
            byte[] head = in.readNBytes(18);
            String header = new String(head, java.nio.charset.StandardCharsets.ISO_8859_1);
            return "; " + file + ": " + Files.size(file) + " bytes, header \"" + Views.clean(header) + "\"";
        } catch (java.io.IOException | SecurityException e) {
            return "; " + file + " not readable here";
        }
    }

    /**
     * xtier DBPORT DBAGENT USER AGENT PORT:PID...: asks the agent for its
     * connections ("getdbdata"), has the DB agent map the server pids to
     * client ports (pids2ports), then maps each connection to its session
     * and back to its owner.
     */
    private String xtierRun(List<String> w) throws Failed {
        String dbPort = w.get(1);
        Agents.Agent db = agent(w.get(2));
        String user = w.get(3);
        Agents.Agent owner = agent(w.get(4));
        List<String[]> conns = new ArrayList<>();
        for (String c : w.subList(5, w.size())) {
            String[] pp = c.split(":");
            if (pp.length != 2) throw new Failed("not PORT:PID: " + c);
            conns.add(pp);
        }
        Result r = ask("getdbdata", owner, null, null);
        if (r.code != 0) throw new Failed("getdbdata returned " + r.code);
        java.util.Map<String, String> threads = dbThreads(Views.answer(r.text));
        for (String[] c : conns)
            if (!threads.containsKey(c[0]))
                throw new Failed("getdbdata of " + owner.jvmName() + " names no client port " + c[0] + ": "
                        + shown(Views.of("getdbdata", Views.answer(r.text), null)));
        String url = "jdbc:zdb:thin:@127.0.0.1:" + dbPort + ":DEMO";
        String dbAddress;
        try {
            dbAddress = InetAddress.getByName(db.host()).getHostAddress();
        } catch (java.net.UnknownHostException e) {
            throw new Failed("DB host " + db.host() + " does not resolve");
        }
        StringBuilder list = new StringBuilder().append(conns.size()).append(',');
        for (int i = 0; i < conns.size(); ++i)
            list.append(1).append(',').append(100 + i).append(',').append(5000 + i).append(',')
                    .append(conns.get(i)[1]).append(',');
        xtier.pids2ports(url, db.host(), dbPort, "127.0.0.1", list.toString(), user, -1);
        List<XtierRow> rows = new ArrayList<>();
        StringBuilder out = new StringBuilder("xtier:");
        for (int i = 0; i < conns.size(); ++i) {
            String port = conns.get(i)[0];
            String session = xtier.findSID4portincache(url, "127.0.0.1", port);
            String info = xtier.getThreadInfo(1, 100 + i, 5000 + i, ",DEMO," + dbAddress + ",", 0, 0, 0);
            if (session == null || session.isEmpty() || info == null)
                throw new Failed("port " + port + " (pid " + conns.get(i)[1] + "): session \""
                        + session + "\", owner " + info);
            String thread = threads.get(port);
            rows.add(new XtierRow(Integer.parseInt(port), conns.get(i)[1], session, info, thread));
            out.append(" port ").append(port).append(" pid ").append(conns.get(i)[1]).append(" -> session ")
                    .append(session).append(" -> ").append(info)
                    .append(thread.isEmpty() ? "" : " (thread " + thread + ")").append(';');
        }
        synchronized (this) {
            xtierRows = List.copyOf(rows);
        }
        return out.toString();
    }

    /** The chart of a type for an agent, from its polled history; Failed for an unknown type. */
    private Charts.ChartPlan plan(String type, int width, int height, Agents.Agent a) throws Failed {
        if (!Charts.TYPES.contains(type)) throw new Failed("no chart type " + type + "; one of " + Charts.TYPES);
        if (width < 0 || height < 0 || width > 4000 || height > 4000)
            throw new Failed("width and height from 0 (the usual size) to 4000");
        if (type.equals("legend")) return Charts.legend(ChartFigures.DEFAULT_STYLE, width);
        return a == null ? Charts.plan(type, width, height, null)
                : Charts.plan(type, width, height, history, a.slot(), a.jvmName());
    }

    /** Every chart type to DIR, from the history of the first Java agent (none: empty charts). */
    private String charts(Path dir) throws Failed {
        Agents.Agent first = null;
        for (Agents.Agent a : agents.list())
            if (!a.db() && first == null) first = a;
        try {
            Files.createDirectories(dir);
            StringBuilder out = new StringBuilder("charts:");
            for (String type : Charts.TYPES) {
                Path f = dir.resolve(type + ".png");
                Charts.draw(f.toString(), plan(type, 0, 0, first));
                if (!Files.isRegularFile(f) || Files.size(f) == 0) throw new Failed("no " + f);
                out.append(' ').append(type).append(" (").append(Files.size(f)).append(" B)");
            }
            Files.writeString(dir.resolve("index.html"), Page.gallery(Charts.TYPES));
            return out.append(" -> ").append(dir.resolve("index.html")).toString();
        } catch (java.io.IOException e) {
            throw new Failed(e.toString());
        }
    }

    private Agents.Agent agent(String id) throws Failed {
        Agents.Agent a = agents.byId(id);
        if (a == null) throw new Failed("no agent " + id);
        return a;
    }

    private static void need(List<String> w, int n) throws Failed {
        if (w.size() < n) throw new Failed("too few words; \"help\" lists the commands");
    }

    private static int number(String s) throws Failed {
        try {
            return Integer.parseInt(s);
        } catch (NumberFormatException e) {
            throw new Failed("not a number: " + s);
        }
    }

    /** A number the command needs within min to max; what names it in the refusal. */
    static int number(String s, String what, int min, int max) throws Failed {
        int n;
        try {
            n = Integer.parseInt(s);
        } catch (NumberFormatException e) {
            throw new Failed(what + " must be a number from " + min + " to " + max + ", not " + s);
        }
        if (n < min || n > max)
            throw new Failed(what + " " + s + " is out of range (" + min + " to " + max + ")");
        return n;
    }

    /** Words split at blanks; "double quotes" keep blanks. */
    static List<String> words(String line) {
        List<String> w = new ArrayList<>();
        StringBuilder cur = null;
        boolean quoted = false;
        for (char c : line.toCharArray()) {
            if (c == '"') {
                quoted = !quoted;
                if (cur == null) cur = new StringBuilder();
            } else if (c == ' ' && !quoted) {
                if (cur != null) w.add(cur.toString());
                cur = null;
            } else {
                if (cur == null) cur = new StringBuilder();
                cur.append(c);
            }
        }
        if (cur != null) w.add(cur.toString());
        return w;
    }

    /**
     * The client ports a getdbdata answer names, each with the name of the
     * thread in a JDBC call on it ("" when none).
     */
    static java.util.Map<String, String> dbThreads(String answer) {
        java.util.Map<String, String> m = new java.util.LinkedHashMap<>();
        for (String record : answer.split(String.valueOf(Views.FS))) {
            List<String[]> l = Views.lines(record);
            if (l.isEmpty()) continue;
            String[] f = l.get(0);
            if (f.length == 6 && f[0].equals("conn")) m.put(f[2], f[3].equals("^") ? "" : f[4]);
        }
        return m;
    }

    /** The protocol's control bytes as readable marks, on one line. */
    static String visible(String s) {
        if (s == null) return "null";
        return s.replace("\u001c", " ; ").replace("\u001d", " | ").replace("\u001e", " / ")
                .replace("\u001f", "").replace("\n", " ").strip();
    }
}
