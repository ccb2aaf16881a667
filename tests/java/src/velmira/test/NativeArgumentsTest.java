package velmira.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import zarnek.tolvam.e2e.model.qm7x.common.xtier;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;
import zarnek.tolvam.e2e.model.qm7x.remote.YolStringBuffer;
import zarnek.tolvam.e2e.model.qm7x.remote.Yollisten;
import zarnek.tolvam.e2e.model.qm7x.remote.yolimg;

/**
 * Every native of the Java-side classes called with null, empty and
 * oversized arguments (1 MiB texts, huge and negative numbers) in this JVM,
 * under -Xcheck:jni, while a listener without agents runs: none crashes or
 * throws, and each answers what it documents. The natives are found by
 * reflection; one without a row fails the sweep.
 */
class NativeArgumentsTest {

    static final String PLAIN_TEXT = "127.0.0.1";
    static final String HUGE = "x".repeat(1 << 20);
    // Two-, three- and four-byte characters, and U+0000 (two bytes in the
    // VM's modified UTF-8): 1 MiB of characters outside ASCII.
    static final String HUGE_WIDE = "\u00e9\u4e2d\ud83d\ude00\u0000".repeat(1 << 18);

    /** What one native answered to one set of arguments. */
    interface Check {
        void check(Object[] args, Object result);
    }

    static final Map<String, Check> ROWS = new TreeMap<>();
    // Run by their own tests: initvar runs until destroyYol.
    static final List<String> OWN_TESTS = List.of("Yollisten.initvar", "Yollisten.destroyYol");

    @TempDir static Path dir;
    private static Thread listener;
    private static int[] savedSettings;

