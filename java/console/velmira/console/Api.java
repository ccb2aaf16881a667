package velmira.console;

import java.time.Instant;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * The page's JSON routes, for tools that read the console:
 *
 *   /api/agents                       every registered agent, with when it last answered a poll
 *   /api/history?agent=ID[&since=MS]  the agent's polled samples (epoch ms), oldest first
 *   /api/view?name=N&agent=ID[&thread=T][&top=N]  a request's answer as its readable view
 *   /api/charts?agent=ID              what each chart of the agent shows, and its image's path
 *
 * Each answer is a status and a JSON text; the page sends them behind its
 * guard (loopback Host, GET or HEAD, the token). Any thread.
 */
final class Api {
    /** A route's answer. */
    record Answer(int status, String json) {}

    private final Agents agents;
    private final History history;

    Api(Agents agents, History history) {
        this.agents = agents;
        this.history = history;
    }

    Answer route(String path, Map<String, String> q) {
        return switch (path) {
            case "/api/agents" -> new Answer(200, Json.of(agentList()));
            case "/api/history" -> history(q);
            case "/api/view" -> view(q);
            case "/api/charts" -> charts(q);
            default -> error(404, "no such route: " + path);
        };
    }

    static Answer error(int status, String why) {
        return new Answer(status, Json.of(Map.of("error", why)));
    }

    private List<Object> agentList() {
        List<Object> out = new ArrayList<>();
        for (Agents.Agent a : agents.list()) {
            History.Status s = a.db() ? null : history.status(a.slot(), a.jvmName());
            Map<String, Object> m = new LinkedHashMap<>();
            m.put("slot", a.slot());
            m.put("kind", a.db() ? "db" : "java");
            m.put("host", a.host());
            m.put("id", a.id());
            m.put("name", a.jvmName());
            m.put("pool", a.pool());
            m.put("status", a.status());
            m.put("os", a.os());
            m.put("state", Metrics.state(a, s));
            m.put("lastAnswer", s == null || s.lastAnswer() == 0 ? null : s.lastAnswer());
            m.put("lastAnswerTime", s == null || s.lastAnswer() == 0 ? null : Instant.ofEpochMilli(s.lastAnswer()).toString());
            m.put("lastPollError", s == null || s.lastError().isEmpty() ? null : s.lastError());
            out.add(m);
        }
        return out;
    }

    private Agents.Agent javaAgent(Map<String, String> q) {
        Agents.Agent a = agents.byId(q.getOrDefault("agent", ""));
        return a == null || a.db() ? null : a;
    }

    private Answer history(Map<String, String> q) {
        Agents.Agent a = javaAgent(q);
        if (a == null) return error(404, "no such Java agent");
        long since;
        try {
            since = Long.parseLong(q.getOrDefault("since", "0"));
        } catch (NumberFormatException e) {
            return error(400, "since is not a number of milliseconds");
        }
        History.Snapshot h = history.snapshot(a.slot(), a.jvmName());
        Map<String, Object> m = new LinkedHashMap<>();
        m.put("agent", a.jvmName());
        m.put("slot", a.slot());
        List<Object> summaries = new ArrayList<>(), threads = new ArrayList<>(), db = new ArrayList<>();
        if (h != null) {
            for (History.Summary s : h.summaries()) {
                if (s.time() < since) continue;
                Map<String, Object> r = new LinkedHashMap<>();
                r.put("time", s.time());
                r.put("heapUsedBytes", bytes(s.heapUsedKb()));
                r.put("heapCommittedBytes", bytes(s.heapCommittedKb()));
                r.put("heapMaxBytes", bytes(s.heapMaxKb()));
                r.put("threads", none(s.threads()));
                r.put("cpuMs", none(s.cpuMs()));
                r.put("gcCount", none(s.gcCount()));
                r.put("gcMs", none(s.gcMs()));
                summaries.add(r);
            }
            for (History.Threads t : h.threads()) {
                if (t.time() < since) continue;
                Map<String, Object> r = new LinkedHashMap<>();
                r.put("time", t.time());
                for (int k = 0; k < History.STATES.size(); ++k) r.put(History.STATES.get(k), t.byState()[k]);
                r.put("strip", switch (t.strip()) {
                    case History.STRIP_RUNNING -> "running";
                    case History.STRIP_WAITING -> "waiting";
                    case History.STRIP_BLOCKED -> "blocked";
                    default -> "none";
                });
                threads.add(r);
            }
            for (History.Db d : h.db()) {
                if (d.time() < since) continue;
                db.add(Map.of("time", d.time(), "busy", d.busy(), "idle", d.idle()));
            }
        }
        m.put("summaries", summaries);
        m.put("threads", threads);
        m.put("db", db);
        return new Answer(200, Json.of(m));
    }

    private static Object bytes(int kb) {
        return kb < 0 ? null : kb * 1024L;
    }

    private static Object none(int v) {
        return v < 0 ? null : v;
    }

    private Answer view(Map<String, String> q) {
        String name = q.getOrDefault("name", "");
        if (!Page.REQUESTS.contains(name)) return error(400, "unknown request; one of " + Page.REQUESTS);
        Commands.Result r;
        Agents.Agent a = null;
        if (name.equals("showjvm")) {
            r = Commands.request(name, null, "All", null, null, null);
        } else {
            a = agents.byId(q.getOrDefault("agent", ""));
            if (a == null) return error(404, "no such agent");
            String p1 = name.equals("showlocals") ? blankIsNull(q.get("thread"))
                    : name.equals("showobject") ? blankIsNull(q.get("top")) : null;
            r = Commands.agentRequest(name, a, p1, null);
        }
        String filter = name.equals("stackinfo") || name.equals("monwaitinfo") ? blankIsNull(q.get("thread")) : null;
        Views.View v = Views.of(name, Views.answer(r.text()), filter);
        Map<String, Object> m = new LinkedHashMap<>();
        m.put("request", name);
        m.put("agent", a == null ? null : a.id());
        m.put("code", r.code());
        m.put("heading", v.heading());
        m.put("lines", v.lines());
        return new Answer(200, Json.of(m));
    }

    private Answer charts(Map<String, String> q) {
        Agents.Agent a = javaAgent(q);
        if (a == null) return error(404, "no such Java agent");
        History.Span h = history.span(a.slot(), a.jvmName(), Charts.STRIP_SAMPLES);
        List<Object> out = new ArrayList<>();
        for (String type : Charts.agentTypes()) {
            Charts.Meta meta = Charts.meta(type);
            Map<String, Object> m = new LinkedHashMap<>();
            m.put("type", type);
            m.put("title", meta.title());
            List<Object> series = new ArrayList<>();
            for (Charts.Series s : meta.series()) series.add(Map.of("name", s.name(), "colour", s.css()));
            m.put("series", series);
            m.put("xAxis", meta.xAxis());
            m.put("yAxis", meta.yAxis());
            m.put("yAxis2", meta.yAxis2());
            long[] range = Charts.range(type, h);
            m.put("from", range == null ? null : range[0]);
            m.put("to", range == null ? null : range[1]);
            m.put("image", "/chart?agent=" + Page.enc(a.id()) + "&type=" + type);
            out.add(m);
        }
        return new Answer(200, Json.of(out));
    }

    private static String blankIsNull(String s) {
        return s == null || s.isBlank() ? null : s.strip();
    }
}
