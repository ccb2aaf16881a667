package velmira.console;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The readable views of the agents' answers: a table of answer texts as
 * the wire carries them in, heading and lines out. In the texts, | stands
 * for GS, a line end for RS, § for FS and ¶ for US.
 */
class ViewsTest {
    static String wire(String s) {
        return s.replace('|', Views.GS).replace('\n', Views.RS).replace('§', Views.FS).replace('¶', Views.US);
    }

    static Stream<Arguments> cases() {
        return Stream.of(
                Arguments.of("thrinfo", null, """
                        1|main|RUNNABLE|user|5|57
                        18|demo-lock-waiter|BLOCKED|daemon|5|?""", "2 threads", List.of(
                        "id  name              state     kind    priority  cpu-ms",
                        "1   main              RUNNABLE  user    5         57",
                        "18  demo-lock-waiter  BLOCKED   daemon  5         ?")),
                // Stacks of one thread, picked by name or by id; native, unknown and known lines.
                Arguments.of("stackinfo", "demo-parked", """
                        1|main|RUNNABLE
                        at|velmira.agentdemo.DemoApp|main|DemoApp.java|91
                        19|demo-parked|WAITING
                        at|jdk.internal.misc.Unsafe|park|Unsafe.java|native
                        at|velmira.agentdemo.DemoApp|parkedFrame|DemoApp.java|144
                        at|velmira.agentdemo.DemoApp$$Lambda$17.0x1|run|?|?""", "demo-parked", List.of(
                        "demo-parked (id 19) WAITING",
                        "    at jdk.internal.misc.Unsafe.park(Native Method)",
                        "    at velmira.agentdemo.DemoApp.parkedFrame(DemoApp.java:144)",
                        "    at velmira.agentdemo.DemoApp$$Lambda$17.0x1.run(Unknown Source)")),
                Arguments.of("stackinfo", "1", """
                        1|main|RUNNABLE
                        at|velmira.agentdemo.DemoApp|main|DemoApp.java|91
                        19|demo-parked|WAITING""", "1", List.of(
                        "main (id 1) RUNNABLE", "    at velmira.agentdemo.DemoApp.main(DemoApp.java:91)")),
                Arguments.of("stackinfo", "nobody", "1|main|RUNNABLE", "no thread nobody", List.of()),
                // The owner of a contended monitor, a wait with no owner, a deadlock; quiet threads counted.
                Arguments.of("monwaitinfo", null, """
                        1|main|RUNNABLE
                        17|demo-lock-holder|TIMED_WAITING
                        owns|java.lang.Object@28f25bb7
                        18|demo-lock-waiter|BLOCKED
                        waits|java.lang.Object@28f25bb7|17|demo-lock-holder
                        20|demo-waiting|WAITING
                        waits|java.lang.Object@2bfb7e0f|^
                        21|demo-dead-a|BLOCKED
                        owns|java.lang.Object@19bc
                        waits|java.lang.Object@3cee|22|demo-dead-b
                        DEADLOCK|demo-dead-a (21) -> demo-dead-b (22) -> demo-dead-a (21)""", "1 deadlock", List.of(
                        "demo-lock-holder (id 17) TIMED_WAITING owns java.lang.Object@28f25bb7",
                        "demo-lock-waiter (id 18) BLOCKED waits for java.lang.Object@28f25bb7, owned by"
                                + " demo-lock-holder (id 17)",
                        "demo-waiting (id 20) WAITING waits for java.lang.Object@2bfb7e0f, owned by no thread",
                        "demo-dead-a (id 21) BLOCKED owns java.lang.Object@19bc; waits for java.lang.Object@3cee,"
                                + " owned by demo-dead-b (id 22)",
                        "DEADLOCK: demo-dead-a (21) -> demo-dead-b (22) -> demo-dead-a (21)",
                        "(1 more threads own no monitor and wait for none)")),
                Arguments.of("monwaitinfo", "demo-waiting", """
                        17|demo-lock-holder|TIMED_WAITING
                        owns|java.lang.Object@28f25bb7
                        20|demo-waiting|WAITING
                        waits|java.lang.Object@2bfb7e0f|^|^""", "no deadlock", List.of(
                        "demo-waiting (id 20) WAITING waits for java.lang.Object@2bfb7e0f, owned by no thread")),
                // Each frame's locals beneath it; a line of another form kept as words.
                Arguments.of("showlocals", null, """
                        19|demo-parked|WAITING
                        at|velmira.agentdemo.DemoApp|parkedFrame|DemoApp.java|144
                        local|answer|int|42
                        local|label|java.lang.String|"known-local-value"
                        local|numbers|long[]|long[3] {1, 2, 3}
                        note|locals need the agent loaded at start""", "1 thread", List.of(
                        "demo-parked (id 19) WAITING",
                        "    at velmira.agentdemo.DemoApp.parkedFrame(DemoApp.java:144)",
                        "        int answer = 42",
                        "        java.lang.String label = \"known-local-value\"",
                        "        long[] numbers = long[3] {1, 2, 3}",
                        "    note locals need the agent loaded at start")),
                Arguments.of("showobject", null, """
                        classes|499|instances|47390|bytes|8730320
                        int[]|1498|5990384
                        velmira.agentdemo.DemoApp$Allocated|10001|800080""",
                        "499 classes, 47390 instances, 8730320 bytes; the largest 2 classes", List.of(
                        "instances  bytes    class",
                        "1498       5990384  int[]",
                        "10001      800080   velmira.agentdemo.DemoApp$Allocated")),
                Arguments.of("jvmheapsummary", null, """
                        pool|Metaspace|Non-heap memory|898672|1114112|-1
                        pool|G1 Old Gen|Heap memory|4116480|381681664|6320816128
                        collector|G1 Young Generation|3|12""", "2 pools, heap used 4116480 bytes", List.of(
                        "pool        type             used     committed  max",
                        "Metaspace   Non-heap memory  898672   1114112    undefined",
                        "G1 Old Gen  Heap memory      4116480  381681664  6320816128",
                        "collector G1 Young Generation: 3 collections, 12 ms")),
                Arguments.of("jvminfo", null, """
                        vm|OpenJDK 64-Bit Server VM
                        threads|15""", "2 values", List.of(
                        "vm:       OpenJDK 64-Bit Server VM", "threads:  15")),
                Arguments.of("activethreads", null, """
                        interval-ms|305
                        15|demo-worker-1|RUNNABLE|12
                        at|velmira.agentdemo.DemoApp|work|DemoApp.java|111""",
                        "1 active thread since the last poll, 305 ms", List.of(
                        "demo-worker-1 (id 15) RUNNABLE, 12 ms of CPU",
                        "    at velmira.agentdemo.DemoApp.work(DemoApp.java:111)")),
                // Records by FS; a connection with no JDBC call on it.
                Arguments.of("getdbdata", null, """
                        connections|2§conn|127.0.0.1:38369|48224|30|demo-jdbc-1|RUNNABLE
                        at|java.net.SocketInputStream|read|SocketInputStream.java|native§\
                        conn|127.0.0.1:38369|48230|^|^|^""", "2 connections", List.of(
                        "to 127.0.0.1:38369 from client port 48224, in a JDBC call: demo-jdbc-1 (id 30) RUNNABLE",
                        "    at java.net.SocketInputStream.read(Native Method)",
                        "to 127.0.0.1:38369 from client port 48230, no JDBC call on it")),
                Arguments.of("showjvm", null, """
                        JVM Activity
                        0|shop|1000|vm|Linux|Debian|17.0.15|7002|Active|OpenJDK 64-Bit Server VM|17.0.15|27113|357""",
                        "JVM Activity, 1 agent", List.of(
                        "slot  pool  number  host  os     vendor  version  id    status  vm"
                                + "                        vm version  pid    uptime-ms",
                        "0     shop  1000    vm    Linux  Debian  17.0.15  7002  Active  OpenJDK 64-Bit Server VM"
                                + "  17.0.15     27113  357")),
                Arguments.of("pool", null, """
                        JVMs in Pool
                        vm|vm:7002|7002|0
                        vm|vm:7001|7001|2¶""", "2 JVMs", List.of(
                        "host  jvm      id    slot", "vm    vm:7002  7002  0", "vm    vm:7001  7001  2")),
                Arguments.of("thrinfo", null, "ERROR: cannot read threads\n", "ERROR: cannot read threads",
                        List.of()),
                Arguments.of("yolloglevel", null, "Changed yolloglevel to 1", "Changed yolloglevel to 1", List.of()));
    }