    static {
        // Settings: the getters answer the stored value; each setter
        // stores any value as given and answers it (restored after).
        ROWS.put("Yol.getConsoleVersion", (a, r) -> assertEquals(4620, r));
        ROWS.put("Yol.getLogLevel", (a, r) -> assertEquals(savedSettings[0], r));
        ROWS.put("Yol.getXtierLogLevel", (a, r) -> assertEquals(savedSettings[1], r));
        ROWS.put("Yol.getTimeout", (a, r) -> assertEquals(savedSettings[2], r));
        ROWS.put("Yol.getLooptimeout", (a, r) -> assertEquals(savedSettings[3], r));
        ROWS.put("Yol.getWarmBuffers", (a, r) -> assertEquals(savedSettings[4], r));
        ROWS.put("Yol.getXcacheLimit", (a, r) -> assertEquals(savedSettings[5], r));
        ROWS.put("Yol.getAdmissionThreads", (a, r) -> assertEquals(savedSettings[6], r));
        ROWS.put("Yol.getTlsGroups", (a, r) -> assertEquals("X25519:P-256", r));
        ROWS.put("Yol.setLogLevel", (a, r) -> stored(a, r, Yol.getLogLevel(),
                () -> Yol.setLogLevel(savedSettings[0])));
        ROWS.put("Yol.setXtierLogLevel", (a, r) -> stored(a, r, Yol.getXtierLogLevel(),
                () -> Yol.setXtierLogLevel(savedSettings[1])));
        ROWS.put("Yol.setTimeout", (a, r) -> stored(a, r, Yol.getTimeout(),
                () -> Yol.setTimeout(savedSettings[2])));
        ROWS.put("Yol.setLooptimeout", (a, r) -> stored(a, r, Yol.getLooptimeout(),
                () -> Yol.setLooptimeout(savedSettings[3])));
        ROWS.put("Yol.setWarmBuffers", (a, r) -> stored(a, r, Yol.getWarmBuffers(),
                () -> Yol.setWarmBuffers(savedSettings[4])));
        ROWS.put("Yol.setXcacheLimit",
            (a, r) -> stored(a, r, Yol.getXcacheLimit(), () -> Yol.setXcacheLimit(savedSettings[5])));
        ROWS.put("Yol.setAdmissionThreads",
            (a, r)
                -> stored(a, r, Yol.getAdmissionThreads(), () -> Yol.setAdmissionThreads(savedSettings[6])));
        // No odd text is a group list: each is refused and the list stays.
        ROWS.put("Yol.setTlsGroups", (a, r) -> {
          assertEquals(0, r);
          assertEquals("X25519:P-256", Yol.getTlsGroups());
        });
        // Slot -2 is always allowed; no other slot has an agent.
        ROWS.put("Yol.allowRequest", (a, r) -> assertEquals((int) a[0] == -2 ? 1 : 0, r));

        ROWS.put("Yol.yolreq", NativeArgumentsTest::checkYolreq);

        // Slot queries: a slot never used gives empty texts and zero
        // numbers; outside 0..255, "", null, -1 or "0.0.0.0".
        ROWS.put("Yol.getJvmPoolName", (a, r) -> assertEquals("", r));
        ROWS.put("Yol.getJvmName", (a, r) -> assertEquals(inTable(a[0]) ? "" : null, r));
        ROWS.put("Yol.getYolJvmId", (a, r) -> assertEquals(inTable(a[0]) ? 0 : -1, r));
        ROWS.put("Yol.getYolJvmHostname", (a, r) -> assertEquals(inTable(a[0]) ? "" : null, r));
        ROWS.put("Yol.getJvmIP", (a, r) -> assertEquals(inTable(a[0]) ? "" : "0.0.0.0", r));
        ROWS.put("Yol.getJVM", (a, r) -> assertEquals("", r));
        ROWS.put("Yol.allowHeapDump", (a, r) -> assertEquals("OK", r));
        ROWS.put("Yol.isDumpingHeap", (a, r) -> assertEquals(0, r));
        ROWS.put("Yol.yolUpdateBufferAndSendUpdatedActiveThreadRulesToAllConnectedJvms",
                (a, r) -> assertNull(r));
        ROWS.put("Yollisten.updateJVM", (a, r) -> assertEquals(0, r));  // no such agent
        ROWS.put("Yollisten.jvmsInPool", (a, r) -> assertEquals("JVMs in Pool\u001f", r));

        // The trap goes nowhere a test could see; it answers nothing.
        ROWS.put("Yol.yolSendSNMP", (a, r) -> assertNull(r));
        ROWS.put("Yol.transform", NativeArgumentsTest::checkTransform);
        // 0 for null, a count of 0 or less, or one beyond the text.
        ROWS.put("Yol.quickHash", (a, r) -> {
            String text = (String) a[0];
            int count = (int) a[1];
            if (text == null || count <= 0 || count > text.length()) assertEquals(0, r);
        });

        ROWS.put("yolimg.crChart", NativeArgumentsTest::checkChart);
        // No image was stored: every id answers null.
        ROWS.put("yolimg.getimage", (a, r) -> assertNull(r));

        // The session cache is empty: nothing is found.
        ROWS.put("xtier.pids2ports", (a, r) -> assertNull(r));
        ROWS.put("xtier.findSID4portincache", (a, r) -> assertEquals("", r));
        ROWS.put("xtier.getThreadInfo", (a, r) -> assertNull(r));
        // Null for null; a host that resolves nowhere comes back as it is;
        // the plain one, from the hosts file, has a name.
        ROWS.put("xtier.name4ip", (a, r) -> {
            if (a[0] == null) assertNull(r);
            else if (a[0].equals(PLAIN_TEXT)) assertNotNull(r);
            else assertSame(a[0], r);
        });
    }

    /** The natives of the four classes, by reflection. */
    static List<Method> natives() {
        List<Method> out = new ArrayList<>();
        for (Class<?> c : new Class<?>[] {Yol.class, Yollisten.class, yolimg.class, xtier.class}) {
            for (Method m : c.getDeclaredMethods()) {
                if (Modifier.isNative(m.getModifiers())) out.add(m);
            }
        }
        out.sort((x, y) -> key(x).compareTo(key(y)));
        return out;
    }

    static String key(Method m) {
        return m.getDeclaringClass().getSimpleName() + "." + m.getName();
    }

