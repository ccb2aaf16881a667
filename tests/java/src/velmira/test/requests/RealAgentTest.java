package velmira.test.requests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;

/**
 * The real agent loaded at start into the demo application (-Xcheck:jni),
 * registered with this JVM's native listener over plain TCP: every request
 * of the dispatch table answered with what the application makes certain.
 */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class RealAgentTest {
    static final String ID = "7201";
    static AgentApp app;
    static Path heapDir;
    static int dbPort;

    @BeforeAll
    static void start() throws Exception {
        AgentApp.assumeAgentBuilt();
        Console.start();
        heapDir = Files.createTempDirectory("agent-heap");
        Console.answers.put(ID, "shop|demo-app|1|0|" + heapDir);
        dbPort = AgentApp.freePort();
        app = AgentApp.start("console=127.0.0.1:" + Console.port + ",id=" + ID + ",pool=shop,dbport=" + dbPort,
                "--deadlock", "--db", String.valueOf(dbPort));
        awaitRegistered(ID, app);
    }

    @AfterAll
    static void stop() throws Exception {
        if (app != null) app.close();
        if (Console.port != 0) Console.stop(10_000);
        Wallets.remove(heapDir);
    }

    static void awaitRegistered(String id, AgentApp a) throws InterruptedException {
        long end = System.currentTimeMillis() + 30_000;
        while (!Console.slots.containsKey(id) && System.currentTimeMillis() < end) Thread.sleep(20);
        assertTrue(Console.slots.containsKey(id), "agent " + id + " did not register: " + a.stderr());
    }

    /** The agent's own answer of a successful request (after the envelope). */
    static String answer(String id, String name, String p1, String p2) {
        Console.Result r = Console.reqTo(id, name, p1, p2, null);
        assertEquals(0, r.code(), name + ": " + r.text());
        int us = r.text().indexOf(Console.US);
        assertTrue(us >= 0, name + ": no envelope: " + r.text());
        String a = r.text().substring(us + 1);
        assertTrue(a.endsWith(String.valueOf(Console.US)), name + ": no end mark: " + a);
        return a.substring(0, a.length() - 1);
    }

    /** Lines (RS) of fields (GS). */
    static List<String[]> lines(String answer) {
        List<String[]> out = new ArrayList<>();
        for (String l : answer.split(String.valueOf(Console.RS))) out.add(l.split(String.valueOf(Console.GS), -1));
        return out;
    }

    static String[] lineOf(List<String[]> lines, String field1) {
        for (String[] l : lines)
            if (l.length > 1 && l[1].equals(field1)) return l;
        throw new AssertionError("no line for " + field1);
    }

    @Test
    @Order(1)
    void registersWithTheJvmsOwnFields() {
        assertTrue(Console.hosts.containsKey(ID));
        String args = Console.inputArgs.get(ID);
        assertNotNull(args);
        assertTrue(args.contains("-Xcheck:jni") && args.contains("libvelmira-agent.so"), args);
        // The registration's vendor and version are the JVM's.
        Console.Result r = Console.reqTo(ID, "jvminfo", null, null, null);
        assertTrue(
                r.text().contains(Console.GS + System.getProperty("java.version") + Console.GS + ID + Console.US),
                r.text());
    }

    @Test
    @Order(2)
    void jvminfoIsTheJvmsSummary() {
        List<String[]> l = lines(answer(ID, "jvminfo", null, null));
        assertEquals(String.valueOf(app.pid), field(l, "pid"));
        assertTrue(field(l, "vm").contains("VM"), field(l, "vm"));
        assertTrue(Long.parseLong(field(l, "heap-used")) > 0);
        assertTrue(Integer.parseInt(field(l, "threads")) >= 10);
        assertTrue(Long.parseLong(field(l, "process-cpu-ms")) > 0);
        assertTrue(Integer.parseInt(field(l, "classes-loaded")) > 100);
    }

    static String field(List<String[]> l, String name) {
        for (String[] f : l)
            if (f[0].equals(name)) return f[1];
        throw new AssertionError("no " + name);
    }

    @Test
    @Order(3)
    void thrinfoListsEveryThreadWithItsJavaState() {
        List<String[]> l = lines(answer(ID, "thrinfo", null, null));
        String[][] want = {{"demo-lock-waiter", "BLOCKED"}, {"demo-lock-holder", "TIMED_WAITING"},
                {"demo-parked", "WAITING"}, {"demo-waiting", "WAITING"}, {"demo-dead-a", "BLOCKED"},
                {"main", "RUNNABLE"}};
        for (String[] w : want) {
            String[] t = lineOf(l, w[0]);
            assertEquals(w[1], t[2], w[0]);
            assertEquals(6, t.length, Arrays.toString(t));
            assertEquals(w[0].equals("main") ? "user" : "daemon", t[3], w[0]);
            assertEquals("5", t[4], w[0]);
            Long.parseLong(t[0]);
        }
        assertTrue(Long.parseLong(lineOf(l, "demo-worker-1")[5]) >= 0);
    }

    @Test
    @Order(4)
    void stackinfoShowsTheKnownFrame() {
        String a = answer(ID, "stackinfo", null, null);
        String frame = "at" + Console.GS + "velmira.agentdemo.DemoApp" + Console.GS + "parkedFrame" + Console.GS
                + "DemoApp.java" + Console.GS;
        int parked = a.indexOf(Console.GS + "demo-parked" + Console.GS + "WAITING");
        assertTrue(parked > 0, a);
        assertTrue(a.indexOf(frame, parked) > parked, a);
        assertTrue(a.contains("java.util.concurrent.locks.LockSupport" + Console.GS + "park"), a);
    }

    @Test
    @Order(5)
    void monwaitinfoNamesTheContendedMonitorItsOwnerAndTheDeadlock() {
        List<String[]> l = lines(answer(ID, "monwaitinfo", null, null));
        String holderId = null;
        String ownedMonitor = null;
        String waitedMonitor = null;
        String waitedOwner = null;
        String current = null;
        String deadlock = null;
        for (String[] f : l) {
            if (f.length == 3 && !f[0].equals("owns") && !f[0].equals("waits")) {
                current = f[1];
                if (current.equals("demo-lock-holder")) holderId = f[0];
            } else if (f[0].equals("owns") && "demo-lock-holder".equals(current)) {
                ownedMonitor = f[1];
            } else if (f[0].equals("waits") && "demo-lock-waiter".equals(current)) {
                waitedMonitor = f[1];
                waitedOwner = f[2] + "/" + (f.length > 3 ? f[3] : "");
            } else if (f[0].equals("DEADLOCK")) {
                deadlock = f[1];
            }
        }
        assertNotNull(ownedMonitor, "the holder owns nothing");
        assertEquals(ownedMonitor, waitedMonitor);
        assertTrue(ownedMonitor.startsWith("java.lang.Object@"), ownedMonitor);
        assertEquals(holderId + "/demo-lock-holder", waitedOwner);
        assertNotNull(deadlock, "no deadlock named");
        assertTrue(deadlock.contains("demo-dead-a") && deadlock.contains("demo-dead-b"), deadlock);
    }

    @Test
    @Order(6)
    void showlocalsReadsTheKnownFramesLocals() {
        for (String which : new String[] {"demo-parked", null}) {
            String a = answer(ID, "showlocals", which, which == null ? null : "x");
            List<String[]> l = lines(a);
            assertTrue(contains(l, "local", "answer", "int", "42"), a);
            assertTrue(contains(l, "local", "label", "java.lang.String", "\"known-local-value\""), a);
            assertTrue(contains(l, "local", "numbers", "long[]", "long[3] {1, 2, 3}"), a);
            if (which != null) assertTrue(!a.contains("demo-lock-holder"), "only the named thread: " + a);
        }
        // By the thread's id as well as by its name.
        String id = lineOf(lines(answer(ID, "thrinfo", null, null)), "demo-parked")[0];
        String byId = answer(ID, "showlocals", id, "x");
        assertTrue(byId.startsWith(id + Console.GS + "demo-parked" + Console.GS), byId);
        assertTrue(contains(lines(byId), "local", "answer", "int", "42"), byId);
        assertTrue(Console.reqTo(ID, "showlocals", "no-such-thread", "x", null).text()
                .contains("ERROR: no thread named no-such-thread"));
    }

    static boolean contains(List<String[]> l, String... fields) {
        for (String[] f : l)
            if (Arrays.equals(f, fields)) return true;
        return false;
    }

    @Test
    @Order(7)
    void showobjectPutsTheClassAllocatedTenThousandTimesNearTheTop() {
        List<String[]> l = lines(answer(ID, "showobject", "10", "x"));
        assertEquals("classes", l.get(0)[0]);
        assertTrue(l.size() <= 11, "first 10 rows only: " + l.size());
        boolean found = false;
        long prevBytes = Long.MAX_VALUE;
        for (String[] f : l.subList(1, l.size())) {
            long bytes = Long.parseLong(f[2]);
            assertTrue(bytes <= prevBytes, "largest first");
            prevBytes = bytes;
            if (f[0].equals("velmira.agentdemo.DemoApp$Allocated")) {
                found = true;
                assertTrue(Long.parseLong(f[1]) >= 10_000, f[1]);
            }
        }
        assertTrue(found, "DemoApp$Allocated not in the first 10 rows");
    }

    @Test
    @Order(8)
    void jvmheapsummaryListsPoolsAndCollectors() {
        List<String[]> l = lines(answer(ID, "jvmheapsummary", null, null));
        boolean heapPool = false;
        boolean collector = false;
        for (String[] f : l) {
            if (f[0].equals("pool") && f[2].equals("Heap memory")) {
                heapPool = true;
                assertTrue(Long.parseLong(f[3]) >= 0 && Long.parseLong(f[4]) >= Long.parseLong(f[3]), f[1]);
            }
            if (f[0].equals("collector")) collector = true;
        }
        assertTrue(heapPool && collector);
    }

    @Test
    @Order(9)
    void activeThreadsNameTheBusyWorkersOnceAndPollingMeasuresFromTheLastPoll() throws Exception {
        answer(ID, "activethreads", null, null);
        Thread.sleep(300);
        String a = answer(ID, "activethreads", null, null);
        assertTrue(a.startsWith("interval-ms" + Console.GS), a);
        assertTrue(a.contains(Console.GS + "demo-worker-"), a);
        assertTrue(!a.contains(Console.GS + "demo-parked" + Console.GS), "a parked thread used no CPU: " + a);
        String p = answer(ID, "pollactivethreads", null, null);
        assertTrue(p.startsWith("interval-ms" + Console.GS), p);
        long interval = Long.parseLong(lines(p).get(0)[1]);
        assertTrue(interval >= 0 && interval < 20_000, p);
    }

    @Test
    @Order(10)
    void activeThreadRulesFromTheConsoleApply() throws Exception {
        Yol.yolUpdateBufferAndSendUpdatedActiveThreadRulesToAllConnectedJvms("maxthreads=1,frames=0");
        Thread.sleep(200);
        String a = answer(ID, "activethreads", null, null);
        assertTrue(lines(a).size() <= 2, a);
        assertTrue(!a.contains(Console.GS + "at" + Console.GS) && !a.contains(Console.RS + "at"), a);
        Yol.yolUpdateBufferAndSendUpdatedActiveThreadRulesToAllConnectedJvms("");
    }

    @Test
    @Order(11)
    void getdbdataNamesTheClientPortAndTheThreadInTheJdbcCall() throws Exception {
        String a = null;
        long end = System.currentTimeMillis() + 10_000;
        while (System.currentTimeMillis() < end) {
            Console.Result r = Console.reqTo(ID, "getdbdata", null, null, null);
            assertEquals(0, r.code(), r.text());
            a = r.text();
            if (a.contains("demo-jdbc")) break;
            Thread.sleep(100);
        }
        int fs = a.indexOf(0x1C);
        assertTrue(fs > 0, a);
        assertTrue(a.startsWith("connections" + Console.GS + "1"), a);
        String[] rec = a.substring(fs + 1).split(String.valueOf(Console.RS))[0].split(String.valueOf(Console.GS));
        assertEquals("conn", rec[0]);
        assertEquals("127.0.0.1:" + dbPort, rec[1]);
        int clientPort = Integer.parseInt(rec[2]);
        assertTrue(clientPort > 0 && clientPort != dbPort);
        assertEquals("demo-jdbc", rec[4], a);
        assertTrue(a.contains("executeQuery"), a);
    }

    @Test
    @Order(12)
    void showjvmProbesTheAgent() {
        Console.Result r = Console.req("showjvm", null, null, null, "All", null, null);
        assertEquals(0, r.code(), r.text());
        assertTrue(r.text().contains("Active" + Console.GS), r.text());
        assertTrue(r.text().contains(Console.GS + String.valueOf(app.pid) + Console.GS), r.text());
    }

    @Test
    @Order(13)
    void settingsAreAnswered() {
        assertTrue(answer(ID, "yolloglevel", null, "1").contains("Changed yolloglevel to 1"));
        assertTrue(answer(ID, "yolretry", null, "2").contains("Changed yolretry to 2"));
        assertTrue(answer(ID, "getJavaString", null, "x").startsWith("ERROR: "));
        answer(ID, "yolloglevel", null, "0");
    }

    @Test
    @Order(14)
    void heapDumpIsWrittenInHprofFormAndItsNoticeReachesTheConsole() throws Exception {
        int slot = Console.slot(ID);
        String a = answer(ID, "jvmheapdump", null, null);
        assertTrue(a.startsWith("JVM Heap dump started."), a);
        long end = System.currentTimeMillis() + 60_000;
        while (Yol.isDumpingHeap(slot) != 0 && System.currentTimeMillis() < end) Thread.sleep(20);
        assertEquals(0, Yol.isDumpingHeap(slot), "no completion notice");
        Path file = Path.of(a.substring(a.indexOf('/')));
        assertTrue(file.startsWith(heapDir), file.toString());
        try (InputStream in = Files.newInputStream(file)) {
            byte[] head = in.readNBytes(19);
            assertEquals("JAVA PROFILE 1.0.2\0", new String(head, StandardCharsets.ISO_8859_1));
        }
        assertTrue(Files.size(file) > 1_000_000);
    }

    @Test
    @Order(15)
    void thousandRequestsFromSixteenThreadsLeaveTheApplicationUnharmed() throws Exception {
        String[] names = {"thrinfo", "stackinfo", "monwaitinfo", "jvminfo", "jvmheapsummary", "showlocals"};
        ExecutorService pool = Executors.newFixedThreadPool(16);
        List<Future<String>> results = new ArrayList<>();
        for (int i = 0; i < 1000; ++i) {
            String name = names[i % names.length];
            results.add(pool.submit(() -> {
                Console.Result r = Console.reqTo(ID, name, null, null, null);
                return r.code() == 0 && r.text().endsWith(String.valueOf(Console.US)) ? null : name + ": " + r.text();
            }));
        }
        for (Future<String> f : results) {
            String failure = f.get(120, TimeUnit.SECONDS);
            if (failure != null) throw new AssertionError(failure);
        }
        pool.shutdown();
        assertTrue(app.process.isAlive());
        // The application's threads are where they were, and the workers still work.
        List<String[]> l = lines(answer(ID, "thrinfo", null, null));
        assertEquals("BLOCKED", lineOf(l, "demo-lock-waiter")[2]);
        assertEquals("WAITING", lineOf(l, "demo-parked")[2]);
        long cpu1 = Long.parseLong(lineOf(l, "demo-worker-1")[5]);
        Thread.sleep(300);
        long cpu2 = Long.parseLong(lineOf(lines(answer(ID, "thrinfo", null, null)), "demo-worker-1")[5]);
        assertTrue(cpu2 > cpu1, cpu1 + " -> " + cpu2);
    }
}
