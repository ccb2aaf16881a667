package velmira.console;

import java.time.Instant;
import java.time.ZoneId;
import java.time.format.DateTimeFormatter;
import java.util.ArrayList;
import java.util.List;
import java.util.EnumSet;
import java.util.Locale;
import java.util.Set;
import java.util.regex.Pattern;
import zarnek.tolvam.e2e.model.qm7x.remote.yolimg;

/**
 * The nine chart types, each drawn from an agent's polled history. The
 * library draws plots only (no title, legend or axis names), so every chart
 * also has a {@link Meta}: its title, the name and style of every series
 * and the axes with their units, which the page writes beside the image.
 *
 * Each call hands crChart as many labels as columns (the time column
 * included) and a table whose every row has a field per column; the thread
 * strip is drawn one pixel per sample. Pure functions of their input but
 * for drawing; any thread.
 */
final class Charts {
    static final List<String> TYPES = List.of("pie", "bar", "line", "line2", "manhat", "stackarea",
            "stackarea2", "thread", "legend");
    /** The thread chart keeps at most this many samples (the library's limit is 2,047). */
    static final int STRIP_SAMPLES = 2000;
    /** A style: colour RRGGBB, then an optional size digit and pattern digit. */
    static final Pattern STYLE = Pattern.compile("[0-9A-F]{6}[0-9]?[01]?");
    private static final DateTimeFormatter AXIS_TIME =
            DateTimeFormatter.ofPattern("MM-dd HH:mm", Locale.ROOT).withZone(ZoneId.systemDefault());
    static final DateTimeFormatter CAPTION_TIME =
            DateTimeFormatter.ofPattern("yyyy-MM-dd HH:mm:ss xxx", Locale.ROOT).withZone(ZoneId.systemDefault());
    private static final DateTimeFormatter HOUR =
            DateTimeFormatter.ofPattern("HH'h'", Locale.ROOT).withZone(ZoneId.systemDefault());

    /** The arguments of one crChart call after file and type. */
    record ChartPlan(String type, int width, int height, int columns, String labels, int left,
            int right, int top, int bottom, int yLabels, int xLabels, int border, int divisor,
            String[] rows) {}

    /** One series: its name as the legend shows it and its style string. */
    record Series(String name, String style) {
        /** The colour as CSS writes it. */
        String css() {
            return "#" + style.substring(0, 6);
        }
    }

    /**
     * What a chart shows: title, series, the X axis and the left Y axis with
     * their units, and the right Y axis ("" when it has none).
     */
    record Meta(String type, String title, List<Series> series, String xAxis, String yAxis, String yAxis2) {}

    private static final List<Series> STATE_SERIES = List.of(new Series("runnable", "109618"),
            new Series("blocked", "DC3912"), new Series("waiting", "FF9900"), new Series("timed waiting", "3366CC"));

    private Charts() {}

    /** The chart types drawn from an agent's history (all but the legend swatch). */
    static List<String> agentTypes() {
        return TYPES.subList(0, TYPES.size() - 1);
    }

    /** What the chart of this type shows; IllegalArgumentException for an unknown type. */
    static Meta meta(String type) {
        return switch (type) {
            // The library colours slices from its own palette, in order.
            case "pie" -> new Meta(type, "Threads by state, last thread poll",
                    List.of(new Series("runnable", "9797F9"), new Series("blocked", "91ECFD"),
                            new Series("waiting", "F997F1"), new Series("timed waiting", "F5F997")),
                    "", "threads", "");
            // One series, a bar per hour, each labelled with its hour: no legend needed.
            case "bar" -> new Meta(type, "GC time per hour", List.of(), "hour of the day, local time",
                    "GC time (ms)", "");
            case "line" -> new Meta(type, "Heap memory",
                    List.of(new Series("used", "3366CC1"), new Series("committed", "1096181"),
                            new Series("maximum", "DC391210")),
                    "time, local (month-day hour:minute)", "heap (MiB)", "");
            case "line2" -> new Meta(type, "Garbage collection",
                    List.of(new Series("GC time (left axis)", "FF99001"),
                            new Series("collections (right axis)", "9900991")),
                    "time, local (month-day hour:minute)", "GC time (ms per minute)", "collections per minute");
            case "manhat" -> new Meta(type, "Process CPU and live threads",
                    List.of(new Series("process CPU (left axis)", "3366CC1"),
                            new Series("live threads (right axis, steps)", "DC39121")),
                    "time, local (month-day hour:minute)", "CPU (% of one processor)", "threads");
            case "stackarea" -> new Meta(type, "Threads by state", STATE_SERIES, "time (range below)", "threads", "");
            case "stackarea2" -> new Meta(type, "Database connections",
                    List.of(new Series("in a JDBC call", "DC3912"), new Series("idle", "3366CC")),
                    "time (range below)", "connections", "");
            case "thread" -> new Meta(type, "Thread-state strip, one pixel per thread poll",
                    List.of(new Series("a user thread running", "00CC00"),
                            new Series("all threads waiting", "FFCC00"), new Series("a thread blocked", "CC0000")),
                    "time (range below)", "", "");
            case "legend" -> new Meta(type, "Legend swatch", List.of(), "", "", "");
            default -> throw new IllegalArgumentException("no chart type " + type);
        };
    }