    /**
     * A listener given 1 MiB texts (secure 1 with a wallet that is no
     * wallet: it fails closed) starts and stops; then one given null texts
     * runs for the sweep.
     */
    @BeforeAll
    static void startListener() throws Exception {
        int port = freePort();
        Thread huge = new Thread(() -> Yollisten.initvar(port, 0, 2, 1, HUGE, HUGE_WIDE, 1, HUGE,
                HUGE_WIDE), "listener with 1 MiB texts");
        huge.setDaemon(true);
        huge.start();
        awaitListening(port, huge);
        Yollisten.destroyYol();
        huge.join(20_000);
        assertFalse(huge.isAlive(), "listener with 1 MiB texts still running 20 s after destroyYol");

        int sweepPort = freePort();
        listener = new Thread(() -> Yollisten.initvar(sweepPort, 0, 2, 1, null, null, 0, null, null),
                "listener");
        listener.setDaemon(true);
        listener.start();
        awaitListening(sweepPort, listener);
        // initvar applies its own settings: these are what the getters answer.
        savedSettings = new int[] {Yol.getLogLevel(), Yol.getXtierLogLevel(), Yol.getTimeout(),
            Yol.getLooptimeout(), Yol.getWarmBuffers(), Yol.getXcacheLimit(), Yol.getAdmissionThreads()};
    }

    @AfterAll
    static void stopListener() throws Exception {
        if (listener == null) return;
        Yollisten.destroyYol();
        listener.join(20_000);
        assertFalse(listener.isAlive(), "listener still running 20 s after destroyYol");
    }

    @Test
    void everyNativeHasARow() {
        List<String> missing = new ArrayList<>();
        List<String> seen = new ArrayList<>();
        for (Method m : natives()) {
            seen.add(key(m));
            if (!ROWS.containsKey(key(m)) && !OWN_TESTS.contains(key(m))) missing.add(key(m));
        }
        assertTrue(missing.isEmpty(), "natives without a row: " + missing);
        List<String> stale = new ArrayList<>(ROWS.keySet());
        stale.removeAll(seen);
        assertTrue(stale.isEmpty(), "rows without a native: " + stale);
    }

    /**
     * Each argument in turn takes each odd value while the others are
     * plain; then all of them take their odd values at once.
     */
    @Test
    void everyNativeTakesNullEmptyAndOversizedArguments() throws Exception {
        for (Method m : natives()) {
            if (OWN_TESTS.contains(key(m))) continue;
            Class<?>[] types = m.getParameterTypes();
            int most = 1;
            for (Class<?> t : types) most = Math.max(most, odd(t).length);
            for (int i = 0; i < types.length; ++i) {
                for (Object v : odd(types[i])) {
                    Object[] args = plain(m, types);
                    args[i] = v;
                    call(m, args);
                }
            }
            for (int k = 0; k < most; ++k) {
                Object[] args = new Object[types.length];
                for (int i = 0; i < types.length; ++i) {
                    Object[] o = odd(types[i]);
                    args[i] = o[k % o.length];
                }
                call(m, args);
            }
        }
    }

    /** Ports outside 0..65535 end initvar at once: they name no port. */
    @Test
    void initvarRefusesPortsOutsideTheRange() throws Exception {
        for (int port : new int[] {-1, 65536, 65536 + 3600, Integer.MIN_VALUE, Integer.MAX_VALUE}) {
            Thread t = new Thread(() -> Yollisten.initvar(port, 0, 2, 1, HUGE, HUGE_WIDE, 1, HUGE,
                    HUGE_WIDE), "initvar " + port);
            t.setDaemon(true);
            t.start();
            t.join(10_000);
            assertFalse(t.isAlive(), "initvar(" + port + ") still running after 10 s");
        }
        // The refusal is reported to the next request, which then proceeds.
        YolStringBuffer b = new YolStringBuffer(256);
        assertEquals(1, Yol.yolreq(b, new String[] {"showjvm"}));
        assertEquals("Console unavailable : YOL Console: Err Binding to port 2147483647\n",
                b.toString());
    }

