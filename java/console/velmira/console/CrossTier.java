package velmira.console;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.sql.Connection;
import java.sql.SQLException;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import zarnek.tolvam.e2e.model.qm7x.common.xtier;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;
import zarnek.tolvam.e2e.model.qm7x.remote.YolStringBuffer;

/**
 * Cross-tier correlation against a real PostgreSQL: every session of
 * pg_stat_activity (DbSessions) is mapped to the Java thread that owns its
 * connection.
 *
 * 1. The session list of pids2ports is built from pg_stat_activity, one call
 *    per client address, in batches that fit what the DB agent accepts;
 *    dorvat answers with each server process's client port, which fills
 *    the session cache.
 * 2. Every Java agent is asked for "getdbdata": the answer names its
 *    connections' client ports (the dispatch records them for
 *    getThreadInfo) and the thread inside a JDBC call on each.
 * 3. Per session: findSID4portincache with the client port the database
 *    reports must give the session back, else dorvat and the database
 *    disagree (a mismatch); getThreadInfo gives the JVM and the client port
 *    dorvat found; that JVM's getdbdata record gives the thread and its
 *    top frames.
 *
 * The last table is kept for the page. Any thread; the natives serialise
 * what they share.
 */
public final class CrossTier {
    /** A Java agent as the registry knows it. */
    public record Jvm(String host, String id, int slot, String name) {}

    /** The thread in a JDBC call on a connection; its frames run from the top down to the outermost JDBC frame. */
    public record Call(String threadId, String threadName, String state, List<String> frames) {}

    /**
     * One session. owner is getThreadInfo's answer (null: no Java agent owns
     * the connection); dorvatPort the client port in the cache (-1 when
     * unknown); call null when no thread is in a JDBC call on it; problem
     * "" or why dorvat and the database disagree.
     */
    public record Row(DbSessions.Session session, String owner, Jvm jvm, int dorvatPort, Call call,
            String problem) {}

    public record Table(String url, List<Row> rows) {
        public List<Row> mismatches() {
            return rows.stream().filter(r -> !r.problem().isEmpty()).toList();
        }

        public Row byPid(int pid) {
            for (Row r : rows)
                if (r.session().pid() == pid) return r;
            return null;
        }
    }

    /** The process list and client address of one request stay within this (the agent takes 1,023). */
    static final int LIST_LIMIT = 960;
    /** Frames the page shows open; the others fold away. */
    static final int TOP_FRAMES = 4;
    static final char FS = 0x1C, GS = 0x1D, RS = 0x1E, US = 0x1F;
    private static final Pattern URL = Pattern.compile("jdbc:postgresql://([^:/]+)(?::(\\d+))?/.*");

    /** The last table; guarded by the class. */
    private static Table last;

    private CrossTier() {}

    static synchronized Table last() {
        return last;
    }

    /** When the last table was taken (epoch ms); guarded by the class. */
    private static long lastTaken;

    private static synchronized void keep(Table t) {
        last = t;
        lastTaken = System.currentTimeMillis();
    }

    private static synchronized long lastTaken() {
        return lastTaken;
    }

