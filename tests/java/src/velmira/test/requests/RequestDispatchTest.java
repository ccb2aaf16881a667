package velmira.test.requests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.net.ServerSocket;
import java.util.List;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import velmira.test.ChildJvm;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;
import zarnek.tolvam.e2e.model.qm7x.remote.YolStringBuffer;
import zarnek.tolvam.e2e.model.qm7x.remote.Yollisten;

/** Yol.yolreq through the real JVM against simulated agents. */
class RequestDispatchTest {
    static final String A = "7101";
    static Sim sim;

    @BeforeAll
    static void start() throws Exception {
        Console.start();
        sim = Sim.start(7101, 1, "--echo");
    }

    @AfterAll
    static void stop() throws Exception {
        sim.close();
    }

    @ParameterizedTest(name = "{0} [{1}] [{2}] [{3}] sends {4}")
    @CsvSource(delimiter = ';', nullValues = "null", value = {
        "jvminfo;null;null;null;65|showyol|128;env",
        "thrinfo;a;b;null;1|showstack|256|a|b;env",
        "thrinfo;a;null;null;1|showstack|256;env",
        "thrinfo;^;b;null;1|showstack|256|b;env",
        "thrinfo;'';b;'';1|showstack|256|b;env",
        "thrinfo;a;b;7;7|showstack|256|a|b;env",
        "thrinfo;null;null;0;1|showstack|256;env",
        "stackinfo;null;null;null;65|showstack|512;env",
        "showobject;p;q;null;1|showstack|1024|p|q;env",
        "jvmheapdump;null;null;null;11|showmem|256;env",
        "jvmheapsummary;null;null;null;3|showmem|512;env",
        "monwaitinfo;null;null;null;1|showstack|2048;env",
        "showlocals;null;null;null;1|showstack|4096;env",
        "activethreads;null;null;null;65|showstack|8192;env",
        "getdbdata;null;null;null;1|showstack|16384;bare",
        "pollactivethreads;null;null;null;194|showyol|32768;env",
        "yolloglevel;null;5;null;4|NoProcessing|yolloglevel|5;env",
        "getJavaString;null;a.b.C;null;4|NoProcessing|getJavaString|a.b.C;env",
        "yolretry;null;3;null;4|NoProcessing|yolretry|3;env",
        "yolheapdir;null;/tmp/dumps;null;4|NoProcessing|yolheapdir|/tmp/dumps;env",
    })
    void eachRequestNameSendsItsCommandSizeAndOptions(String name, String p1, String p2,
            String options, String sent, String kind) throws Exception {
        int before = sim.requests(A).size();
        Console.Result r = Console.reqTo(A, name, p1, p2, options);
        assertEquals(0, r.code(), r.text());
        assertEquals(sent, sim.awaitRequests(A, before + 1).get(before));
        // The agent echoes the request: the result shows what came back.
        assertEquals(kind.equals("bare") ? sent : Console.envelope(A, sent), r.text());
    }

    /**
     * A registration longer than one receive of the listener: Java is told
     * all of it, and each request gets its own answer, not the one before.
     */
    @Test
    void longRegistrationKeepsEveryAnswerWithItsRequest() throws Exception {
        String args = "-Dlong=" + "a".repeat(3000);
        try (Sim longSim = Sim.start(7150, 1, "--echo", "--input-args", args)) {
            for (String p : new String[] {"x1", "x2", "x3"}) {
                Console.Result r = Console.reqTo("7150", "thrinfo", p, "b", null);
                assertEquals(0, r.code(), r.text());
                assertEquals(Console.envelope("7150", "1|showstack|256|" + p + "|b"), r.text());
            }
            assertEquals(args, Console.inputArgs.get("7150"));
        }
    }