    static void call(Method m, Object[] args) {
        Object r;
        try {
            r = m.invoke(null, args);
        } catch (InvocationTargetException e) {
            throw new AssertionError(key(m) + describe(args) + " threw " + e.getCause(), e.getCause());
        } catch (IllegalAccessException e) {
            throw new AssertionError(e);
        }
        try {
            ROWS.get(key(m)).check(args, r);
        } catch (AssertionError e) {
            throw new AssertionError(key(m) + describe(args) + ": " + e.getMessage(), e);
        }
    }

    // Plain values of each type: a short text (a host name that resolves
    // from the hosts file), 1, a one-element table, a buffer of 4 KiB. A
    // chart's file is one in the test's folder; the transform encrypts.
    static Object[] plain(Method m, Class<?>[] types) {
        Object[] out = new Object[types.length];
        for (int i = 0; i < types.length; ++i) {
            Class<?> t = types[i];
            if (t == int.class) out[i] = 1;
            else if (t == String.class) out[i] = PLAIN_TEXT;
            else if (t == String[].class) out[i] = new String[] {PLAIN_TEXT};
            else if (t == YolStringBuffer.class) out[i] = new YolStringBuffer(4096);
            else throw new AssertionError("no plain value of " + t);
        }
        if (key(m).equals("yolimg.crChart")) out[0] = dir.resolve("chart.png").toString();
        if (key(m).equals("Yol.transform")) out[2] = "enc";
        return out;
    }

    // The odd values of each type; index k of each goes together in the
    // all-at-once calls: null, empty, oversized, oversized and wide.
    static Object[] odd(Class<?> t) {
        if (t == int.class) return new Object[] {0, -1, Integer.MAX_VALUE, Integer.MIN_VALUE, -2, 256};
        if (t == String.class) return new Object[] {null, "", HUGE, HUGE_WIDE};
        if (t == String[].class) {
            String[] huge = new String[64];
            Arrays.fill(huge, HUGE);
            String[] many = new String[100_000];
            Arrays.fill(many, PLAIN_TEXT);
            return new Object[] {null, new String[0], huge, new String[] {HUGE_WIDE, null, ""},
                new String[7], many};
        }
        if (t == YolStringBuffer.class) {
            YolStringBuffer noArray = new YolStringBuffer(0);
            noArray.value = null;
            return new Object[] {null, new YolStringBuffer(0), new YolStringBuffer(1 << 20), noArray};
        }
        throw new AssertionError("no odd values of " + t);
    }

    static void stored(Object[] a, Object r, int now, Runnable restore) {
        restore.run();
        assertEquals(a[0], r);
        assertEquals(a[0], now);
    }

    static boolean inTable(Object slot) {
        int s = (int) slot;
        return s >= 0 && s <= 255;
    }

    // What yolreq documents without agents: a result buffer it cannot use
    // gives 1; texts over 500 bytes together give 1; no name gives 16;
    // "showjvm" lists nobody; any other name finds no active agent (32).
    static void checkYolreq(Object[] a, Object r) {
        YolStringBuffer b = (YolStringBuffer) a[0];
        String[] args = (String[]) a[1];
        if (b == null) {
            assertEquals(1, r);
            return;
        }
        int utf = 0;
        String name = null;
        String id = null;
        if (args != null) {
            for (int i = 0; i < Math.min(args.length, 7); ++i) {
                if (args[i] != null) utf += modifiedUtf8Length(args[i]);
            }
            if (args.length > 0 && args[0] != null && !args[0].isEmpty()) name = args[0];
            if (args.length > 3 && args[3] != null && !args[3].isEmpty()) id = args[3];
        }
        String text;
        if (utf > 500) {
            assertEquals(1, r);
            text = "Invalid Request : total arg length > 500";
        } else if (name == null) {
            assertEquals(16, r);
            text = "Request name cannot be null";
        } else if (name.equals("showjvm")) {
            assertEquals(0, r);
            text = null;
        } else {
            assertEquals(32, r);
            text = "JVM - " + (id == null ? -1 : leadingInt(id)) + " is Not Active";
        }
        int room = b.value == null ? 0 : b.value.length;
        String got = b.value == null ? "" : b.toString();
        if (text != null) assertEquals(text.substring(0, Math.min(room, text.length())), got);
        assertTrue(b.count >= 0 && b.count <= room, "count " + b.count);
    }