    /**
     * Correlates every session the server lists. url is the JDBC URL
     * (jdbc:postgresql://HOST[:PORT]/DB) of db, the console's connection;
     * agentUser the user the DB agent on HOST registered with.
     */
    public static Table correlate(Connection db, String url, String agentUser, List<Jvm> jvms)
            throws SQLException {
        Matcher m = URL.matcher(url);
        if (!m.matches()) throw new IllegalArgumentException("not a jdbc:postgresql://HOST:PORT/DB URL: " + url);
        String dbHost = agentHost(m.group(1));
        String dbPort = m.group(2) != null ? m.group(2) : "5432";
        List<DbSessions.Session> sessions = DbSessions.read(db);

        Map<String, List<DbSessions.Session>> byClient = new LinkedHashMap<>();
        for (DbSessions.Session s : sessions)
            byClient.computeIfAbsent(s.clientAddress(), k -> new ArrayList<>()).add(s);
        for (Map.Entry<String, List<DbSessions.Session>> e : byClient.entrySet())
            for (String list : sessionLists(e.getKey(), e.getValue()))
                xtier.pids2ports(url, dbHost, dbPort, e.getKey(), list, agentUser, -1);

        Map<String, Jvm> jvmById = new HashMap<>();
        Map<String, Call> calls = new HashMap<>();
        for (Jvm j : jvms) {
            jvmById.put(j.id(), j);
            calls.putAll(dbCalls(j, getdbdata(j)));
        }

        String connect = "," + sidName(url) + "," + address(dbHost) + ",";
        List<Row> rows = new ArrayList<>();
        for (DbSessions.Session s : sessions) {
            String found = xtier.findSID4portincache(url, s.clientAddress(), Integer.toString(s.clientPort()));
            String owner = xtier.getThreadInfo(s.instid(), s.sid(), s.audsid(), connect, 0, 0, 0);
            int dorvatPort = -1;
            Jvm jvm = null;
            Call call = null;
            if (owner != null) {
                String[] f = owner.split(",");
                dorvatPort = Integer.parseInt(f[f.length - 1]);
                jvm = jvmById.get(f[1]);
                call = calls.get(f[1] + ":" + dorvatPort);
            }
            rows.add(new Row(s, owner, jvm, dorvatPort, call, problem(s, found, dorvatPort)));
        }
        Table t = new Table(url, List.copyOf(rows));
        keep(t);
        return t;
    }

    /**
     * Why dorvat's client port for a session is not the database's, or "".
     * found is what the cache holds under the database's client port.
     */
    static String problem(DbSessions.Session s, String found, int dorvatPort) {
        String mine = s.instid() + "," + s.sid();
        if (dorvatPort >= 0 && dorvatPort != s.clientPort())
            return "dorvat: client port " + dorvatPort + ", pg_stat_activity: " + s.clientPort();
        if (mine.equals(found)) return "";
        if (found == null || found.isEmpty() || found.equals("ERROR"))
            return "dorvat reported no client port " + s.clientPort() + " for pid " + s.pid();
        return "client port " + s.clientPort() + " is session " + found + " in dorvat's answers, not " + mine;
    }

    /**
     * The session lists of pids2ports for sessions from one client address:
     * count, then instid, sid, audsid, spid per session, each followed by a
     * comma; split so that no request names more than the agent accepts.
     */
    static List<String> sessionLists(String clientAddress, List<DbSessions.Session> sessions) {
        List<String> lists = new ArrayList<>();
        StringBuilder items = new StringBuilder();
        int count = 0;
        int listed = clientAddress.length() + 2;
        for (DbSessions.Session s : sessions) {
            String spid = s.spid() + ",";
            if (count > 0 && listed + spid.length() > LIST_LIMIT) {
                lists.add(count + "," + items);
                items.setLength(0);
                count = 0;
                listed = clientAddress.length() + 2;
            }
            items.append(Integer.toUnsignedString(s.instid())).append(',')
                    .append(Integer.toUnsignedString(s.sid())).append(',')
                    .append(Integer.toUnsignedString(s.audsid())).append(',').append(spid);
            listed += spid.length();
            ++count;
        }
        if (count > 0) lists.add(count + "," + items);
        return lists;
    }

    /**
     * The database host as pids2ports matches it with the DB agent's
     * address. The listener records an agent that connects over loopback
     * under this host's own address (its name resolved, 127.0.1.1 on many
     * systems), so a database reached over loopback is this host, by name.
     */
    static String agentHost(String urlHost) {
        boolean loopback = urlHost.equals("localhost") || urlHost.startsWith("127.") || urlHost.equals("[::1]");
        if (!loopback) return urlHost;
        try {
            return java.net.InetAddress.getLocalHost().getHostName();
        } catch (java.net.UnknownHostException e) {
            return urlHost;
        }
    }

    /** The SID name pids2ports takes from a connect string: the text after its last colon. */
    static String sidName(String url) {
        int colon = url.lastIndexOf(':');
        return colon < 0 ? "" : url.substring(colon + 1);
    }

    /** The host's first IPv4 address, as the natives resolve it. */
    private static String address(String host) {
        try {
            for (java.net.InetAddress a : java.net.InetAddress.getAllByName(host))
                if (a instanceof java.net.Inet4Address) return a.getHostAddress();
        } catch (java.net.UnknownHostException e) {
            // the host as given
        }
        return host;
    }

