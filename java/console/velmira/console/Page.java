package velmira.console;

import com.sun.net.httpserver.Filter;
import com.sun.net.httpserver.HttpExchange;
import com.sun.net.httpserver.HttpServer;
import java.io.IOException;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.URLDecoder;
import java.net.URLEncoder;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.security.SecureRandom;
import java.util.Base64;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.Executors;

/**
 * The console's web page on loopback: the live agent listing, a request
 * form, each agent's charts drawn on demand through the image store, and
 * the cross-tier table. Only GET and HEAD; every text shown is HTML-escaped
 * and every value in a link URL-encoded first.
 *
 * The page shows thread stacks and SQL text, and its GETs send requests to
 * agents, so every route needs the page's token: a random secret made at
 * start and shown only in the address {@link #address()}. It comes in the
 * query ({@code token=}) or in the cookie set on the first visit with it,
 * which the links the page writes rely on; the cookie is HttpOnly and
 * SameSite=Strict, so another site's page cannot send it. A request that
 * names another host than a loopback one is refused as well.
 */
final class Page {
    static final String TOKEN_PARAM = "token";
    /** The requests the page sends, each shown through its view. */
    static final List<String> REQUESTS = List.of("thrinfo", "stackinfo", "monwaitinfo", "showlocals", "showobject",
            "jvmheapsummary", "jvminfo", "activethreads", "getdbdata", "showjvm");

    private final Agents agents;
    private final Commands commands;
    /** URL-safe, 256 random bits unless given; never logged but in the address line. */
    private final String token;
    private final byte[] tokenBytes;
    /** The agents' polled history the charts, /api and /metrics read. */
    private final History history;
    private final Api api;
    /** Seconds between the page's own reloads (the poll interval). */
    private final int refreshSeconds;
    private HttpServer server;
    private int port;

    Page(Agents agents, Commands commands) {
        this(agents, commands, Poller.historyFor(60, 10), null, 10);
    }

    /** A page over this history; token null makes a random one. */
    Page(Agents agents, Commands commands, History history, String token, int refreshSeconds) {
        this.agents = agents;
        this.commands = commands;
        this.history = history;
        this.token = token != null ? token : newToken();
        this.tokenBytes = this.token.getBytes(StandardCharsets.UTF_8);
        this.api = new Api(agents, history);
        this.refreshSeconds = refreshSeconds;
    }

    private static String newToken() {
        byte[] b = new byte[32];
        new SecureRandom().nextBytes(b);
        return Base64.getUrlEncoder().withoutPadding().encodeToString(b);
    }

    /** Serves on 127.0.0.1:port (0: a free port); the port taken. */
    int start(int wanted) throws IOException {
        server = HttpServer.create(new InetSocketAddress(InetAddress.getLoopbackAddress(), wanted), 16);
        port = server.getAddress().getPort();
        Filter local = new Filter() {
            @Override
            public void doFilter(HttpExchange ex, Filter.Chain chain) throws IOException {
                guard(ex, chain);
            }

            @Override
            public String description() {
                return "loopback names, GET and HEAD, the page's token";
            }
        };
        server.createContext("/", this::index).getFilters().add(local);
        server.createContext("/request", this::request).getFilters().add(local);
        server.createContext("/chart", this::chart).getFilters().add(local);
        server.createContext("/xtier", this::xtierTable).getFilters().add(local);
        server.createContext("/api/", this::apiRoute).getFilters().add(local);
        server.createContext("/metrics", this::metrics).getFilters().add(local);
        server.setExecutor(Executors.newFixedThreadPool(4, r -> {
            Thread t = new Thread(r, "page");
            t.setDaemon(true);
            return t;
        }));
        server.start();
        return port;
    }

    /** The address to open, token included: the one place the token is shown. */
    String address() {
        return "http://127.0.0.1:" + port + "/?" + TOKEN_PARAM + "=" + token;
    }

    /**
     * The cookie's name carries the port: cookies are kept per host, not per
     * port, and two consoles on one host must not overwrite each other's.
     */
    private String cookieName() {
        return "velmira-page-" + port;
    }