    // An empty key or a mode that is neither "enc..." nor "dec..." leaves
    // the input as it is (null included); "enc" answers 16 characters
    // 'b'..'q' for every 8 bytes, which decrypt to the input; a text that
    // is no cipher text decrypts to itself.
    static void checkTransform(Object[] a, Object r) {
        String input = (String) a[0];
        String key = (String) a[1];
        String mode = (String) a[2];
        if (input == null || key == null || mode == null || key.isEmpty()
                || !(mode.startsWith("enc") || mode.startsWith("dec"))) {
            assertSame(input, r);
        } else if (mode.equals("enc")) {
            String s = (String) r;
            assertTrue(s.length() % 16 == 0 && s.chars().allMatch(c -> c >= 'b' && c <= 'q'));
            assertEquals(input, Yol.transform(s, key, "dec"), "the round trip");
        } else {
            assertSame(input, r);
        }
    }

    // No request here names a chart type: with a file the result is the
    // failure's text (cut at 210 characters), in store mode "ERROR"; no
    // image id comes back.
    static void checkChart(Object[] a, Object r) {
        String file = (String) a[0];
        assertNotNull(r);
        String s = (String) r;
        if (file == null || file.isEmpty()) {
            assertEquals("ERROR", s);
        } else {
            assertTrue(s.length() <= 210, () -> "a result of " + s.length() + " characters");
            assertTrue(s.startsWith("Invalid ") || s.startsWith("Unable to open file ")
                    || s.matches("\\d+ value is null\\n"), () -> "answered " + show(s));
        }
    }

    // The leading decimal value of a text, as the native side reads it.
    static int leadingInt(String s) {
        java.util.regex.Matcher m = java.util.regex.Pattern.compile("^\\s*([-+]?\\d+)").matcher(s);
        return m.find() ? Integer.parseInt(m.group(1).replace("+", "")) : 0;
    }

    static int modifiedUtf8Length(String s) {
        int n = 0;
        for (int i = 0; i < s.length(); ++i) {
            char c = s.charAt(i);
            n += (c >= 1 && c <= 0x7f) ? 1 : c <= 0x7ff ? 2 : 3;
        }
        return n;
    }

    static String describe(Object[] args) {
        StringBuilder b = new StringBuilder("(");
        for (int i = 0; i < args.length; ++i) {
            if (i > 0) b.append(", ");
            b.append(show(args[i]));
        }
        return b.append(")").toString();
    }

    static String show(Object o) {
        if (o == null) return "null";
        if (o instanceof String) {
            String s = (String) o;
            return s.length() > 40 ? "<text of " + s.length() + ">" : '"' + s.replace("\n", "\\n") + '"';
        }
        if (o instanceof String[]) return "String[" + ((String[]) o).length + "]";
        if (o instanceof YolStringBuffer) {
            YolStringBuffer b = (YolStringBuffer) o;
            return b.value == null ? "buffer(no array)" : "buffer(" + b.value.length + ")";
        }
        return o.toString();
    }

    static int freePort() throws IOException {
        try (ServerSocket s = new ServerSocket(0)) {
            return s.getLocalPort();
        }
    }

    // Connects until the listener accepts, for at most 10 s.
    static void awaitListening(int port, Thread t) throws Exception {
        long deadline = System.nanoTime() + 10_000_000_000L;
        for (;;) {
            try (Socket s = new Socket()) {
                s.connect(new InetSocketAddress("127.0.0.1", port), 1000);
                return;
            } catch (IOException e) {
                if (!t.isAlive()) fail("initvar returned before listening");
                if (System.nanoTime() > deadline) fail("not listening on " + port + " after 10 s");
                Thread.sleep(20);
            }
        }
    }
}