    /** The agent's getdbdata answer out of its envelope; "" when the request failed. */
    static String getdbdata(Jvm j) {
        YolStringBuffer b = new YolStringBuffer(1 << 20);
        int code = Yol.yolreq(b, new String[] {"getdbdata", j.host(), j.id(), String.valueOf(j.slot()), null, null,
                null});
        if (code != 0) return "";
        String a = b.toString();
        if (a.startsWith("Request" + RS)) {
            int us = a.indexOf(US);
            a = us >= 0 ? a.substring(us + 1) : "";
        }
        return a.endsWith(String.valueOf(US)) ? a.substring(0, a.length() - 1) : a;
    }

    /**
     * The JDBC calls a getdbdata answer names, by "agent id:client port".
     * A record: "conn" GS address GS client port GS thread id GS thread name
     * GS state (thread fields "^" when no call), then RS and one "at" GS
     * class GS method GS file GS line per frame.
     */
    static Map<String, Call> dbCalls(Jvm j, String answer) {
        Map<String, Call> m = new HashMap<>();
        for (String record : answer.split(String.valueOf(FS))) {
            String[] lines = record.split(String.valueOf(RS));
            String[] f = lines[0].split(String.valueOf(GS), -1);
            if (f.length != 6 || !f[0].equals("conn") || f[3].equals("^")) continue;
            List<String> frames = new ArrayList<>();
            for (int i = 1; i < lines.length; ++i) {
                String[] a = lines[i].split(String.valueOf(GS), -1);
                if (a.length == 5 && a[0].equals("at"))
                    frames.add(a[1] + "." + a[2] + "(" + a[3] + ":" + a[4] + ")");
            }
            m.put(j.id() + ":" + f[2], new Call(f[3], f[4], f[5], List.copyOf(frames)));
        }
        return m;
    }

    /**
     * The console command: xtier JDBC-URL PASSWORD-FILE DBAGENT-USER, over a
     * connection of its own as the superuser postgres.
     */
    static String command(List<String> w, Agents agents) throws Commands.Failed {
        if (w.size() < 4) throw new Commands.Failed("xtier JDBC-URL PASSWORD-FILE DBAGENT-USER");
        List<Jvm> jvms = new ArrayList<>();
        for (Agents.Agent a : agents.list())
            if (!a.db()) jvms.add(new Jvm(a.host(), a.id(), a.slot(), a.jvmName()));
        Table t;
        try (Connection c = DbSessions.connect(w.get(1),
                Files.readString(Path.of(w.get(2)), StandardCharsets.UTF_8).strip())) {
            t = correlate(c, w.get(1), w.get(3), jvms);
        } catch (IOException | SQLException | IllegalArgumentException e) {
            throw new Commands.Failed(e.getMessage());
        }
        return text(t);
    }

    /** The table as the command line shows it: a summary, then a line per session. */
    static String text(Table t) {
        long owned = t.rows().stream().filter(r -> r.owner() != null).count();
        StringBuilder b = new StringBuilder("xtier: ").append(t.rows().size()).append(" sessions, ").append(owned)
                .append(" with a Java owner, ").append(t.mismatches().size()).append(" client-port mismatches");
        for (Row r : t.rows()) {
            DbSessions.Session s = r.session();
            b.append("\n  pid ").append(s.pid()).append(' ').append(s.application().isEmpty() ? "-" : s.application())
                    .append(" [").append(s.state()).append(wait(s).isEmpty() ? "" : ", waits on " + wait(s))
                    .append("] port ").append(s.clientPort()).append(" -> ").append(owner(r));
            for (int pid : s.blockedBy()) b.append("; blocked by pid ").append(pid).append(holder(t, pid));
            if (!r.problem().isEmpty()) b.append("\n  MISMATCH pid ").append(s.pid()).append(": ").append(r.problem());
        }
        return b.toString();
    }

    private static String wait(DbSessions.Session s) {
        return s.waitEventType().isEmpty() ? "" : s.waitEventType() + "/" + s.waitEvent();
    }