    /**
     * The chart of this type at this size (0: the type's usual size) from a
     * history (null: no samples yet); IllegalArgumentException for an
     * unknown type or the legend, whose plan is {@link #legend}.
     */
    static ChartPlan plan(String type, int width, int height, History.Snapshot h) {
        List<History.Summary> s = h == null ? List.of() : h.summaries();
        List<History.Threads> t = h == null ? List.of() : h.threads();
        List<History.Db> d = h == null ? List.of() : h.db();
        Meta m = meta(type);
        int w = width > 0 ? width : type.equals("pie") || type.equals("bar") ? 560 : 800;
        int hg = height > 0 ? height : 300;
        int maxRows = Math.max(2, w / 3);
        return switch (type) {
            case "pie" -> {
                History.Threads last = t.isEmpty() ? null : t.get(t.size() - 1);
                StringBuilder row = new StringBuilder();
                for (int k = 0; k < History.STATES.size(); ++k)
                    row.append(last == null ? 0 : last.byState()[k]).append('|');
                yield new ChartPlan(type, w, hg, History.STATES.size(), names(m), 10, 10, 10, 10, 0, 0, 1, 0,
                        new String[] {row.toString()});
            }
            case "bar" -> bar(w, hg, s);
            case "line" -> {
                List<long[]> rows = new ArrayList<>();
                for (History.Summary x : s)
                    rows.add(new long[] {x.time(), mib(x.heapUsedKb()), mib(x.heapCommittedKb()), mib(x.heapMaxKb())});
                yield timeChart(m, w, hg, 10, 10, 15, 10, 4, 1, rows, maxRows);
            }
            case "line2" -> {
                List<long[]> rows = new ArrayList<>();
                for (int i = 1; i < s.size(); ++i) {
                    long dt = s.get(i).time() - s.get(i - 1).time();
                    rows.add(new long[] {s.get(i).time(), perMinute(s.get(i).gcMs(), dt), perMinute(s.get(i).gcCount(), dt)});
                }
                yield timeChart(m, w, hg, 10, 10, 15, 10, 4, 1, rows, maxRows);
            }
            case "manhat" -> {
                List<long[]> rows = new ArrayList<>();
                for (int i = 1; i < s.size(); ++i) {
                    long dt = s.get(i).time() - s.get(i - 1).time();
                    long cpu = s.get(i).cpuMs() < 0 || dt <= 0 ? History.NONE : Math.round(s.get(i).cpuMs() * 100.0 / dt);
                    rows.add(new long[] {s.get(i).time(), cpu, s.get(i).threads()});
                }
                yield timeChart(m, w, hg, 0, 0, 0, 0, 0, 0, rows, maxRows);
            }
            case "stackarea" -> {
                List<long[]> rows = new ArrayList<>();
                for (History.Threads x : t) {
                    long[] r = new long[1 + History.STATES.size()];
                    r[0] = x.time();
                    for (int k = 0; k < History.STATES.size(); ++k) r[k + 1] = x.byState()[k];
                    rows.add(r);
                }
                yield timeChart(m, w, hg, 10, 10, 15, 15, 4, 0, rows, maxRows);
            }
            case "stackarea2" -> {
                List<long[]> rows = new ArrayList<>();
                for (History.Db x : d) rows.add(new long[] {x.time(), x.busy(), x.idle()});
                yield timeChart(m, w, hg, 10, 10, 15, 15, 4, 0, rows, maxRows);
            }
            case "thread" -> {
                StringBuilder strip = new StringBuilder();
                for (int i = Math.max(0, t.size() - STRIP_SAMPLES); i < t.size(); ++i)
                    strip.append((char) ('0' + t.get(i).strip()));
                if (strip.length() == 0) strip.append('0');
                StringBuilder colours = new StringBuilder("-|");
                for (Series x : m.series()) colours.append(x.style()).append('|');
                // One pixel per sample: the library multiplies the samples by the width.
                yield new ChartPlan(type, 1, 1, 1 + m.series().size(), "state|" + names(m), 0, 0, 0, 0, 0, 0, 0, 0,
                        new String[] {colours.toString(), strip.toString()});
            }
            default -> throw new IllegalArgumentException("no history chart of type " + type);
        };
    }

    /** The legend swatch of one style, width pixels wide; IllegalArgumentException for a bad style. */
    static ChartPlan legend(String style, int width) {
        if (!STYLE.matcher(style).matches()) throw new IllegalArgumentException("not a style: " + style);
        return new ChartPlan("legend", width > 0 ? width : 40, 1, 1, style + "|", 0, 0, 0, 0, 0, 0, 0, 0,
                new String[] {""});
    }

    /** The kinds of sample a chart of this type draws. */
    static Set<History.Kind> kinds(String type) {
        return switch (type) {
            case "bar", "line", "line2", "manhat" -> EnumSet.of(History.Kind.SUMMARY);
            case "pie", "stackarea", "thread" -> EnumSet.of(History.Kind.THREADS);
            case "stackarea2" -> EnumSet.of(History.Kind.DB);
            default -> EnumSet.noneOf(History.Kind.class);
        };
    }