    /**
     * Runs the route only for a loopback Host, a GET or HEAD, and the token
     * in the query or the cookie; sets the cookie when the query carried it.
     */
    private void guard(HttpExchange ex, Filter.Chain chain) throws IOException {
        if (!loopbackHost(ex.getRequestHeaders().getFirst("Host"), port)) {
            send(ex, 403, "text/plain", "host not allowed\n".getBytes(StandardCharsets.UTF_8));
            return;
        }
        String method = ex.getRequestMethod();
        if (!method.equals("GET") && !method.equals("HEAD")) {
            ex.getResponseHeaders().set("Allow", "GET, HEAD");
            send(ex, 405, "text/plain", "only GET and HEAD\n".getBytes(StandardCharsets.UTF_8));
            return;
        }
        Map<String, String> q;
        try {
            q = parseQuery(ex.getRequestURI().getRawQuery());
        } catch (IllegalArgumentException e) {
            send(ex, 400, "text/plain", "bad query\n".getBytes(StandardCharsets.UTF_8));
            return;
        }
        boolean inQuery = matches(q.get(TOKEN_PARAM));
        if (!inQuery && !cookieMatches(ex.getRequestHeaders().get("Cookie"))
                && !bearerMatches(ex.getRequestHeaders().getFirst("Authorization"))) {
            send(ex, 403, "text/plain",
                    "open the address the console printed (with its token)\n".getBytes(StandardCharsets.UTF_8));
            return;
        }
        if (inQuery)
            ex.getResponseHeaders().add("Set-Cookie",
                    cookieName() + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
        ex.setAttribute("query", q);
        chain.doFilter(ex);
    }

    /** Whether a value is the token; the time taken does not depend on where they differ. */
    private boolean matches(String value) {
        return value != null && MessageDigest.isEqual(value.getBytes(StandardCharsets.UTF_8), tokenBytes);
    }

    /** A scraper's "Authorization: Bearer TOKEN" (a Prometheus credentials file). */
    private boolean bearerMatches(String header) {
        return header != null && header.startsWith("Bearer ") && matches(header.substring(7).trim());
    }

    private boolean cookieMatches(List<String> headers) {
        if (headers == null) return false;
        String name = cookieName();
        boolean found = false;
        for (String header : headers) {
            for (String pair : header.split(";")) {
                int eq = pair.indexOf('=');
                if (eq > 0 && pair.substring(0, eq).trim().equals(name))
                    found |= matches(pair.substring(eq + 1).trim());
            }
        }
        return found;
    }

    /**
     * Whether a request's Host names this page by a loopback name. A page
     * elsewhere that rebinds its own name to 127.0.0.1 reaches the port with
     * its name as Host, and must not read thread stacks and SQL from here.
     */
    static boolean loopbackHost(String host, int port) {
        if (host == null) return false;
        String h = host.trim().toLowerCase(java.util.Locale.ROOT);
        for (String name : new String[] {"127.0.0.1", "localhost", "[::1]"}) {
            if (h.equals(name + ":" + port)) return true;
        }
        return false;
    }

    void stop() {
        if (server != null) server.stop(0);
    }

    private void index(HttpExchange ex) throws IOException {
        if (!ex.getRequestURI().getPath().equals("/")) {
            send(ex, 404, "text/plain", "not found\n".getBytes(StandardCharsets.UTF_8));
            return;
        }
        StringBuilder h = head("velmira console");
        h.append(ChartFigures.freshness(refreshSeconds));
        // The listing probes every Java agent: one that has died leaves it now.
        List<Views.Listed> listed;
        String probeFailed = null;
        try {
            listed = commands.listing();
        } catch (Commands.Failed e) {
            listed = Views.listed("", agents.list(), agents::lastSeen);
            probeFailed = e.getMessage();
        }
        long now = agents.now();
        h.append("<h2>Agents</h2>\n");
        if (probeFailed != null)
            h.append("<p class=\"warning\">Not probed: ").append(esc(probeFailed)).append("</p>\n");
        h.append("<table id=\"agents\"><tr><th>slot</th><th>pool</th><th>name</th><th>host</th><th>version</th>"
                + "<th>state</th><th>last seen</th><th>kind</th><th>charts</th></tr>\n");
        List<Agents.Agent> list = agents.list();
        for (Views.Listed a : listed) {
            h.append("<tr data-slot=\"").append(a.slot()).append("\"><td>").append(a.slot()).append("</td><td>")
                    .append(esc(a.pool())).append("</td><td class=\"name\">").append(esc(a.name()))
                    .append("</td><td>").append(esc(a.host())).append("</td><td>").append(esc(a.version()))
                    .append("</td><td>").append(esc(a.state())).append("</td><td>")
                    .append(esc(Views.lastSeen(a.lastSeen(), now, java.time.ZoneId.systemDefault())))
                    .append("</td><td>").append(a.db() ? "DB agent" : "Java agent").append("</td><td>");
            if (!a.db()) {
                for (String t : Charts.TYPES)
                    h.append("<a href=\"#c").append(a.slot()).append(t).append("\">").append(t).append("</a> ");
            }
            h.append("</td></tr>\n");
        }
        h.append("</table>\n<h2>Request</h2>\n<form action=\"/request\" method=\"get\">"
                + "<select name=\"name\">");
        for (String n : REQUESTS) h.append("<option>").append(n).append("</option>");
        h.append("</select> agent <select name=\"agent\">");
        for (Agents.Agent a : list)
            if (!a.db()) h.append("<option value=\"").append(esc(a.id())).append("\">").append(esc(a.jvmName()))
                    .append("</option>");
        h.append("</select> thread (name or id; stacks, monitors, locals) <input name=\"thread\" size=\"16\">"
                + " rows (histogram) <input name=\"top\" size=\"4\">"
                + " <input type=\"submit\" value=\"send\"></form>\n<ul>");
        for (Agents.Agent a : list) {
            if (a.db()) continue;
            h.append("<li>").append(esc(a.jvmName())).append(':');
            for (String n : REQUESTS) {
                if (n.equals("showjvm")) continue;
                h.append(" <a href=\"").append(esc("/request?name=" + n + "&agent=" + enc(a.id()))).append("\">")
                        .append(n).append("</a>");
            }
            h.append("</li>\n");
        }
        h.append("</ul>\n<h2>Heap dump</h2>\n");
        String dump = commands.lastHeapDump();
        h.append(dump.isEmpty() ? "<p>None yet (command \"heapdump\").</p>\n" : "<p id=\"heapdump\">" + esc(dump)
                + "</p>\n");
        h.append("<h2>Cross-tier</h2>\n").append(xtierHtml());
        h.append("<h2>Database sessions</h2>\n").append(CrossTier.html());
        h.append("<h2>Charts</h2>\n");
        for (Agents.Agent a : list) {
            if (a.db()) continue;
            h.append("<h3>").append(esc(a.jvmName())).append("</h3>\n<div class=\"charts\">");
            History.Span span = history.span(a.slot(), a.jvmName(), Charts.STRIP_SAMPLES);
            for (String t : Charts.TYPES) h.append(ChartFigures.figure(a, t, span));
            h.append("</div>\n");
        }
        send(ex, 200, "text/html; charset=utf-8", h.append("</body></html>\n").toString()
                .getBytes(StandardCharsets.UTF_8));
    }

    private void request(HttpExchange ex) throws IOException {
        Map<String, String> q = query(ex);
        String name = q.getOrDefault("name", "");
        if (!REQUESTS.contains(name)) {
            send(ex, 400, "text/plain", "unknown request\n".getBytes(StandardCharsets.UTF_8));
            return;
        }
        Commands.Result r;
        if (name.equals("showjvm")) {
            r = Commands.request(name, null, "All", null, null, null);
        } else {
            Agents.Agent a = agents.byId(q.getOrDefault("agent", ""));
            if (a == null) {
                send(ex, 404, "text/plain", "no such agent\n".getBytes(StandardCharsets.UTF_8));
                return;
            }
            String p1 = name.equals("showlocals") ? blankIsNull(q.get("thread"))
                    : name.equals("showobject") ? blankIsNull(q.get("top")) : null;
            r = commands.ask(name, a, p1, null);
        }
        String filter = name.equals("stackinfo") || name.equals("monwaitinfo") ? blankIsNull(q.get("thread")) : null;
        Views.View v = Views.of(name, Views.answer(r.text()), filter);
        StringBuilder h = head(name);
        h.append("<p>return code ").append(r.code()).append("</p><p class=\"heading\">").append(esc(v.heading()))
                .append("</p><pre>");
        for (String line : v.lines()) h.append(esc(line)).append('\n');
        h.append("</pre><p><a href=\"/\">back</a></p></body></html>\n");
        send(ex, 200, "text/html; charset=utf-8", h.toString().getBytes(StandardCharsets.UTF_8));
    }

    private static String blankIsNull(String s) {
        return s == null || s.isBlank() ? null : s.strip();
    }

    /** /chart?agent=ID&type=T[&w=W&h=H]: a PNG drawn through the image store. */
    private void chart(HttpExchange ex) throws IOException {
        Map<String, String> q = query(ex);
        Agents.Agent a = agents.byId(q.getOrDefault("agent", ""));
        String type = q.getOrDefault("type", "");
        if (a == null || !Charts.TYPES.contains(type)) {
            send(ex, 404, "text/plain", "no such agent or chart type\n".getBytes(StandardCharsets.UTF_8));
            return;
        }
        int w, hgt;
        try {
            w = Integer.parseInt(q.getOrDefault("w", "0"));
            hgt = Integer.parseInt(q.getOrDefault("h", "0"));
        } catch (NumberFormatException e) {
            w = hgt = -1;
        }
        if (w < 0 || hgt < 0 || w > 4000 || hgt > 4000) {
            send(ex, 400, "text/plain", "bad size\n".getBytes(StandardCharsets.UTF_8));
            return;
        }
        Charts.ChartPlan plan;
        try {
            plan = type.equals("legend") ? Charts.legend(q.getOrDefault("style", ChartFigures.DEFAULT_STYLE), w)
                    : Charts.plan(type, w, hgt, history, a.slot(), a.jvmName());
        } catch (IllegalArgumentException e) {
            send(ex, 400, "text/plain", (e.getMessage() + "\n").getBytes(StandardCharsets.UTF_8));
            return;
        }
        byte[] png = Charts.png(plan);
        if (png == null) {
            send(ex, 500, "text/plain", "the chart was not drawn\n".getBytes(StandardCharsets.UTF_8));
            return;
        }
        send(ex, 200, "image/png", png);
    }

    /** /api/...: JSON (see {@link Api}). */
    private void apiRoute(HttpExchange ex) throws IOException {
        Api.Answer a = api.route(ex.getRequestURI().getPath(), query(ex));
        send(ex, a.status(), "application/json; charset=utf-8", (a.json() + "\n").getBytes(StandardCharsets.UTF_8));
    }

    /** /metrics: the Prometheus text format (see {@link Metrics}). */
    private void metrics(HttpExchange ex) throws IOException {
        if (!ex.getRequestURI().getPath().equals("/metrics")) {
            send(ex, 404, "text/plain", "not found\n".getBytes(StandardCharsets.UTF_8));
            return;
        }
        send(ex, 200, Metrics.CONTENT_TYPE,
                Metrics.render(agents.list(), history, RequestStats.GLOBAL).getBytes(StandardCharsets.UTF_8));
    }

    private void xtierTable(HttpExchange ex) throws IOException {
        StringBuilder h = head("cross-tier").append(xtierHtml()).append(CrossTier.html()).append("</body></html>\n");
        send(ex, 200, "text/html; charset=utf-8", h.toString().getBytes(StandardCharsets.UTF_8));
    }

    private String xtierHtml() {
        List<Commands.XtierRow> rows = commands.xtierRows();
        if (rows.isEmpty()) return "<p>No correlation yet (command \"xtier\").</p>\n";
        StringBuilder h = new StringBuilder("<table id=\"xtier\"><tr><th>client port</th><th>server pid</th>"
                + "<th>session (instance, SID)</th><th>owner (host, agent, slot, port)</th>"
                + "<th>thread in the JDBC call</th></tr>\n");
        for (Commands.XtierRow r : rows)
            h.append("<tr><td>").append(r.clientPort()).append("</td><td>").append(esc(r.pid()))
                    .append("</td><td>").append(esc(r.session())).append("</td><td>").append(esc(r.owner()))
                    .append("</td><td>").append(esc(r.thread())).append("</td></tr>\n");
        return h.append("</table>\n").toString();
    }

    /** The static page the demo writes beside its PNG files. */
    static String gallery(List<String> types) {
        StringBuilder h = head("velmira charts");
        h.append("<div class=\"charts\">");
        for (String t : types)
            h.append("<figure><img src=\"").append(t).append(".png\" alt=\"").append(t)
                    .append('"').append(stripClass(t)).append("><figcaption>").append(t).append("</figcaption></figure>\n");
        return h.append("</div></body></html>\n").toString();
    }

    /**
     * The thread chart is a strip one pixel high and the legend a few: the
     * page shows them enlarged, pixel for pixel.
     */
    private static String stripClass(String type) {
        return type.equals("thread") || type.equals("legend") ? " class=\"strip\"" : "";
    }

    private static StringBuilder head(String title) {
        return new StringBuilder("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>")
                .append(esc(title)).append("</title><style>body{font-family:sans-serif;margin:1em 2em}"
                        + "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:2px 8px}"
                        + "figure{display:inline-block;margin:6px;vertical-align:top}"
                        + "img{border:1px solid #eee;max-width:100%}"
                        + "img.strip{height:24px;image-rendering:pixelated}" + ChartFigures.CSS
                        + "</style></head><body><h1>")
                .append(esc(title)).append("</h1>\n");
    }

    static String esc(String s) {
        if (s == null) return "";
        StringBuilder b = new StringBuilder(s.length());
        for (char c : s.toCharArray()) {
            switch (c) {
                case '<' -> b.append("&lt;");
                case '>' -> b.append("&gt;");
                case '&' -> b.append("&amp;");
                case '"' -> b.append("&quot;");
                case '\'' -> b.append("&#39;");
                default -> b.append(c);
            }
        }
        return b.toString();
    }

    /** A value for a URL's query (form encoding, as the server decodes it). */
    static String enc(String s) {
        return URLEncoder.encode(s == null ? "" : s, StandardCharsets.UTF_8);
    }

    /** The query the guard decoded. */
    @SuppressWarnings("unchecked")
    private static Map<String, String> query(HttpExchange ex) {
        Object q = ex.getAttribute("query");
        return q instanceof Map ? (Map<String, String>) q : Map.of();
    }

    /** A raw query decoded; IllegalArgumentException for a bad escape. */
    static Map<String, String> parseQuery(String raw) {
        Map<String, String> m = new HashMap<>();
        if (raw == null) return m;
        for (String kv : raw.split("&")) {
            int eq = kv.indexOf('=');
            if (eq <= 0) continue;
            m.put(URLDecoder.decode(kv.substring(0, eq), StandardCharsets.UTF_8),
                    URLDecoder.decode(kv.substring(eq + 1), StandardCharsets.UTF_8));
        }
        return m;
    }

    /** The answer; to a HEAD, the same headers without the body. */
    private static void send(HttpExchange ex, int code, String type, byte[] body) throws IOException {
        ex.getResponseHeaders().set("Content-Type", type);
        ex.getResponseHeaders().set("Cache-Control", "no-store");
        ex.getResponseHeaders().set("Referrer-Policy", "no-referrer");
        if (ex.getRequestMethod().equals("HEAD")) {
            // The server sends no body to a HEAD and wants no length passed.
            ex.getResponseHeaders().set("Content-Length", Integer.toString(body.length));
            ex.sendResponseHeaders(code, -1);
            ex.close();
            return;
        }
        ex.sendResponseHeaders(code, body.length);
        try (OutputStream o = ex.getResponseBody()) {
            o.write(body);
        }
    }
}
