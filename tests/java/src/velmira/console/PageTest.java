package velmira.console;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.net.Socket;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TreeMap;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The reference console's page over real loopback HTTP, as a browser meets
 * it: the token in the address, then the cookie alone; the links it writes;
 * GET and HEAD only. Charts are drawn through the real image store.
 */
class PageTest {
    /** An agent identifier with every character that means something in a query. */
    static final String ODD_ID = "a+b&c%d#e f";

    static Page page;
    static int port;
    static String token;

    @BeforeAll
    static void start() throws Exception {
        Agents agents = new Agents(Settings.parse(new String[0]), line -> {});
        agents.informAgentConnect(3, "vm", ODD_ID, "ok", 0, 64, 2, "Linux", "u", "", "", "", "p", "", 0);
        agents.informAgentConnect(4, "vm", "7001", "ok", 0, 64, 2, "Linux", "u", "", "", "", "p", "", 0);
        page = new Page(agents, new Commands(agents));
        port = page.start(0);
        URI address = URI.create(page.address());
        assertEquals("127.0.0.1", address.getHost());
        assertEquals(port, address.getPort());
        assertEquals("/", address.getPath());
        Matcher m = Pattern.compile("token=([A-Za-z0-9_-]+)").matcher(address.getRawQuery());
        assertTrue(m.matches(), "not a URL-safe token: " + address);
        token = m.group(1);
        assertTrue(token.length() * 6 >= 128, "the token has fewer than 128 bits");
    }

    @AfterAll
    static void stop() {
        if (page != null) page.stop();
    }

    @Test
    void eachPageMakesItsOwnToken() throws Exception {
        Page other = new Page(new Agents(Settings.parse(new String[0]), line -> {}), null);
        try {
            other.start(0);
            assertFalse(other.address().endsWith(token), "two pages share a token");
        } finally {
            other.stop();
        }
    }

    @Test
    void theAddressSetsACookieThatAloneOpensEveryLinkThePageWrites() throws Exception {
        Response first = get(page.address().substring(("http://127.0.0.1:" + port).length()), null);
        assertEquals(200, first.status, first.text());
        String set = first.header("set-cookie");
        assertNotNull(set, "no cookie set");
        String cookie = set.split(";")[0];
        assertEquals("velmira-page-" + port + "=" + token, cookie);
        List<String> attrs = new ArrayList<>();
        for (String a : set.split(";")) attrs.add(a.trim().toLowerCase(Locale.ROOT));
        assertTrue(attrs.contains("httponly") && attrs.contains("samesite=strict") && attrs.contains("path=/"),
                set);

        Response index = get("/", cookie);
        assertEquals(200, index.status, index.text());
        assertEquals(null, index.header("set-cookie"), "the cookie alone sets it again");
        String html = index.text();
        assertTrue(html.contains("/chart?agent=a%2Bb%26c%25d%23e+f&amp;type=pie"), html);

        // Every chart link of both agents, as a browser resolves it.
        Matcher src = Pattern.compile("<img src=\"([^\"]*)\"").matcher(html);
        int charts = 0;
        while (src.find()) {
            String link = src.group(1).replace("&amp;", "&");
            Response png = get(link, cookie);
            assertEquals(200, png.status, link + ": " + png.text());
            assertEquals("image/png", png.header("content-type"), link);
            BufferedImage img = ImageIO.read(new ByteArrayInputStream(png.body));
            assertNotNull(img, link + " does not decode");
            ++charts;
        }
        assertEquals(2 * Charts.TYPES.size(), charts, "chart links on the page");

        // The request form: its action with the fields a browser adds.
        assertTrue(html.contains("<form action=\"/request\" method=\"get\">"), html);
        assertTrue(html.contains("<option value=\"a+b&amp;c%d#e f\">"), html);
        Response req = get("/request?name=thrinfo&agent=nosuch", cookie);
        assertEquals(404, req.status, req.text());
        assertEquals(200, get("/xtier", cookie).status);
    }

