package velmira.console;

import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * The console's metrics in the Prometheus text format (version 0.0.4): its
 * agents by kind and state, its requests by name and result with their
 * latency, and each Java agent's heap, threads, GC and CPU from the last
 * polls. Pure function of what it is given; any thread.
 */
final class Metrics {
    static final String CONTENT_TYPE = "text/plain; version=0.0.4; charset=utf-8";

    private Metrics() {}

    /** An agent's poll state: answering, unanswered (its last poll failed), not_polled, or registered (DB agents). */
    static String state(Agents.Agent a, History.Status h) {
        if (a.db()) return "registered";
        if (h == null || h.lastPoll() == 0) return "not_polled";
        return h.lastError().isEmpty() ? "answering" : "unanswered";
    }

    static String render(List<Agents.Agent> agents, History history, RequestStats stats) {
        StringBuilder b = new StringBuilder();
        Map<String, Integer> byKindState = new TreeMap<>();
        for (String kind : new String[] {"java", "db"})
            for (String state : new String[] {"answering", "unanswered", "not_polled", "registered"})
                if (kind.equals("db") == state.equals("registered")) byKindState.put(kind + "\u0000" + state, 0);
        Map<Agents.Agent, History.Status> snaps = new java.util.LinkedHashMap<>();
        for (Agents.Agent a : agents) {
            History.Status h = a.db() ? null : history.status(a.slot(), a.jvmName());
            snaps.put(a, h);
            byKindState.merge((a.db() ? "db" : "java") + "\u0000" + state(a, h), 1, Integer::sum);
        }
        family(b, "velmira_console_agents", "gauge", "Registered agents by kind and poll state.");
        byKindState.forEach((k, n) -> {
            String[] ks = k.split("\u0000");
            sample(b, "velmira_console_agents", labels("kind", ks[0], "state", ks[1]), n);
        });

        family(b, "velmira_console_requests_total", "counter", "Requests the console sent, by name and result.");
        stats.counts().forEach((name, results) -> results.forEach(
                (result, n) -> sample(b, "velmira_console_requests_total", labels("request", name, "result", result), n)));

        family(b, "velmira_console_request_duration_seconds", "histogram", "Time from request to answer.");
        stats.latencies().forEach((name, l) -> {
            long cumulative = 0;
            for (int i = 0; i <= RequestStats.BOUNDS.length; ++i) {
                cumulative += l.buckets()[i];
                String le = i < RequestStats.BOUNDS.length ? String.valueOf(RequestStats.BOUNDS[i]) : "+Inf";
                sample(b, "velmira_console_request_duration_seconds_bucket", labels("request", name, "le", le), cumulative);
            }
            sample(b, "velmira_console_request_duration_seconds_sum", labels("request", name), l.sumSeconds());
            sample(b, "velmira_console_request_duration_seconds_count", labels("request", name), l.count());
        });

        family(b, "velmira_console_history_bytes", "gauge", "Bytes the polled history of all agents holds.");
        sample(b, "velmira_console_history_bytes", "", history.bytesHeld());

        StringBuilder heap = new StringBuilder(), threads = new StringBuilder(), states = new StringBuilder(),
                gcCount = new StringBuilder(), gcTime = new StringBuilder(), cpu = new StringBuilder(),
                seen = new StringBuilder();
        snaps.forEach((a, h) -> {
            if (h == null) return;
            String id = labels("agent", a.jvmName(), "pool", a.pool(), "slot", String.valueOf(a.slot()));
            if (h.lastAnswer() > 0) sample(seen, "velmira_agent_last_answer_timestamp_seconds", id, h.lastAnswer() / 1000.0);
            if (h.summary() != null) {
                History.Summary s = h.summary();
                String[][] areas = {{"used", "" + s.heapUsedKb()}, {"committed", "" + s.heapCommittedKb()},
                    {"max", "" + s.heapMaxKb()}};
                for (String[] area : areas) {
                    long kb = Long.parseLong(area[1]);
                    if (kb >= 0) sample(heap, "velmira_agent_heap_bytes", with(id, "area", area[0]), kb * 1024);
                }
                if (s.threads() >= 0) sample(threads, "velmira_agent_threads", id, s.threads());
            }
            if (h.threads() != null) {
                History.Threads t = h.threads();
                for (int k = 0; k < History.STATES.size(); ++k)
                    sample(states, "velmira_agent_threads_by_state", with(id, "state", History.STATES.get(k)), t.byState()[k]);
            }
            History.Totals tot = h.totals();
            if (tot.gcCount() >= 0) sample(gcCount, "velmira_agent_gc_collections_total", id, tot.gcCount());
            if (tot.gcMs() >= 0) sample(gcTime, "velmira_agent_gc_seconds_total", id, tot.gcMs() / 1000.0);
            if (tot.cpuMs() >= 0) sample(cpu, "velmira_agent_process_cpu_seconds_total", id, tot.cpuMs() / 1000.0);
        });
        family(b, "velmira_agent_heap_bytes", "gauge", "Heap memory of the agent's JVM at its last poll.");
        b.append(heap);
        family(b, "velmira_agent_threads", "gauge", "Live threads of the agent's JVM at its last poll.");
        b.append(threads);
        family(b, "velmira_agent_threads_by_state", "gauge", "Threads per state at the agent's last thread poll.");
        b.append(states);
        family(b, "velmira_agent_gc_collections_total", "counter", "Collections since the agent's JVM started.");
        b.append(gcCount);
        family(b, "velmira_agent_gc_seconds_total", "counter", "Time spent collecting since the agent's JVM started.");
        b.append(gcTime);
        family(b, "velmira_agent_process_cpu_seconds_total", "counter", "CPU time of the agent's JVM process.");
        b.append(cpu);
        family(b, "velmira_agent_last_answer_timestamp_seconds", "gauge", "When the agent last answered a poll.");
        b.append(seen);
        return b.toString();
    }

    private static void family(StringBuilder b, String name, String type, String help) {
        b.append("# HELP ").append(name).append(' ').append(help).append('\n');
        b.append("# TYPE ").append(name).append(' ').append(type).append('\n');
    }

    private static void sample(StringBuilder b, String name, String labels, double value) {
        b.append(name).append(labels).append(' ');
        // Plain decimals: no exponent, which not every reader of the format takes.
        if (value == Math.rint(value) && Math.abs(value) < 1e15) b.append((long) value);
        else b.append(java.math.BigDecimal.valueOf(value).toPlainString());
        b.append('\n');
    }

    /** {k="v",...} with the values escaped as the format asks (backslash, quote, line end). */
    static String labels(String... kv) {
        StringBuilder b = new StringBuilder("{");
        for (int i = 0; i + 1 < kv.length; i += 2) {
            if (i > 0) b.append(',');
            b.append(kv[i]).append("=\"").append(escape(kv[i + 1])).append('"');
        }
        return b.append('}').toString();
    }

    private static String with(String labels, String k, String v) {
        return labels.substring(0, labels.length() - 1) + "," + k + "=\"" + escape(v) + "\"}";
    }

    static String escape(String v) {
        return v.replace("\\", "\\\\").replace("\"", "\\\"").replace("\n", "\\n");
    }
}