    @Test
    void errorCodesAndTexts() throws Exception {
        String host = Console.hosts.get(A);
        String slot = String.valueOf(Console.slot(A));
        int before = mark("before");
        Object[][] cases = {
            {16, "Request name cannot be null", new String[] {null, host, A, slot}},
            {16, "Request name cannot be null", new String[] {"", host, A, slot}},
            {16, "Request name cannot be null", null},
            {32, "JVM - -1 is Not Active", new String[] {"thrinfo", host, A}},
            {32, "JVM - 256 is Not Active", new String[] {"thrinfo", host, A, "256"}},
            {32, "JVM - 200 is Not Active", new String[] {"thrinfo", "", "", "200"}},
            {32, "JVM - " + slot + " is Not Active", new String[] {"thrinfo", "elsewhere", A, slot}},
            {32, "JVM - " + slot + " is Not Active", new String[] {"thrinfo", host, "9999", slot}},
            {64, "Invalid request name - nosuch", new String[] {"nosuch", host, A, slot}},
            {64, "Invalid request name - THRINFO", new String[] {"THRINFO", host, A, slot}},
            {32, "JVM - 200 is Not Active", new String[] {"nosuch", "", "", "200"}},
        };
        for (Object[] c : cases) {
            Console.Result r = Console.req((String[]) c[2]);
            assertEquals(c[0], r.code(), (String) c[1]);
            assertEquals(c[1], r.text());
        }
        int after = mark("after");
        assertEquals(before + 1, after, "no request reaches the agent: " + sim.requests(A));

        // Seven texts of 500 bytes in all are accepted, 501 are not.
        int fixed = "thrinfo".length() + host.length() + A.length() + slot.length() + 1;
        String fits = "x".repeat(500 - fixed);
        Console.Result ok = Console.req("thrinfo", host, A, slot, "p", fits, null);
        assertEquals(0, ok.code(), ok.text());
        Console.Result over = Console.req("thrinfo", host, A, slot, "p", fits + "y", null);
        assertEquals(1, over.code());
        assertEquals("Invalid Request : total arg length > 500", over.text());
    }

    /** Sends a marker setting and returns its position among the agent's requests. */
    static int mark(String word) throws InterruptedException {
        assertEquals(0, Console.reqTo(A, "yolretry", null, word, null).code());
        String sent = "4|NoProcessing|yolretry|" + word;
        long end = System.nanoTime() + 10_000_000_000L;
        while (System.nanoTime() < end) {
            List<String> got = sim.requests(A);
            if (!got.isEmpty() && got.get(got.size() - 1).equals(sent)) return got.size() - 1;
            Thread.sleep(10);
        }
        throw new AssertionError("marker " + word + " not seen: " + sim.requests(A));
    }

    @Test
    void agentThatDiesIsRemovedWith128() throws Exception {
        try (Sim dying = Sim.start(7131, 1)) {
            String id = "7131";
            int slot = Console.slot(id);
            dying.kill();
            Console.Result r = Console.reqTo(id, "jvminfo", null, null, null);
            assertEquals(128, r.code(), r.text());
            assertEquals("JVM " + slot + " is not active", r.text());
            assertTrue(Console.deletes().contains(slot));
            // Removed: the next request finds it not active.
            assertEquals(32, Console.reqTo(id, "jvminfo", null, null, null).code());
        }
    }

    @Test
    void resultIsWidenedAsLatin1AndCutAtTheArray() {
        // "é" travels as its two modified UTF-8 bytes; each byte comes back as one character.
        YolStringBuffer b = new YolStringBuffer(4096);
        String[] args = {"thrinfo", Console.hosts.get(A), A, String.valueOf(Console.slot(A)), "p",
            "\u00e9\u00ff", null};
        assertEquals(0, Yol.yolreq(b, args));
        String sent = "1|showstack|256|p|\u00c3\u00a9\u00c3\u00bf";
        assertEquals(Console.envelope(A, sent), b.toString());

        // NUL travels as C0 80 and each half of a surrogate pair as three
        // bytes, in strings short and long (past 255 characters) alike.
        String[][] texts = {
            {"\u0000\ud83d\ude00\u20ac",
                "\u00c0\u0080\u00ed\u00a0\u00bd\u00ed\u00b8\u0080\u00e2\u0082\u00ac"},
            {"\u00e9".repeat(200), "\u00c3\u00a9".repeat(200)},
            {"x".repeat(250) + "\u00e9".repeat(10) + "\u0000",
                "x".repeat(250) + "\u00c3\u00a9".repeat(10) + "\u00c0\u0080"},
        };
        for (String[] t : texts) {
          String[] these = args.clone();
          these[5] = t[0];
          assertEquals(0, Yol.yolreq(b, these));
          assertEquals(Console.envelope(A, "1|showstack|256|p|" + t[1]), b.toString());
        }

        YolStringBuffer small = new YolStringBuffer(10);
        assertEquals(0, Yol.yolreq(small, args));
        assertEquals(10, small.count);
        assertEquals(Console.envelope(A, sent).substring(0, 10), new String(small.value));

        YolStringBuffer none = new YolStringBuffer(0);
        none.value = null;
        assertEquals(0, Yol.yolreq(none, args));
        assertEquals(0, none.count);
    }