    @ParameterizedTest(name = "{0} {1}")
    @MethodSource("cases")
    void answersReadAsTheirViews(String name, String thread, String text, String heading, List<String> lines) {
        Views.View v = Views.of(name, wire(text), thread);
        assertEquals(heading, v.heading());
        assertEquals(lines, v.lines());
        for (String l : v.lines())
            assertTrue(l.chars().noneMatch(c -> c < 0x20), "a control byte in \"" + l + "\"");
    }

    /** The agent's answer out of the envelope, and a bare answer (whose only US ends it) whole. */
    @ParameterizedTest(name = "[{index}] {1}")
    @MethodSource("envelopes")
    void answerLeavesTheEnvelopeAndTheEndMark(String text, String answer) {
        assertEquals(wire(answer), Views.answer(wire(text)));
        // The request counters' in-place check agrees with the copied answer.
        assertEquals(answer.startsWith("ERROR"), Views.isError(wire(text)), "isError");
    }

    static Stream<Arguments> envelopes() {
        return Stream.of(
                Arguments.of("Request\n3|vm|Linux|Debian|17.0.15|7001¶1|main|RUNNABLE¶", "1|main|RUNNABLE"),
                Arguments.of("connections|1§conn|127.0.0.1:5432|40000|^|^|^¶",
                        "connections|1§conn|127.0.0.1:5432|40000|^|^|^"),
                Arguments.of("Request\n3|vm|Linux|Debian|17.0.15|7001¶¶", ""),
                Arguments.of("Request\n3|vm|Linux|Debian|17.0.15|7001", ""),
                Arguments.of("Request\n3|vm|Linux|Debian|17.0.15|7001¶ERROR: no such thread¶", "ERROR: no such thread"),
                Arguments.of("Request\nERROR: not an answer", ""),
                Arguments.of("ERRO¶", "ERRO"),
                Arguments.of("", ""));
    }

