package velmira.console;

import java.util.ArrayList;
import java.util.List;

/**
 * Readable views of the agents' answers, for the command line and the page:
 * a heading and lines, with the wire's separators (FS records, RS lines, GS
 * fields, US ends) turned into tables, indented frames and words. Pure
 * functions of their input; any thread.
 */
final class Views {
    static final char FS = '\u001c';
    static final char GS = '\u001d';
    static final char RS = '\u001e';
    static final char US = '\u001f';

    /** A view: one heading, then its lines (no separators in either). */
    record View(String heading, List<String> lines) {}

    private Views() {}

    /**
     * The agent's own answer of a request's result: what follows the
     * envelope ("Request" RS ... US), or the whole text where the answer
     * comes bare, without its end mark.
     */
    static String answer(String text) {
        if (text == null) return "";
        int start = answerStart(text);
        int end = text.length();
        if (end > start && text.charAt(end - 1) == US) --end;
        return text.substring(start, end);
    }

    /** Where the answer of answer(text) begins in text, without copying it. */
    static int answerStart(String text) {
        if (!text.startsWith("Request" + RS)) return 0;
        int us = text.indexOf(US);
        return us >= 0 ? us + 1 : text.length();
    }

    /** Whether the agent answered with an error: the same as answer(text).startsWith("ERROR"), without the copy. */
    static boolean isError(String text) {
        return text != null && text.startsWith("ERROR", answerStart(text));
    }

    /**
     * The view of request name's answer (already out of its envelope);
     * thread, when not null, keeps only the threads of that name or id
     * (stackinfo, monwaitinfo, showlocals).
     */
    static View of(String name, String answer, String thread) {
        String a = answer == null ? "" : answer;
        if (a.startsWith("ERROR: ")) return new View(clean(a), List.of());
        return switch (name) {
            case "thrinfo" -> threadTable(a);
            case "stackinfo", "showlocals" -> stacks(a, thread);
            case "monwaitinfo" -> monitors(a, thread);
            case "showobject" -> histogram(a);
            case "jvmheapsummary" -> heapPools(a);
            case "jvminfo" -> summary(a);
            case "activethreads", "pollactivethreads" -> active(a);
            case "getdbdata" -> connections(a);
            case "showjvm" -> listing(a);
            case "pool" -> pool(a);
            default -> plain(a);
        };
    }

    static List<String[]> lines(String text) {
        List<String[]> out = new ArrayList<>();
        for (String l : text.split(String.valueOf(RS), -1))
            if (!l.isEmpty()) out.add(l.split(String.valueOf(GS), -1));
        return out;
    }

    /** A frame's line: at GS class GS method GS file GS line. */
    static boolean isFrame(String[] f) {
        return f.length == 5 && f[0].equals("at");
    }

    /** A thread's head line: id GS name GS state [GS more], the id a number. */
    static boolean isHead(String[] f) {
        return f.length >= 3 && isNumber(f[0]);
    }

    /** One or more ASCII digits; a plain scan, as the poller asks it of every thread line. */
    static boolean isNumber(String s) {
        if (s.isEmpty()) return false;
        for (int i = 0; i < s.length(); ++i)
            if (s.charAt(i) < '0' || s.charAt(i) > '9') return false;
        return true;
    }

    static String frame(String[] f) {
        String where = switch (f[4]) {
            case "native" -> "Native Method";
            case "?" -> f[3].equals("?") ? "Unknown Source" : f[3];
            default -> f[3] + ":" + f[4];
        };
        return "at " + f[1] + "." + f[2] + "(" + where + ")";
    }

    static String head(String[] f) {
        return f[1] + " (id " + f[0] + ") " + f[2];
    }

    private static boolean wanted(String[] head, String thread) {
        return thread == null || head[0].equals(thread) || head[1].equals(thread);
    }

    private static View threadTable(String a) {
        Table t = new Table("id", "name", "state", "kind", "priority", "cpu-ms");
        int n = 0;
        for (String[] f : lines(a)) {
            t.row(f);
            ++n;
        }
        return new View(count(n, "thread"), t.lines());
    }

