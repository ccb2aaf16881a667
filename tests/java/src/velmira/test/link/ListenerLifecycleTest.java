package velmira.test.link;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.net.ServerSocket;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import velmira.test.ChildJvm;
import zarnek.tolvam.e2e.model.qm7x.remote.Yollisten;

/**
 * The listener's life and its messages on standard error, each scenario in
 * a fresh JVM.
 */
class ListenerLifecycleTest {

    /** New, re-linked and restored agents; shutdown; a second start. */
    public static final class Lifecycle {
        public static void main(String[] args) throws Exception {
            RecordingEvents events = new RecordingEvents();
            events.print = true;
            Yollisten.setAgentEvents(events);
            Listening l = Listening.start(2);
            List<SimAgent> all = new ArrayList<>();
            SimAgent a = new SimAgent("a", false).register(l.port);
            SimAgent b = new SimAgent("b", false).register(l.port);
            check(a.waitFor("activethreads", 5000) && b.waitFor("activethreads", 5000), "a, b");
            SimAgent a2 = new SimAgent("a", false).register(l.port);
            check(a2.waitFor("activethreads", 5000), "a again");
            check(a.waitClosed(3000), "old connection of a closed");
            // c goes away during its own registration: the rules push fails.
            SimAgent c = new SimAgent("c", false);
            c.closeOnFirstRequest = true;
            c.register(l.port);
            check(c.waitClosed(3000), "c gone");
            SimAgent c2 = new SimAgent("c", false).register(l.port);
            check(c2.waitFor("activethreads", 5000), "c restored");
            SimAgent d = new SimAgent("a", true).register(l.port);
            check(d.waitFor("activethreads", 5000), "db a");
            all.add(a2);
            all.add(b);
            all.add(c2);
            all.add(d);
            long ms = l.stop(10_000);
            System.out.println("stopped within 10 s: " + (ms < 10_000));
            boolean closed = true;
            for (SimAgent s : all) closed &= s.waitClosed(3000);
            System.out.println("all closed: " + closed);

            // A second start in the same process begins with empty lists.
            Listening again = Listening.start(2);
            SimAgent z = new SimAgent("z", false).register(again.port);
            check(z.waitFor("activethreads", 5000), "z");
            again.stop(10_000);
            System.out.flush();
        }
    }

    /** Refused registrations, an exhausted free pool, an exception in Java. */
    public static final class Refusals {
        public static void main(String[] args) throws Exception {
            RecordingEvents events = new RecordingEvents() {
                @Override
                public synchronized String informAgentConnect(int index, String hostName,
                        String agentId, String status, int logLevel, int maxHeap, int cpuCount,
                        String osName, String userName, String addresses, String jvmIdProp,
                        String jvmGroupIdProp, String pool, String inputArguments,
                        int optimizationLevel) {
                    if (agentId.equals("thrower")) throw new IllegalStateException("console fault");
                    return super.informAgentConnect(index, hostName, agentId, status, logLevel,
                            maxHeap, cpuCount, osName, userName, addresses, jvmIdProp,
                            jvmGroupIdProp, pool, inputArguments, optimizationLevel);
                }
            };
            Yollisten.setAgentEvents(events);
            Listening l = Listening.start(0);
            SimAgent emptyPool = new SimAgent("p", false);
            emptyPool.pool = "";
            emptyPool.register(l.port);
            check(emptyPool.waitClosed(3000), "empty pool closed");
            SimAgent opt3 = new SimAgent("o", false);
            opt3.optLevel = "3";
            opt3.register(l.port);
            check(opt3.waitClosed(3000), "opt 3 closed");
            SimAgent nine = new SimAgent("n", false).registerRaw(l.port, "AJVMv|1|n|o|u|0|0|0|p" + SimAgent.TERM);
            check(nine.waitClosed(3000), "nine fields closed");

            SimAgent thrower = new SimAgent("thrower", false).register(l.port);
            check(thrower.waitFor("activethreads", 5000), "thrower registered");

            List<SimAgent> agents = new ArrayList<>();
            for (int i = 0; i < 255; i++) agents.add(new SimAgent("j" + i, false).register(l.port));
            for (SimAgent s : agents) check(s.waitFor("activethreads", 10_000), s.agentId);
            SimAgent extra = new SimAgent("j255", false).register(l.port);
            check(extra.waitClosed(5000), "257th closed");
            SimAgent db = new SimAgent("d", true).register(l.port);
            check(db.waitFor("activethreads", 5000), "db registered");
            System.out.println("extra pushed: " + extra.requests().size());
            l.stop(10_000);
        }
    }