    @Test
    void heapDumpStateSequenceAndCompletionNotice() throws Exception {
        String started = "JVM Heap dump started.\u001f";
        try (Sim plain = Sim.start(7141, 1); Sim dumping = Sim.start(7142, 1, "--answer", started)) {
            int p = Console.slot("7141");
            int d = Console.slot("7142");
            assertEquals(0, Yol.isDumpingHeap(p));
            assertEquals(0, Console.reqTo("7141", "jvmheapdump", null, null, null).code());
            assertEquals(2, Yol.isDumpingHeap(p), "requested, not confirmed");
            assertEquals("OK", Yol.allowHeapDump(p));

            Console.Result r = Console.reqTo("7142", "jvmheapdump", null, null, null);
            assertEquals(0, r.code());
            assertEquals(Console.envelope("7142", started), r.text());
            assertEquals(1, Yol.isDumpingHeap(d));
            assertEquals("Prev Heap Dump has not finished, Aborting current heap dump request",
                    Yol.allowHeapDump(d));

            // Requests so far: the rules at registration and the dump.
            dumping.awaitRequests("7142", 2);
            r = Console.reqTo("7142", "jvmheapdump", null, null, null);
            assertEquals(0, r.code());
            assertEquals(Console.envelope("7142", "Another Heap Dump already in Progress\u001f"),
                    r.text());
            assertEquals(0, Console.reqTo("7142", "jvmheapsummary", null, null, null).code());
            assertEquals(0, Yol.isDumpingHeap(d));
            // The refused dump sent nothing: the summary is the third request.
            assertEquals("3|showmem|512", dumping.awaitRequests("7142", 3).get(2));

            // A dump that ends with the agent's notice.
            assertEquals(0, Console.reqTo("7142", "jvmheapdump", null, null, null).code());
            assertEquals(1, Yol.isDumpingHeap(d));
            dumping.awaitRequests("7142", 4);
            Console.sendHeapNotice("7142", "Heap dump written to /tmp/x.hprof");
            assertEquals("4|NoProcessing|CZPRequest", dumping.awaitRequests("7142", 5).get(4));
            assertEquals(0, Yol.isDumpingHeap(d));
            assertEquals("OK", Yol.allowHeapDump(d));
        }
        assertEquals(0, Yol.isDumpingHeap(-1));
        assertEquals("OK", Yol.allowHeapDump(256));
    }

    /** Requests before the listener is ready, and after a failed start. */
    public static final class NotReady {
        public static void main(String[] args) throws Exception {
            String[] req = {"thrinfo", "h", "1", "0"};
            YolStringBuffer b = new YolStringBuffer(256);
            System.out.println("first=" + Yol.yolreq(b, req) + ":" + b);
            System.out.println("second=" + Yol.yolreq(b, req) + ":" + b);
            try (ServerSocket taken = new ServerSocket(0)) {
                Yollisten.initvar(taken.getLocalPort(), 0, 0, 0, "OpenJDK", "17", 0, null, null);
                System.out.println("port=" + taken.getLocalPort());
            }
            System.out.println("third=" + Yol.yolreq(b, req) + ":" + b);
            System.out.println("fourth=" + Yol.yolreq(b, req) + ":" + b);
        }
    }

    @Test
    void listenerNotReadyIsReportedToOneCaller() throws Exception {
        ChildJvm child = ChildJvm.run(NotReady.class, 60);
        assertEquals(0, child.exitCode, child.stderr);
        String port = child.stdout.replaceAll("(?s).*port=(\\d+).*", "$1");
        assertTrue(child.stdout.contains("first=1:Console unavailable : Corrupt statcode\n\n"),
                child.stdout);
        assertTrue(child.stdout.contains("second=32:JVM - 0 is Not Active\n"), child.stdout);
        assertTrue(child.stdout.contains(
                "third=1:Console unavailable : YOL Console: Err Binding to port " + port + "\n\n"),
                child.stdout);
        assertTrue(child.stdout.contains("fourth=32:JVM - 0 is Not Active\n"), child.stdout);
        assertTrue(child.stderr.contains(
                "YOL Cons Err Processing Request: 1 Console unavailable : Corrupt statcode\n"),
                child.stderr);
        assertTrue(child.stderr.contains("YOL Cons Err Processing Request: 32 JVM - 0 is Not Active\n"),
                child.stderr);
    }
}