    /** Stacks, and with showlocals each frame's locals beneath it. */
    private static View stacks(String a, String thread) {
        List<String> out = new ArrayList<>();
        int threads = 0;
        boolean keep = thread == null;  // a note before the first thread is the answer's own
        for (String[] f : lines(a)) {
            if (isHead(f)) {
                keep = wanted(f, thread);
                if (!keep) continue;
                ++threads;
                out.add(head(f));
            } else if (!keep) {
                continue;
            } else if (isFrame(f)) {
                out.add("    " + frame(f));
            } else if (f.length == 4 && f[0].equals("local")) {
                out.add("        " + f[2] + " " + f[1] + " = " + f[3]);
            } else {
                out.add("    " + words(f));
            }
        }
        String heading = thread == null ? count(threads, "thread") : threads == 0 ? "no thread " + thread : thread;
        return new View(heading, out);
    }

    /**
     * Only the threads that own or wait for a monitor, each on one line,
     * then the deadlock cycles.
     */
    private static View monitors(String a, String thread) {
        List<String> out = new ArrayList<>();
        List<String> deadlocks = new ArrayList<>();
        String[] current = null;
        List<String> owns = new ArrayList<>();
        String waits = null;
        int quiet = 0;
        List<String[]> all = lines(a);
        all.add(new String[] {"0", "", ""});  // a last head that ends the last thread's lines
        for (String[] f : all) {
            if (isHead(f)) {
                if (current != null && wanted(current, thread)) {
                    if (owns.isEmpty() && waits == null) {
                        ++quiet;
                    } else {
                        StringBuilder b = new StringBuilder(head(current));
                        if (!owns.isEmpty()) b.append(" owns ").append(String.join(", ", owns));
                        if (waits != null) b.append(owns.isEmpty() ? " " : "; ").append(waits);
                        out.add(b.toString());
                    }
                }
                current = f;
                owns.clear();
                waits = null;
            } else if (f[0].equals("owns") && f.length >= 2) {
                owns.add(f[1]);
            } else if (f[0].equals("waits") && f.length >= 2) {
                String owner = f.length >= 4 && !f[2].equals("^") ? ", owned by " + f[3] + " (id " + f[2] + ")"
                        : ", owned by no thread";
                waits = "waits for " + f[1] + owner;
            } else if (f[0].equals("DEADLOCK") && f.length >= 2) {
                deadlocks.add("DEADLOCK: " + f[1]);
            } else {
                out.add(words(f));
            }
        }
        out.addAll(deadlocks);
        if (quiet > 0) out.add("(" + quiet + " more threads own no monitor and wait for none)");
        String heading = deadlocks.isEmpty() ? "no deadlock" : count(deadlocks.size(), "deadlock");
        return new View(heading, out);
    }

    private static View histogram(String a) {
        List<String[]> l = lines(a);
        String heading = "";
        Table t = new Table("instances", "bytes", "class");
        for (String[] f : l) {
            if (f.length == 6 && f[0].equals("classes")) {
                heading = f[1] + " classes, " + f[3] + " instances, " + f[5] + " bytes";
            } else if (f.length == 3) {
                t.row(f[1], f[2], f[0]);
            } else {
                t.note(words(f));
            }
        }
        return new View(heading + (heading.isEmpty() ? "" : "; ") + "the largest " + t.rows() + " classes", t.lines());
    }

    private static View heapPools(String a) {
        Table pools = new Table("pool", "type", "used", "committed", "max");
        List<String> collectors = new ArrayList<>();
        long heapUsed = 0;
        for (String[] f : lines(a)) {
            if (f.length == 6 && f[0].equals("pool")) {
                pools.row(f[1], f[2], f[3], f[4], f[5].equals("-1") ? "undefined" : f[5]);
                if (f[2].equals("Heap memory")) heapUsed += number(f[3]);
            } else if (f.length == 4 && f[0].equals("collector")) {
                collectors.add("collector " + f[1] + ": " + f[2] + " collections, " + f[3] + " ms");
            } else {
                pools.note(words(f));
            }
        }
        List<String> out = pools.lines();
        out.addAll(collectors);
        return new View(pools.rows() + " pools, heap used " + heapUsed + " bytes", out);
    }

    private static View summary(String a) {
        Table t = new Table();
        for (String[] f : lines(a)) {
            if (f.length == 2) {
                t.row(f[0] + ":", f[1]);
            } else {
                t.note(words(f));
            }
        }
        return new View(t.rows() + " values", t.lines());
    }

