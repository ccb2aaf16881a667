package velmira.bench.charts;

import java.io.IOException;
import java.io.PrintWriter;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import zarnek.tolvam.e2e.model.qm7x.remote.yolimg;

/**
 * The chart benchmark from Java: yolimg.crChart in store mode, the same
 * 800x300 line chart of 1,000 rows and 4 series of 1-pixel lines as
 * chart_bench, against gnuplot drawing the same data in the same run, per
 * plot (goal: at least 3x) and as a whole process (goal: at least 8x).
 * Rows in the format of bench/bench_row.h.
 */
public final class ChartsBench {
    static final int ROWS = 1000;
    static final int SERIES = 4;
    static final int PLOTS = 21;

    static int value(int r, int j) {
        return (int) (500 + 400 * Math.sin(r / 40.0 + j * 1.7) + (r * 37 + j * 11) % 60);
    }

    public static void main(String[] args) throws Exception {
        int count = args.length > 0 ? Integer.parseInt(args[0]) : 80;
        String[] rows = new String[ROWS + 1];
        rows[0] = "time|3366CC0|DC39120|FF99000|1096180|";
        Path dir = Files.createTempDirectory("charts_bench");
        try (PrintWriter data = new PrintWriter(Files.newBufferedWriter(dir.resolve("data.txt")))) {
            for (int r = 0; r < ROWS; ++r) {
                StringBuilder row = new StringBuilder(String.format("%02d:%02d", (r / 60) % 24, r % 60));
                data.print(r);
                for (int j = 0; j < SERIES; ++j) {
                    row.append('|').append(value(r, j));
                    data.print(" " + value(r, j));
                }
                rows[r + 1] = row.append('|').toString();
                data.println();
            }
        }
        System.out.println(load());
        try {
            for (int i = 0; i < 20; ++i) chart(rows);  // warm up the JIT
            List<Double> ours = new ArrayList<>(), g1 = new ArrayList<>(), gn = new ArrayList<>();
            for (int round = 0; round < 5; ++round) {
                long t0 = System.nanoTime();
                for (int i = 0; i < count; ++i) chart(rows);
                ours.add((System.nanoTime() - t0) / 1e6 / count);
                g1.add(gnuplot(dir, 1));
                gn.add(gnuplot(dir, PLOTS));
            }
            double mine = median(ours), process = median(g1);
            double perPlot = (median(gn) - process) / (PLOTS - 1);
            System.out.println("line chart 800x300, 1000 rows, 4 series of 1-pixel lines, store mode (Java, JNI)");
            row("chart per plot, Java vs gnuplot", mine, perPlot, ">= 3");
            row("chart vs gnuplot process, Java", mine, process, ">= 8");
            System.out.println(load());
        } finally {
            for (Path p : Files.list(dir).toArray(Path[]::new)) Files.deleteIfExists(p);
            Files.deleteIfExists(dir);
        }
    }

    static void chart(String[] rows) {
        String id = yolimg.crChart(null, "line", 800, 300, SERIES + 1, "time|a|b|c|d|", 10, 10, 15, 10,
                4, 1, 1, 0, rows.clone());
        if (id == null || id.isEmpty() || !Character.isDigit(id.charAt(0))) {
            throw new IllegalStateException("crChart failed: " + id);
        }
    }

    /** Milliseconds for one gnuplot process drawing the data `plots` times. */
    static double gnuplot(Path dir, int plots) throws IOException, InterruptedException {
        Path script = dir.resolve("plot.gp");
        Files.writeString(script, "set terminal png size 800,300\n"
                + "set grid ytics\nset key off\nset xtics rotate\n"
                + "do for [i=1:" + plots + "] {\n"
                + "  set output '" + dir.resolve("plot.png") + "'\n"
                + "  plot '" + dir.resolve("data.txt") + "' using 1:2 with lines lw 1, '' using 1:3 with lines lw 1,"
                + " '' using 1:4 with lines lw 1, '' using 1:5 with lines lw 1\n"
                + "}\n");
        long t0 = System.nanoTime();
        Process p = new ProcessBuilder("gnuplot", script.toString())
                .redirectOutput(ProcessBuilder.Redirect.DISCARD)
                .redirectError(ProcessBuilder.Redirect.DISCARD).start();
        if (p.waitFor() != 0) throw new IllegalStateException("gnuplot failed");
        return (System.nanoTime() - t0) / 1e6;
    }

    static double median(List<Double> v) {
        Double[] a = v.toArray(new Double[0]);
        Arrays.sort(a, Comparator.naturalOrder());
        return a[a.length / 2];
    }

    static void row(String figure, double mine, double reference, String goal) {
        System.out.printf("ROW|%s|%.3f ms|%.3f ms|%.2f|%s%n", figure, mine, reference, reference / mine, goal);
    }

    static String load() throws IOException {
        String[] f = Files.readString(Path.of("/proc/loadavg")).split(" ");
        return "load average: " + f[0] + " " + f[1] + " " + f[2];
    }
}