    private static String owner(Row r) {
        if (r.owner() == null) return "no Java owner";
        String jvm = r.jvm() != null ? r.jvm().name() : r.owner();
        if (r.call() == null) return jvm + ", no thread in a JDBC call";
        Call c = r.call();
        // The outermost JDBC frame: the call the application made.
        return jvm + " thread " + c.threadName() + " (" + c.state() + ")"
                + (c.frames().isEmpty() ? "" : " in " + c.frames().get(c.frames().size() - 1));
    }

    private static String holder(Table t, int pid) {
        Row h = t.byPid(pid);
        return h == null || h.call() == null ? "" : " (thread " + h.call().threadName() + ")";
    }

    /** The page's section: one row per session of the last correlation. */
    static String html() {
        Table t = last();
        if (t == null) return "<p>No sessions correlated yet (command \"xtier JDBC-URL ...\").</p>\n";
        // The table is the last "xtier" command's: say when, so its durations read right.
        long taken = lastTaken();
        String when = java.time.Instant.ofEpochMilli(taken).atZone(java.time.ZoneId.systemDefault())
                .format(java.time.format.DateTimeFormatter.ofPattern("yyyy-MM-dd HH:mm:ss"));
        long ago = Math.max(0, (System.currentTimeMillis() - taken) / 1000);
        StringBuilder h = new StringBuilder("<p>").append(Page.esc(t.url())).append(": ").append(t.rows().size())
                .append(" sessions, ").append(t.mismatches().size()).append(" client-port mismatches, as of ")
                .append(when).append(" (").append(ago).append(" s ago; \"xtier\" takes it anew)</p>\n")
                .append("<table id=\"dbsessions\"><tr><th>server pid</th><th>application</th><th>state</th>"
                        + "<th>wait event</th><th>query</th><th>for (s)</th><th>client port (database / dorvat)"
                        + "</th><th>JVM</th><th>thread</th><th>top frames</th><th>blocked by</th></tr>\n");
        for (Row r : t.rows()) {
            DbSessions.Session s = r.session();
            h.append("<tr><td>").append(s.pid()).append("</td><td>").append(Page.esc(s.application()))
                    .append("</td><td>").append(Page.esc(s.state())).append("</td><td>").append(Page.esc(wait(s)))
                    .append("</td><td>").append(Page.esc(shortened(s.query()))).append("</td><td>")
                    .append(String.format("%.1f", s.querySeconds())).append("</td><td")
                    .append(r.problem().isEmpty() ? ">" : " class=\"mismatch\" title=\"" + Page.esc(r.problem()) + "\">")
                    .append(s.clientPort()).append(" / ").append(r.dorvatPort() < 0 ? "-" : r.dorvatPort())
                    .append("</td>");
            if (r.owner() == null) {
                h.append("<td colspan=\"3\">no Java owner</td>");
            } else {
                h.append("<td>").append(Page.esc(r.jvm() != null ? r.jvm().name() : r.owner())).append("</td>");
                if (r.call() == null) {
                    h.append("<td colspan=\"2\">no thread in a JDBC call</td>");
                } else {
                    h.append("<td>").append(Page.esc(r.call().threadName())).append(" (").append(Page.esc(r.call().state()))
                            .append(")</td><td>").append(frames(r.call().frames())).append("</td>");
                }
            }
            h.append("<td>");
            for (int pid : s.blockedBy()) h.append(pid).append(Page.esc(holder(t, pid))).append(' ');
            h.append("</td></tr>\n");
        }
        return h.append("</table>\n").toString();
    }

    /** The top frames, the rest (down to the outermost JDBC frame) folded away. */
    private static String frames(List<String> f) {
        StringBuilder h = new StringBuilder("<pre>");
        for (int i = 0; i < Math.min(TOP_FRAMES, f.size()); ++i) h.append(Page.esc(f.get(i))).append('\n');
        h.append("</pre>");
        if (f.size() > TOP_FRAMES) {
            h.append("<details><summary>").append(f.size() - TOP_FRAMES).append(" more, down to ")
                    .append(Page.esc(f.get(f.size() - 1))).append("</summary><pre>");
            for (int i = TOP_FRAMES; i < f.size(); ++i) h.append(Page.esc(f.get(i))).append('\n');
            h.append("</pre></details>");
        }
        return h.toString();
    }

    private static String shortened(String q) {
        return q.length() <= 160 ? q : q.substring(0, 157) + "...";
    }
}