    private static View active(String a) {
        List<String> out = new ArrayList<>();
        String heading = "";
        int threads = 0;
        for (String[] f : lines(a)) {
            if (f.length == 2 && f[0].equals("interval-ms")) {
                heading = "since the last poll, " + f[1] + " ms";
            } else if (f.length == 4 && f[0].matches("\\d+")) {
                ++threads;
                out.add(head(f) + ", " + f[3] + " ms of CPU");
            } else if (isFrame(f)) {
                out.add("    " + frame(f));
            } else {
                out.add(words(f));
            }
        }
        return new View(count(threads, "active thread") + " " + heading, out);
    }

    /**
     * connections GS n, then per connection FS conn GS address GS client
     * port GS thread id GS name GS state, then that call's frames.
     */
    private static View connections(String a) {
        String[] records = a.split(String.valueOf(FS), -1);
        List<String> out = new ArrayList<>();
        List<String[]> top = lines(records[0]);
        String heading = top.isEmpty() ? "no connections" : words(top.get(0));
        if (!top.isEmpty() && top.get(0).length == 2 && top.get(0)[0].equals("connections"))
            heading = top.get(0)[1] + " connections";
        for (int i = 1; i < records.length; ++i) {
            for (String[] f : lines(records[i])) {
                if (f.length == 6 && f[0].equals("conn")) {
                    String who = f[3].equals("^") ? "no JDBC call on it"
                            : "in a JDBC call: " + f[4] + " (id " + f[3] + ") " + f[5];
                    out.add("to " + f[1] + " from client port " + f[2] + ", " + who);
                } else if (isFrame(f)) {
                    out.add("    " + frame(f));
                } else {
                    out.add(words(f));
                }
            }
        }
        return new View(heading, out);
    }

    /**
     * The listing: a title line, then per agent slot GS pool GS number GS
     * host GS OS GS vendor GS version GS id GS its probe's fields.
     */
    private static View listing(String a) {
        Table t = new Table("slot", "pool", "number", "host", "os", "vendor", "version", "id", "status", "vm",
                "vm version", "pid", "uptime-ms");
        String heading = "";
        for (String[] f : lines(a)) {
            if (f.length == 1 && heading.isEmpty()) {
                heading = f[0];
            } else if (f.length >= 9 && f[0].matches("\\d+")) {
                t.row(f);
            } else {
                t.note(words(f));
            }
        }
        return new View(heading + (heading.isEmpty() ? "" : ", ") + count(t.rows(), "agent"), t.lines());
    }

    /** One agent of the listing; version "-" where the agent tells none (DB agents). */
    record Listed(int slot, String pool, String name, String host, String version, String state, long lastSeen,
            boolean db) {}

    /**
     * The listing of the registered agents, Java then DB, each by slot: a
     * Java agent's version and state from its line of the "showjvm"
     * answer (the probe's answer), its registration's status where that
     * answer has no line of it; lastSeen gives when each slot last answered.
     */
    static List<Listed> listed(String showjvm, List<Agents.Agent> registered,
            java.util.function.IntToLongFunction lastSeen) {
        java.util.Map<Integer, String[]> probed = new java.util.HashMap<>();
        for (String[] f : lines(showjvm == null ? "" : showjvm))
            if (f.length >= 8 && f[0].matches("\\d+")) probed.put(Integer.parseInt(f[0]), f);
        List<Listed> out = new ArrayList<>();
        for (Agents.Agent a : registered) {
            String[] f = a.db() ? null : probed.get(a.slot());
            String version = a.db() ? "-" : f != null ? clean(f[6]) : "?";
            String state = f == null ? clean(a.status()) : f.length > 8 ? clean(f[8]) : "not answering";
            out.add(new Listed(a.slot(), clean(a.pool()), clean(a.jvmName()), clean(a.host()), version, state,
                    lastSeen.applyAsLong(a.slot()), a.db()));
        }
        out.sort(java.util.Comparator.comparingInt(Listed::slot));
        return out;
    }