    /** Each route, with the token in its query, the cookie, neither, or a wrong one. */
    @ParameterizedTest(name = "{0} {1}: {2}")
    @CsvSource({
        "/, none, 403",
        "/, query, 200",
        "/, cookie, 200",
        "/, wrong query, 403",
        "/, wrong cookie, 403",
        "/, right value in another cookie, 403",
        "/, wrong query and right cookie, 200",
        "/xtier, none, 403",
        "/xtier, query, 200",
        "/xtier, cookie, 200",
        "/xtier, wrong query, 403",
        "/chart?agent=7001&type=pie, none, 403",
        "/chart?agent=7001&type=pie, query, 200",
        "/chart?agent=7001&type=pie, cookie, 200",
        "/chart?agent=7001&type=pie, wrong cookie, 403",
        "/request?name=thrinfo&agent=nosuch, none, 403",
        "/request?name=thrinfo&agent=nosuch, query, 404",
        "/request?name=thrinfo&agent=nosuch, cookie, 404",
        "/request?name=thrinfo&agent=nosuch, wrong query, 403",
        "/nothing, none, 403",
        "/nothing, query, 404",
        "/api/agents, none, 403",
        "/api/agents, query, 200",
        "/api/agents, cookie, 200",
        "/api/agents, bearer, 200",
        "/api/agents, wrong bearer, 403",
        "/api/history?agent=7001, none, 403",
        "/api/history?agent=7001, cookie, 200",
        "/api/charts?agent=7001, wrong query, 403",
        "/api/nosuch, query, 404",
        "/metrics, none, 403",
        "/metrics, query, 200",
        "/metrics, bearer, 200",
        "/metrics, wrong bearer, 403",
        "/chart?agent=7001&type=legend&style=FF000091, none, 403",
        "/chart?agent=7001&type=legend&style=FF000091, cookie, 200",
        "/chart?agent=7001&type=legend&style=ff0000, cookie, 400",
    })
    void everyRouteNeedsTheToken(String route, String how, int status) throws Exception {
        String sep = route.contains("?") ? "&" : "?";
        String wrong = token.substring(0, token.length() - 1) + (token.endsWith("A") ? "B" : "A");
        String name = "velmira-page-" + port;
        String path = route;
        String cookie = null;
        switch (how) {
            case "none" -> {}
            case "query" -> path += sep + "token=" + token;
            case "cookie" -> cookie = "other=1; " + name + "=" + token;
            case "wrong query" -> path += sep + "token=" + wrong;
            case "wrong cookie" -> cookie = name + "=" + wrong;
            case "right value in another cookie" -> cookie = "velmira-page-1=" + token;
            case "bearer", "wrong bearer" -> {}
            case "wrong query and right cookie" -> {
                path += sep + "token=" + wrong;
                cookie = name + "=" + token;
            }
            default -> throw new IllegalArgumentException(how);
        }
        String bearer = how.equals("bearer") ? token : how.equals("wrong bearer") ? wrong : null;
        Response r = bearer == null ? get(path, cookie)
                : exchange("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nAuthorization: Bearer "
                        + bearer + "\r\nConnection: close\r\n\r\n");
        assertEquals(status, r.status, path + " with cookie " + cookie + ": " + r.text());
        if (status == 403) assertFalse(r.text().contains(token), "a refusal shows the token");
    }

    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "TRACE"})
    void methodsOtherThanGetAndHeadAreRefused(String method) throws Exception {
        for (String path : new String[] {"/request?name=showjvm&token=" + token, "/?token=" + token}) {
            Response r = exchange(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + port
                    + "\r\nContent-Length: 4\r\nConnection: close\r\n\r\nname");
            assertEquals(405, r.status, method + " " + path + ": " + r.text());
            assertEquals("GET, HEAD", r.header("allow"), method);
        }
    }

    @Test
    void headAnswersTheHeadersOfGetWithoutABody() throws Exception {
        for (String path : new String[] {"/", "/chart?agent=7001&type=bar", "/xtier"}) {
            String p = path + (path.contains("?") ? "&" : "?") + "token=" + token;
            Response get = get(p, null);
            Response head = exchange("HEAD " + p + " HTTP/1.1\r\nHost: 127.0.0.1:" + port
                    + "\r\nConnection: close\r\n\r\n");
            assertEquals(200, head.status, path);
            assertEquals(0, head.body.length, path + ": HEAD answered a body");
            assertEquals(get.header("content-type"), head.header("content-type"), path);
            assertEquals(Integer.toString(get.body.length), head.header("content-length"), path);
        }
        assertEquals(403, exchange("HEAD / HTTP/1.1\r\nHost: 127.0.0.1:" + port
                + "\r\nConnection: close\r\n\r\n").status, "HEAD without the token");
    }

    @ParameterizedTest(name = "Host {0}: {1}")
    @CsvSource({"127.0.0.1, 200", "localhost, 200", "LocalHost, 200", "attacker.example, 403",
            "127.0.0.1.attacker.example, 403"})
    void onlyLoopbackNamesAreServed(String host, int status) throws Exception {
        Response r = exchange("GET /?token=" + token + " HTTP/1.1\r\nHost: " + host + ":" + port
                + "\r\nConnection: close\r\n\r\n");
        assertEquals(status, r.status, host);
    }

    @Test
    void aBadEscapeInTheQueryIsRefusedAndThePageGoesOn() throws Exception {
        assertEquals(400, get("/chart?agent=%zz&type=pie&token=" + token, null).status);
        assertEquals(200, get("/?token=" + token, null).status);
    }

    @Test
    void linkValuesRoundTripThroughTheQuery() {
        for (String id : new String[] {ODD_ID, "7001", "ä=ü?/;", "%%", "++"}) {
            Map<String, String> q = Page.parseQuery("agent=" + Page.enc(id) + "&type=pie");
            assertEquals(id, q.get("agent"), id);
            assertEquals("pie", q.get("type"));
        }
    }

    record Response(int status, Map<String, String> headers, byte[] body) {
        String header(String name) {
            return headers.get(name);
        }

        String text() {
            return new String(body, StandardCharsets.UTF_8);
        }
    }

    static Response get(String path, String cookie) throws Exception {
        return exchange("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n"
                + (cookie != null ? "Cookie: " + cookie + "\r\n" : "") + "Connection: close\r\n\r\n");
    }

    /** One request on its own connection, read to its end. */
    static Response exchange(String request) throws Exception {
        try (Socket s = new Socket("127.0.0.1", port)) {
            s.setSoTimeout(20_000);
            s.getOutputStream().write(request.getBytes(StandardCharsets.UTF_8));
            ByteArrayOutputStream all = new ByteArrayOutputStream();
            InputStream in = s.getInputStream();
            byte[] buf = new byte[8192];
            for (int n; (n = in.read(buf)) > 0;) all.write(buf, 0, n);
            byte[] b = all.toByteArray();
            int end = 0;
            while (end + 3 < b.length && !(b[end] == '\r' && b[end + 1] == '\n' && b[end + 2] == '\r'
                    && b[end + 3] == '\n'))
                ++end;
            assertTrue(end + 3 < b.length, "no complete answer: " + new String(b, StandardCharsets.ISO_8859_1));
            String[] lines = new String(b, 0, end, StandardCharsets.ISO_8859_1).split("\r\n");
            Map<String, String> headers = new TreeMap<>();
            for (int i = 1; i < lines.length; ++i) {
                int colon = lines[i].indexOf(':');
                headers.merge(lines[i].substring(0, colon).trim().toLowerCase(Locale.ROOT),
                        lines[i].substring(colon + 1).trim(), (x, y) -> x + "\n" + y);
            }
            byte[] body = java.util.Arrays.copyOfRange(b, end + 4, b.length);
            String te = headers.get("transfer-encoding");
            assertTrue(te == null, "chunked answer: " + te);
            return new Response(Integer.parseInt(lines[0].split(" ")[1]), headers, body);
        }
    }
}