    @ParameterizedTest(name = "[{index}] {1}")
    @MethodSource("dbThreadCases")
    void getdbdataNamesEachClientPortsThread(String text, String ports) {
        StringBuilder b = new StringBuilder();
        Commands.dbThreads(Views.answer(wire(text))).forEach((p, t) -> b.append(p).append('=').append(t).append(' '));
        assertEquals(ports, b.toString().strip());
    }

    static Stream<Arguments> dbThreadCases() {
        return Stream.of(
                Arguments.of("connections|2§conn|127.0.0.1:5432|40000|30|demo-jdbc-1|RUNNABLE\nat|a|b|c|1"
                        + "§conn|127.0.0.1:5432|40001|^|^|^¶", "40000=demo-jdbc-1 40001="),
                Arguments.of("connections|0¶", ""));
    }

    /**
     * A thread dump as yolreq hands it over: the envelope's identification
     * header ends with the agent id and US, and the last frame of the last
     * thread, a native one, has no line end of its own.
     */
    @ParameterizedTest(name = "[{index}] {1}")
    @MethodSource("dumps")
    void aDumpOutOfItsEnvelopeShowsEachThreadByItsOwnName(String name, String text, List<String> lines) {
        Views.View v = Views.of(name, Views.answer(wire(text)), null);
        assertEquals(lines, v.lines());
    }

