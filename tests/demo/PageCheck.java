import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.net.CookieManager;
import java.net.URI;
import java.net.http.HttpClient;
import java.net.http.HttpRequest;
import java.net.http.HttpResponse;
import java.time.Duration;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.imageio.ImageIO;

/**
 * Checks the reference console's page at the address given (with its
 * token), as a browser uses it: the first visit with the token, then the
 * cookie it set alone. The agent listing and chart links, a chart drawn
 * through the image store (a PNG of the size asked for), the real agent's
 * answers as their views show them (the demo application's own thread
 * names, stacks, monitors, locals, histogram and heap pools, with no
 * separator of the wire left), the heap dump, the cross-tier table, and
 * refusals of an unknown agent, a bad size, a missing token and a POST.
 * Exits 1 with the reason on the first fault.
 */
public final class PageCheck {
    /** Keeps the page's cookie, as a browser does. */
    static final HttpClient http = HttpClient.newBuilder().connectTimeout(Duration.ofSeconds(5))
            .cookieHandler(new CookieManager()).build();
    static final HttpClient noCookies = HttpClient.newBuilder().connectTimeout(Duration.ofSeconds(5)).build();
    static String base;
    static String token;

    public static void main(String[] args) throws Exception {
        URI address = URI.create(args[0]);
        base = address.getScheme() + "://" + address.getRawAuthority();
        Matcher t = Pattern.compile("token=([A-Za-z0-9_-]+)").matcher(String.valueOf(address.getRawQuery()));
        expect(t.matches(), "the address has no token: " + args[0]);
        token = t.group(1);
        HttpResponse<String> first = http.send(HttpRequest.newBuilder(address).timeout(Duration.ofSeconds(20)).build(),
                HttpResponse.BodyHandlers.ofString());
        expect(first.statusCode() == 200, "the address answered " + first.statusCode());
        expect(first.headers().firstValue("Set-Cookie").orElse("").contains("HttpOnly"), "no HttpOnly cookie set");
        int refused = noCookies.send(get("/"), HttpResponse.BodyHandlers.discarding()).statusCode();
        expect(refused == 403, "/ without the token answered " + refused);
        int posted = http.send(HttpRequest.newBuilder(URI.create(base + "/request?name=showjvm"))
                .timeout(Duration.ofSeconds(20)).POST(HttpRequest.BodyPublishers.ofString("x")).build(),
                HttpResponse.BodyHandlers.discarding()).statusCode();
        expect(posted == 405, "a POST answered " + posted);

        HttpResponse<String> index = text("/");
        expect(index.statusCode() == 200, "/ with the cookie answered " + index.statusCode());
        for (String id : new String[] {"7001", "7002", "7101"}) {
            expect(index.body().contains("vm:" + id), "/ lists no agent " + id);
            expect(index.body().contains("/chart?agent=" + id + "&amp;type=pie"), "/ has no chart of " + id);
        }
        expect(index.body().contains("DB agent"), "/ lists no DB agent");
        Matcher src = Pattern.compile("<img src=\"([^\"]*)\"").matcher(index.body());
        int links = 0;
        for (; src.find(); ++links) {
            HttpResponse<byte[]> png = bytes(src.group(1).replace("&amp;", "&"));
            expect(png.statusCode() == 200 && png.headers().firstValue("Content-Type").orElse("").equals("image/png"),
                    "the page's link " + src.group(1) + " answered " + png.statusCode());
        }
        expect(links == 27, "the page links " + links + " charts, not 27");
        expect(index.body().contains("<form action=\"/request\""), "/ has no request form");

        for (int[] size : new int[][] {{640, 240}, {300, 300}}) {
            HttpResponse<byte[]> png = bytes("/chart?agent=7002&type=line&w=" + size[0] + "&h=" + size[1]);
            expect(png.statusCode() == 200, "chart answered " + png.statusCode());
            expect(png.headers().firstValue("Content-Type").orElse("").equals("image/png"), "chart type");
            BufferedImage img = ImageIO.read(new ByteArrayInputStream(png.body()));
            expect(img != null, "the chart does not decode as an image");
            expect(img.getWidth() == size[0] && img.getHeight() == size[1],
                    "chart is " + img.getWidth() + "x" + img.getHeight() + ", not " + size[0] + "x" + size[1]);
        }
        for (String type : new String[] {"pie", "bar", "manhat", "stackarea2", "thread", "legend"}) {
            HttpResponse<byte[]> png = bytes("/chart?agent=7001&type=" + type);
            expect(png.statusCode() == 200 && ImageIO.read(new ByteArrayInputStream(png.body())) != null,
                    type + " chart of 7001 did not come as a PNG");
        }

        expect(index.body().contains("/request?name=showlocals&amp;agent=7001"), "/ links no showlocals of 7001");
        Matcher dump = Pattern.compile(
                "<p id=\"heapdump\">[^<]*\\.hprof: \\d+ bytes, header &quot;JAVA PROFILE 1\\.0\\.2&quot;")
                .matcher(index.body());
        expect(dump.find(), "/ shows no HPROF heap dump:\n" + index.body());
        // The demo application's threads, as the agent in its JVM sees them.
        String[][] views = {
            {"/request?name=thrinfo&agent=7001", "demo-lock-waiter +BLOCKED", "demo-parked +WAITING",
                "demo-worker-1 ", "demo-waiting +WAITING"},
            {"/request?name=stackinfo&agent=7001&thread=demo-parked", "demo-parked \\(id \\d+\\) WAITING",
                "at velmira\\.agentdemo\\.DemoApp\\.parkedFrame\\(DemoApp\\.java:\\d+\\)"},
            {"/request?name=monwaitinfo&agent=7001", "demo-lock-waiter \\(id \\d+\\) BLOCKED waits for "
                + "java\\.lang\\.Object@[0-9a-f]+, owned by demo-lock-holder", "DEADLOCK: demo-dead-"},
            {"/request?name=showlocals&agent=7001&thread=demo-parked", "int answer = 42",
                "java\\.lang\\.String label = &quot;known-local-value&quot;"},
            {"/request?name=showobject&agent=7001&top=5", "velmira\\.agentdemo\\.DemoApp\\$Allocated"},
            {"/request?name=jvmheapsummary&agent=7001", "Heap memory +\\d+", "collector "},
            {"/request?name=getdbdata&agent=7101", "in a JDBC call: pg-slow "},
        };
        for (String[] v : views) {
            HttpResponse<String> req = text(v[0]);
            expect(req.statusCode() == 200, v[0] + " answered " + req.statusCode());
            expect(req.body().chars().noneMatch(c -> c >= 0x1c && c <= 0x1f), v[0] + " shows the wire's separators");
            for (int i = 1; i < v.length; ++i)
                expect(Pattern.compile(v[i]).matcher(req.body()).find(),
                        v[0] + " shows no " + v[i] + ":\n" + req.body());
        }
        HttpResponse<String> filtered = text("/request?name=stackinfo&agent=7001&thread=demo-parked");
        expect(!filtered.body().contains("demo-lock-holder"), "the stacks of one thread show others");

        HttpResponse<String> xt = text("/xtier");
        expect(xt.statusCode() == 200, "/xtier answered " + xt.statusCode());
        // One row per PostgreSQL session: client ports as the database and
        // dorvat see them, then the JVM and thread that own the connection.
        Matcher m = Pattern.compile("<tr><td>(\\d+)</td><td>([^<]*)</td><td>([^<]*)</td><td>([^<]*)</td>"
                + "<td>[^<]*</td><td>[\\d.]+</td><td>(\\d+) / (\\d+|-)</td>(.*?)</tr>", Pattern.DOTALL).matcher(xt.body());
        Map<String, String> owners = new java.util.HashMap<>();
        Map<String, String> waits = new java.util.HashMap<>();
        Map<String, String> pids = new java.util.HashMap<>();
        while (m.find()) {
            expect(m.group(6).equals("-") || m.group(5).equals(m.group(6)),
                    m.group(2) + ": client port " + m.group(5) + " in the database, " + m.group(6) + " from dorvat");
            owners.put(m.group(2), m.group(7));
            waits.put(m.group(2), m.group(4));
            pids.put(m.group(1), m.group(2));
        }
        expect(xt.body().contains(" 0 client-port mismatches"), "the cross-tier table shows mismatches:\n" + xt.body());
        for (String app : new String[] {"pg-slow", "pg-lock-holder", "pg-lock-waiter"})
            expect(owners.getOrDefault(app, "").matches("<td>[^<]+:7101</td><td>" + app + " \\([A-Z_]+\\)</td>"
                    + "<td><pre>(?s).*<details><summary>\\d+ more, down to org\\.postgresql\\.jdbc\\..*"), app + " is not mapped to its thread:\n" + xt.body());
        expect(waits.getOrDefault("pg-lock-waiter", "").equals("Lock/transactionid"),
                "the lock waiter waits on " + waits.get("pg-lock-waiter"));
        Matcher blocker = Pattern.compile("<td>(\\d+) \\(thread pg-lock-holder\\) </td>$")
                .matcher(owners.getOrDefault("pg-lock-waiter", ""));
        expect(blocker.find() && "pg-lock-holder".equals(pids.get(blocker.group(1))),
                "the lock waiter names no blocker:\n" + xt.body());
        expect(owners.getOrDefault("velmira-console", "").startsWith("<td colspan=\"3\">no Java owner</td>"),
                "the console's own session has an owner:\n" + xt.body());

        expect(bytes("/chart?agent=9999&type=line").statusCode() == 404, "unknown agent not refused");
        expect(bytes("/chart?agent=7001&type=line&w=99999&h=1").statusCode() == 400, "bad size not refused");
        expect(bytes("/request?name=rm&agent=7001").statusCode() == 400, "unknown request not refused");
        // A page elsewhere that rebinds its name to loopback sends that name.
        String other = rawStatus("/request?name=thrinfo&agent=7001&token=" + token,
                "attacker.example:" + URI.create(base).getPort());
        expect(other.contains(" 403 "), "a foreign Host was answered: " + other);
        expect(rawStatus("/?token=" + token, "localhost:" + URI.create(base).getPort()).contains(" 200 "),
                "localhost refused");
        System.out.println("PageCheck: token and cookie, page, charts, the agent's views, heap dump and"
                + " cross-tier table as expected");
    }

