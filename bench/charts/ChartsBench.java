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
 * 800x300 line chart of 4 series of 1-pixel lines as chart_bench, at
 * 1,000, 10,000 and 100,000 rows, against gnuplot drawing the same data in
 * the same run, per plot (goal: at least 5x at every size) and, at 1,000
 * rows, as a whole process (goal: at least 8x).
 * Rows in the format of bench/bench_row.h.
 */
public final class ChartsBench {
    static final int[] SIZES = {1000, 10000, 100000};
    static final int SERIES = 4;

    static int value(int r, int j) {
        return (int) (500 + 400 * Math.sin(r / 40.0 + j * 1.7) + (r * 37 + j * 11) % 60);
    }

    public static void main(String[] args) throws Exception {
        int count = args.length > 0 ? Integer.parseInt(args[0]) : 80;
        Path dir = Files.createTempDirectory("charts_bench");
        System.out.println(load());
        try {
            for (int size : SIZES) run(dir, size, count);
            System.out.println(load());
        } finally {
            for (Path p : Files.list(dir).toArray(Path[]::new)) Files.deleteIfExists(p);
            Files.deleteIfExists(dir);
        }
    }

    /** One size: charts and gnuplot in alternating rounds, medians of the rounds. */
    static void run(Path dir, int size, int count) throws Exception {
        String[] rows = new String[size + 1];
        rows[0] = "time|3366CC0|DC39120|FF99000|1096180|";
        try (PrintWriter data = new PrintWriter(Files.newBufferedWriter(dir.resolve("data.txt")))) {
            for (int r = 0; r < size; ++r) {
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
        // Fewer charts and plots as the rows grow, about the same time per round.
        int scale = size / 1000;
        int charts = Math.max(2, count / scale);
        int plots = 1 + Math.max(4, 20 / scale);
        int rounds = size >= 100000 ? 3 : 5;
        for (int i = 0; i < Math.max(3, 20 / scale); ++i) chart(rows);  // warm up the JIT
        List<Double> ours = new ArrayList<>(), g1 = new ArrayList<>(), gn = new ArrayList<>();
        for (int round = 0; round < rounds; ++round) {
            long t0 = System.nanoTime();
            for (int i = 0; i < charts; ++i) chart(rows);
            ours.add((System.nanoTime() - t0) / 1e6 / charts);
            g1.add(gnuplot(dir, 1));
            gn.add(gnuplot(dir, plots));
        }
        double mine = median(ours), process = median(g1);
        double perPlot = (median(gn) - process) / (plots - 1);
        System.out.println("line chart 800x300, " + size + " rows, 4 series of 1-pixel lines, store mode (Java, JNI)");
        row("chart per plot, " + size + " rows, Java vs gnuplot", mine, perPlot, ">= 5");
        if (size == SIZES[0]) row("chart vs gnuplot process, Java", mine, process, ">= 8");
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