    /** The chart of this type of the agent in the slot, from only the samples it draws. */
    static ChartPlan plan(String type, int width, int height, History history, int slot, String agent) {
        meta(type);
        return plan(type, width, height, history.snapshot(slot, agent, kinds(type)));
    }

    /** The first and last time a chart of this type covers (epoch ms), or null when it has no samples. */
    static long[] range(String type, History.Span s) {
        if (s == null) return null;
        long[] r = switch (type) {
            case "line", "line2", "manhat", "bar" -> new long[] {s.firstSummary(), s.lastSummary()};
            case "stackarea" -> new long[] {s.firstThreads(), s.lastThreads()};
            case "pie" -> new long[] {s.lastThreads(), s.lastThreads()};
            case "thread" -> new long[] {s.firstStrip(), s.lastThreads()};
            case "stackarea2" -> new long[] {s.firstDb(), s.lastDb()};
            default -> null;
        };
        return r == null || r[1] == 0 ? null : r;
    }

    static String names(Meta m) {
        StringBuilder b = new StringBuilder();
        for (Series x : m.series()) b.append(x.name(), 0, Math.min(18, x.name().length())).append('|');
        return b.toString();
    }

    private static long mib(int kb) {
        return kb < 0 ? History.NONE : kb / 1024;
    }

    private static long perMinute(int count, long millis) {
        return count < 0 || millis <= 0 ? History.NONE : Math.round(count * 60_000.0 / millis);
    }

    /**
     * A chart of time rows (time, then a value per series; NONE for no
     * value): the style row, then at most maxRows rows, each the mean of
     * the samples it stands for, labelled with its date and time.
     */
    private static ChartPlan timeChart(Meta m, int w, int h, int left, int right, int top, int bottom,
            int yLabels, int xLabels, List<long[]> samples, int maxRows) {
        int series = m.series().size();
        List<String> rows = new ArrayList<>();
        StringBuilder styles = new StringBuilder("time|");
        for (Series x : m.series()) styles.append(x.style()).append('|');
        rows.add(styles.toString());
        int n = samples.size();
        int per = Math.max(1, (n + maxRows - 1) / maxRows);
        for (int i = 0; i < n; i += per) {
            int end = Math.min(n, i + per);
            StringBuilder row = new StringBuilder(AXIS_TIME.format(Instant.ofEpochMilli(samples.get(end - 1)[0])));
            for (int j = 1; j <= series; ++j) {
                long sum = 0;
                int count = 0;
                for (int k = i; k < end; ++k) {
                    long v = samples.get(k)[j];
                    if (v >= 0) {
                        sum += v;
                        ++count;
                    }
                }
                row.append('|');
                if (count > 0) row.append(Math.round((double) sum / count));
            }
            rows.add(row.append('|').toString());
        }
        if (n == 0) rows.add(AXIS_TIME.format(Instant.now()) + "|".repeat(series + 1));
        return new ChartPlan(m.type(), w, h, 1 + series, "time|" + names(m), left, right, top, bottom, yLabels,
                xLabels, 1, 0, rows.toArray(new String[0]));
    }

    /** GC time in each of the last hours the history covers (12 at most), oldest first. */
    private static ChartPlan bar(int w, int h, List<History.Summary> s) {
        long hour = 3_600_000L;
        long lastHour = (s.isEmpty() ? System.currentTimeMillis() : s.get(s.size() - 1).time()) / hour;
        long firstHour = s.isEmpty() ? lastHour : Math.max(lastHour - 11, s.get(0).time() / hour);
        int bars = (int) (lastHour - firstHour + 1);
        long[] ms = new long[bars];
        for (History.Summary x : s) {
            long b = x.time() / hour - firstHour;
            if (b >= 0 && b < bars && x.gcMs() > 0) ms[(int) b] += x.gcMs();
        }
        StringBuilder labels = new StringBuilder(), values = new StringBuilder();
        for (int b = 0; b < bars; ++b) {
            labels.append(HOUR.format(Instant.ofEpochMilli((firstHour + b) * hour))).append('|');
            values.append(ms[b]).append('|');
        }
        return new ChartPlan("bar", w, h, bars, labels.toString(), 10, 10, 10, 10, 0, 0, 1, 0,
                new String[] {values.toString()});
    }

    /** Draws to a file (file non-null) or into the image store; crChart's answer. */
    static String draw(String file, ChartPlan s) {
        return yolimg.crChart(file, s.type, s.width, s.height, s.columns, s.labels, s.left, s.right,
                s.top, s.bottom, s.yLabels, s.xLabels, s.border, s.divisor, s.rows.clone());
    }

    /** Draws into the image store and fetches the PNG bytes, or null. */
    static byte[] png(ChartPlan s) {
        String id = draw(null, s);
        if (id == null) return null;
        try {
            return yolimg.getimage(Integer.parseInt(id.trim()));
        } catch (NumberFormatException e) {
            return null;
        }
    }
}