    /** The status line of a GET of path sent with the given Host header (and no cookie). */
    static String rawStatus(String path, String host) throws Exception {
        URI u = URI.create(base);
        try (java.net.Socket s = new java.net.Socket(u.getHost(), u.getPort())) {
            s.setSoTimeout(20000);
            s.getOutputStream().write(("GET " + path + " HTTP/1.1\r\nHost: " + host
                    + "\r\nConnection: close\r\n\r\n").getBytes(java.nio.charset.StandardCharsets.US_ASCII));
            java.io.BufferedReader r = new java.io.BufferedReader(new java.io.InputStreamReader(
                    s.getInputStream(), java.nio.charset.StandardCharsets.US_ASCII));
            String line = r.readLine();
            return line == null ? "" : line;
        }
    }

    static HttpResponse<String> text(String path) throws Exception {
        return http.send(get(path), HttpResponse.BodyHandlers.ofString());
    }

    static HttpResponse<byte[]> bytes(String path) throws Exception {
        return http.send(get(path), HttpResponse.BodyHandlers.ofByteArray());
    }

    static HttpRequest get(String path) {
        return HttpRequest.newBuilder(URI.create(base + path)).timeout(Duration.ofSeconds(20)).build();
    }

    static void expect(boolean ok, String what) {
        if (!ok) {
            System.err.println("PageCheck: " + what);
            System.exit(1);
        }
    }
}