    /** A port that is already taken. */
    public static final class PortInUse {
        public static void main(String[] args) throws Exception {
            try (ServerSocket taken = new ServerSocket(0)) {
                long t0 = System.nanoTime();
                Yollisten.initvar(taken.getLocalPort(), 0, 0, 0, "Test VM", "17", 0, null, null);
                System.out.println("port " + taken.getLocalPort());
                System.out.println("returned within 2 s: " + (System.nanoTime() - t0 < 2_000_000_000L));
            }
        }
    }

    static void check(boolean ok, String what) {
        if (!ok) throw new AssertionError(what);
    }

    @Test
    void newReLinkedAndRestoredAgentsThenShutdownAndASecondStart() throws Exception {
        ChildJvm child = ChildJvm.run(Lifecycle.class, 90);
        assertEquals(0, child.exitCode, child.stdout + child.stderr);
        String out = child.stdout;
        String err = child.stderr;
        // a, b, a again (same index), c, c after its removal (same index), DB a, then z.
        assertEquals("connect 0 a\nconnect 1 b\nconnect 0 a\nconnect 2 c\ndelete 2\nconnect 2 c\n"
                + "connect 256 a\nstopped within 10 s: true\nall closed: true\nconnect 0 z\n", out);
        assertTrue(err.contains("YOL Console: New JVM 0\n"), err);
        assertTrue(err.contains("YOL Console: Re-Linked JVM 0\n"), err);
        assertTrue(err.contains("YOL Console: Restored JVM 2\n"), err);
        assertTrue(err.contains("YOL Console: New DB 0\n"), err);
        assertTrue(err.contains("YOL Console: Shutdown signal received, shutting down.\n"
                + "YOL Console: Closing all open connections.\n"), err);
        assertTrue(err.contains("walletloc empty. setting it to /tmp\n"), err);
        assertTrue(err.contains("Vendor Version is Test VM 17\n"), err);
        assertTrue(err.contains("YOL Console: Build number 4620\n"), err);
    }

    @Test
    void refusalsExhaustedPoolAndAnExceptionInJava() throws Exception {
        ChildJvm child = ChildJvm.run(Refusals.class, 120);
        assertEquals(0, child.exitCode, child.stdout + child.stderr);
        String err = child.stderr;
        String yolmanager = "YOLMANAGER: OLD AGENT or NULL POOl or wrong yoloptimization level\n";
        int first = err.indexOf(yolmanager);
        assertTrue(first >= 0 && err.indexOf(yolmanager, first + 1) > first, err);
        assertTrue(err.contains("YOL Console: Invalid connection from 127.0.0.1:"), err);
        assertTrue(err.contains("Exception Occured\n"), err);
        assertTrue(err.contains("java.lang.IllegalStateException: console fault"), err);
        assertTrue(err.contains("YOL Console: JVM Free pool exhausted\n"), err);
        assertTrue(child.stdout.contains("extra pushed: 0\n"), child.stdout);
    }

    @Test
    void aPortInUseEndsInitvarAtOnce() throws Exception {
        ChildJvm child = ChildJvm.run(PortInUse.class, 60);
        assertEquals(0, child.exitCode, child.stdout + child.stderr);
        String port = child.stdout.lines().filter(s -> s.startsWith("port ")).findFirst().orElseThrow()
                .substring(5);
        assertTrue(child.stdout.contains("returned within 2 s: true"), child.stdout);
        assertTrue(child.stderr.contains("YOL Console: Err Binding to port " + port
                + ": Address already in use\n"), child.stderr);
    }
}