    static Stream<Arguments> dumps() {
        return Stream.of(
                Arguments.of("stackinfo", "Request\n1|vm|Linux|Debian|1.0|7001¶1|main|RUNNABLE\n"
                        + "at|java.lang.Thread|sleep|Thread.java|native\n2|worker|WAITING\n"
                        + "at|java.lang.Object|wait|Object.java|native¶", List.of(
                        "main (id 1) RUNNABLE", "    at java.lang.Thread.sleep(Native Method)",
                        "worker (id 2) WAITING", "    at java.lang.Object.wait(Native Method)")),
                Arguments.of("thrinfo", "Request\n1|vm|Linux|Debian|1.0|7001¶1|main|RUNNABLE|user|5|3¶", List.of(
                        "id  name  state     kind  priority  cpu-ms", "1   main  RUNNABLE  user  5         3")));
    }

    /** The agent listing: Java agents as their probe answered, DB agents as they registered, by slot. */
    @org.junit.jupiter.api.Test
    void theListingShowsEachAgentWithWhenItLastAnswered() {
        java.time.ZoneId utc = java.time.ZoneOffset.UTC;
        long now = java.time.Instant.parse("2027-01-02T18:00:10Z").toEpochMilli();
        List<Agents.Agent> registered = List.of(
                new Agents.Agent(256, "db1", "9901", "Active", "Linux", "NA", "db1:9901", 1256, true),
                new Agents.Agent(1, "vm", "7001", "Active", "Linux", "shop", "vm:7001", 1001, false),
                new Agents.Agent(0, "vm", "7002", "Active", "Linux", "shop", "vm:7002", 1000, false),
                new Agents.Agent(2, "vm", "7101", "Active", "Linux", "billing", "vm:7101", 1002, false));
        java.util.Map<Integer, Long> seen = java.util.Map.of(0, now - 3_000, 1, now, 256, now - 7_200_000,
                2, java.time.Instant.parse("2027-01-01T23:59:00Z").toEpochMilli());
        String showjvm = wire("""
                JVM Activity
                0|shop|1000|vm|Linux|Debian|17.0.21|7002|Active|OpenJDK 64-Bit Server VM|17.0.21|27113|357
                1|shop|1001|vm|Linux|Debian|17.0.15|7001|Active|OpenJDK 64-Bit Server VM|17.0.15|27114|360¶""");
        Views.View v = Views.listing(Views.listed(showjvm, registered, seen::get), now, utc);
        assertEquals("4 agents (3 Java, 1 DB)", v.heading());
        assertEquals(List.of(
                "slot  pool     name      host  version  state   last seen",
                "0     shop     vm:7002   vm    17.0.21  Active  18:00:07 (3 s ago)",
                "1     shop     vm:7001   vm    17.0.15  Active  18:00:10 (0 s ago)",
                "2     billing  vm:7101   vm    ?        Active  2027-01-01 23:59:00 (18 h ago)",
                "256   NA       db1:9901  db1   -        Active  16:00:10 (2 h ago)"), v.lines());
        assertEquals("0 agents", Views.listing(List.of(), now, utc).heading());
    }

    @ParameterizedTest(name = "{1} ms before")
    @org.junit.jupiter.params.provider.CsvSource({
        "0, 0, never", "1, 0, 00:00:00 (0 s ago)", "1, 119999, 00:00:00 (119 s ago)", "1, 120000, 00:00:00 (2 min ago)",
        "1, 7200000, 00:00:00 (2 h ago)"})
    void lastSeenSaysWhenAndHowLongAgo(long when, long later, String text) {
        assertEquals(text, Views.lastSeen(when, when + later, java.time.ZoneOffset.UTC));
    }
}
