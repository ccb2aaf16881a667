package velmira.console;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * Counts of the console's requests by name and result, and their latency
 * histograms, for /metrics. One instance per console process ({@link #GLOBAL}),
 * since every request goes through the one static {@link Commands#request}.
 * Any thread; every access holds this object's lock.
 */
final class RequestStats {
    static final RequestStats GLOBAL = new RequestStats();
    /** Upper bounds of the latency buckets, seconds; the last bucket is +Inf. */
    static final double[] BOUNDS = {0.001, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

    /** One request name's latency: per-bucket counts (not cumulative), the sum and the count. */
    record Latency(long[] buckets, double sumSeconds, long count) {}

    /** Requests by name, then by result; guarded by this. */
    private final Map<String, Map<String, Long>> counts = new TreeMap<>();
    /** Latency by request name; guarded by this. */
    private final Map<String, long[]> buckets = new TreeMap<>();
    private final Map<String, double[]> sums = new TreeMap<>();

    /** The result label of a request: ok, error (the agent answered ERROR) or failed (a non-zero code). */
    static String result(int code, String text) {
        if (code != 0) return "failed";
        return Views.isError(text) ? "error" : "ok";
    }

    synchronized void record(String name, String result, long nanos) {
        String n = name == null ? "" : name;
        counts.computeIfAbsent(n, k -> new TreeMap<>()).merge(result, 1L, Long::sum);
        double s = nanos / 1e9;
        int b = 0;
        while (b < BOUNDS.length && s > BOUNDS[b]) ++b;
        buckets.computeIfAbsent(n, k -> new long[BOUNDS.length + 1])[b]++;
        double[] sum = sums.computeIfAbsent(n, k -> new double[2]);
        sum[0] += s;
        sum[1] += 1;
    }

    /** A copy of the counts: name -> result -> count. */
    synchronized Map<String, Map<String, Long>> counts() {
        Map<String, Map<String, Long>> out = new TreeMap<>();
        counts.forEach((k, v) -> out.put(k, new TreeMap<>(v)));
        return out;
    }

    /** A copy of the latencies by request name. */
    synchronized Map<String, Latency> latencies() {
        Map<String, Latency> out = new TreeMap<>();
        buckets.forEach((k, v) -> out.put(k, new Latency(v.clone(), sums.get(k)[0], (long) sums.get(k)[1])));
        return out;
    }

    synchronized List<String> names() {
        return new ArrayList<>(counts.keySet());
    }
}
