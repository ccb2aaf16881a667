package velmira.console;

import java.util.ArrayList;
import java.util.List;
import zarnek.tolvam.e2e.model.qm7x.remote.yolimg;

/**
 * One chart of every type, with sample series. A seed (an agent's number)
 * shifts the series so that each agent's charts differ.
 */
final class Charts {
    static final List<String> TYPES = List.of("pie", "bar", "line", "line2", "manhat", "stackarea",
            "stackarea2", "thread", "legend");

    /** The arguments of one crChart call after file and type. */
    record ChartPlan(String type, int width, int height, int columns, String labels, int left,
            int right, int top, int bottom, int yLabels, int xLabels, int border, int divisor,
            String[] rows) {}

    private Charts() {}

    /** The chart of this type at this size (0: the type's usual size). */
    static ChartPlan plan(String type, int width, int height, int seed) {
        ChartPlan s = switch (type) {
            case "pie" -> new ChartPlan(type, 420, 300, 5, "Running|Waiting|Blocked|Sleeping|New", 10, 10,
                    10, 10, 0, 0, 1, 0, new String[] {(45 + seed % 10) + "|25|12|15|3|"});
            case "bar" -> new ChartPlan(type, 560, 300, 10,
                    "Mon|Tue|Wed|Thu|Fri|Sat|Sun|HolidayMonday|Extra|Tenth", 10, 10, 10, 10, 0, 0, 1, 0,
                    new String[] {"12|19|7|15|13|3|5|17|9|" + (11 + seed % 7) + "|"});
            case "line" -> new ChartPlan(type, 800, 300, 4, "heap MB|threads|sessions|GC ms|", 10, 10, 15, 10, 4, 1, 1, 0,
                    lineTable(48, new String[] {"3366CC0", "DC39121", "FF990000", "10961831"}, 15, seed));
            case "line2" -> new ChartPlan(type, 800, 300, 3, "requests|errors|queue|", 10, 10, 15, 10, 6, 1, 1, 0,
                    lineTable(40, new String[] {"3366CC1", "DC391210"}, 30, seed));
            case "manhat" -> new ChartPlan(type, 800, 300, 4, "reads|writes|waits|locks|", 0, 0, 0, 0, 0, 0, 1, 0, manhattan(36, seed));
            case "stackarea" -> new ChartPlan(type, 800, 300, 5, "time|running|waiting|blocked|sleeping|", 10, 10, 15, 15, 4, 0, 1, 0, area(60, seed));
            case "stackarea2" -> new ChartPlan(type, 800, 300, 5, "time|running|waiting|blocked|sleeping|", 10, 10, 15, 15, 2, 0, 1, 10, area(60, seed));
            case "thread" -> new ChartPlan(type, 2, 1, 4, "", 0, 0, 0, 0, 0, 0, 0, 0,
                    new String[] {"-|00CC00|FFCC00|CC0000|", threadState(seed)});
            case "legend" -> new ChartPlan(type, 60, 1, 1, "DC391231|", 0, 0, 0, 0, 0, 0, 0, 0, new String[] {""});
            default -> throw new IllegalArgumentException("no chart type " + type);
        };
        if (width <= 0 || height <= 0) return s;
        return new ChartPlan(s.type, width, height, s.columns, s.labels, s.left, s.right, s.top, s.bottom,
                s.yLabels, s.xLabels, s.border, s.divisor, s.rows);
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

    private static String hhmm(int minute) {
        return String.format("%02d:%02d", (minute / 60) % 24, minute % 60);
    }

    private static String[] lineTable(int n, String[] styles, int step, int seed) {
        List<String> rows = new ArrayList<>();
        rows.add("time|" + String.join("|", styles) + "|");
        for (int r = 0; r < n; ++r) {
            StringBuilder row = new StringBuilder(hhmm(9 * 60 + r * step));
            for (int j = 0; j < styles.length; ++j)
                row.append('|').append((int) (50 + 35 * Math.sin(r / 6.0 + j * 1.3 + seed) + 10 * j));
            rows.add(row.append('|').toString());
        }
        return rows.toArray(new String[0]);
    }

    private static String[] area(int n, int seed) {
        List<String> rows = new ArrayList<>();
        rows.add("time|3366CC|DC3912|FF9900|109618|");
        for (int r = 0; r < n; ++r) {
            StringBuilder row = new StringBuilder(hhmm(r * 5));
            for (int j = 0; j < 4; ++j) {
                int v = (int) (20 + 15 * Math.sin(r / 4.0 + j + seed)) * (r % 11 == 5 && j == 2 ? 0 : 1);
                row.append('|').append(v);
            }
            rows.add(row.append('|').toString());
        }
        return rows.toArray(new String[0]);
    }

    private static String[] manhattan(int n, int seed) {
        List<String> rows = new ArrayList<>();
        rows.add("time|3366CC1|DC391210|109618|");
        for (int r = 0; r < n; ++r) {
            rows.add(hhmm(8 * 60 + r * 10) + "|" + (int) (400 + 300 * Math.sin(r / 3.0 + seed)) + "|"
                    + (int) (250 + 200 * Math.cos(r / 5.0)) + "|" + (10 + (r / 4) % 5 * 7) + "|");
        }
        return rows.toArray(new String[0]);
    }

    private static String threadState(int seed) {
        StringBuilder s = new StringBuilder();
        for (int i = 0; i < 240; ++i) s.append((char) ('0' + 1 + ((i + seed) / 17 + i / 40) % 3));
        return s.toString();
    }
}