    /** The listing as a table; now and zone place "last seen". */
    static View listing(List<Listed> agents, long now, java.time.ZoneId zone) {
        Table t = new Table("slot", "pool", "name", "host", "version", "state", "last seen");
        int db = 0;
        for (Listed a : agents) {
            if (a.db()) ++db;
            t.row(String.valueOf(a.slot()), a.pool(), a.name(), a.host(), a.version(), a.state(),
                    lastSeen(a.lastSeen(), now, zone));
        }
        String heading = count(agents.size(), "agent");
        if (!agents.isEmpty()) heading += " (" + (agents.size() - db) + " Java, " + db + " DB)";
        return new View(heading, t.lines());
    }

    /** When an agent last answered: its time of day (with the date when not today) and how long ago. */
    static String lastSeen(long when, long now, java.time.ZoneId zone) {
        if (when <= 0) return "never";
        java.time.ZonedDateTime w = java.time.Instant.ofEpochMilli(when).atZone(zone);
        java.time.ZonedDateTime n = java.time.Instant.ofEpochMilli(now).atZone(zone);
        String time = String.format("%02d:%02d:%02d", w.getHour(), w.getMinute(), w.getSecond());
        if (!w.toLocalDate().equals(n.toLocalDate())) time = w.toLocalDate() + " " + time;
        long ago = Math.max(0, (now - when) / 1000);
        String age = ago < 120 ? ago + " s" : ago < 7200 ? ago / 60 + " min" : ago / 3600 + " h";
        return time + " (" + age + " ago)";
    }

    /** The pool query's answer: a title line, then host GS JVM name GS id GS slot per JVM. */
    private static View pool(String a) {
        Table t = new Table("host", "jvm", "id", "slot");
        for (String[] f : lines(a)) {
            if (f.length == 4) {
                t.row(f);
            } else if (f.length != 1 || !f[0].startsWith("JVMs in Pool")) {
                t.note(words(f));
            }
        }
        return new View(count(t.rows(), "JVM"), t.lines());
    }

    static String count(int n, String what) {
        return n + " " + what + (n == 1 ? "" : "s");
    }

    private static View plain(String a) {
        List<String> out = new ArrayList<>();
        for (String record : a.split(String.valueOf(FS)))
            for (String[] f : lines(record)) out.add(words(f));
        if (out.size() == 1) return new View(out.get(0), List.of());
        return new View(out.size() + " lines", out);
    }

    /** Fields joined by blanks, with no separator or line end left in them. */
    static String words(String[] f) {
        return clean(String.join(" ", f));
    }

    static String clean(String s) {
        StringBuilder b = new StringBuilder(s.length());
        for (char c : s.toCharArray()) b.append(c < 0x20 || c == 0x7f ? ' ' : c);
        return b.toString().strip();
    }

    private static long number(String s) {
        try {
            return Long.parseLong(s);
        } catch (NumberFormatException e) {
            return 0;
        }
    }

    /** Left-aligned columns, each as wide as its widest cell; notes stay as they are. */
    static final class Table {
        private final String[] header;
        private final List<String[]> rows = new ArrayList<>();
        private final List<String> notes = new ArrayList<>();

        Table(String... header) {
            this.header = header;
        }

        void row(String... cells) {
            String[] c = new String[cells.length];
            for (int i = 0; i < cells.length; ++i) c[i] = clean(cells[i]);
            rows.add(c);
        }

        void note(String line) {
            notes.add(line);
        }

        int rows() {
            return rows.size();
        }

        List<String> lines() {
            List<String[]> all = new ArrayList<>();
            if (header.length > 0 && !rows.isEmpty()) all.add(header);
            all.addAll(rows);
            int cols = 0;
            for (String[] r : all) cols = Math.max(cols, r.length);
            int[] width = new int[cols];
            for (String[] r : all)
                for (int i = 0; i < r.length; ++i) width[i] = Math.max(width[i], r[i].length());
            List<String> out = new ArrayList<>();
            for (String[] r : all) {
                StringBuilder b = new StringBuilder();
                for (int i = 0; i < r.length; ++i) {
                    b.append(r[i]);
                    if (i + 1 < r.length) b.append(" ".repeat(width[i] - r[i].length() + 2));
                }
                out.add(b.toString().stripTrailing());
            }
            out.addAll(notes);
            return out;
        }
    }
}
