package velmira.test.requests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;
import zarnek.tolvam.e2e.model.qm7x.remote.Yollisten;

/** Slot queries, lookups, the pool listing and updateJVM through the real JVM. */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class PoolQueriesTest {
    static Sim sim;
    static int s1, s2;
    static String host;

    @BeforeAll
    static void start() throws Exception {
        Console.start();
        Console.answers.put("7401", "poolQ|m1:1|41|0|");
        Console.answers.put("7402", "poolQ|m2:2|42|0|");
        sim = Sim.start(7401, 2);
        s1 = Console.slot("7401");
        s2 = Console.slot("7402");
        host = Console.hosts.get("7401");
    }

    @AfterAll
    static void stop() throws Exception {
        sim.close();
    }

    @Test
    @Order(1)
    void slotQueriesOfARegisteredAgent() {
        assertEquals("poolQ", Yol.getJvmPoolName(s1));
        assertEquals("m1:1", Yol.getJvmName(s1));
        assertEquals(41, Yol.getYolJvmId(s1));
        assertEquals(host, Yol.getYolJvmHostname(s1));
        String ip = Yol.getJvmIP(s1);
        assertTrue(ip.matches("\\d+\\.\\d+\\.\\d+\\.\\d+") && !ip.equals("0.0.0.0"), ip);
        // Both agents have this address and RMI port 0: the first on the active list
        // matches; letters after the port's digits are ignored.
        assertEquals("JVM_ID=" + s1 + "&JVM_MACHINE=" + host + "&JVM_PORT=7401", Yol.getJVM(ip, "0"));
        assertEquals("JVM_ID=" + s1 + "&JVM_MACHINE=" + host + "&JVM_PORT=7401", Yol.getJVM(ip, "0x"));
        assertEquals("", Yol.getJVM(ip, "1099"));
        assertEquals("", Yol.getJVM("10.255.255.1", "0"));
    }

    @ParameterizedTest(name = "slot {0}")
    @ValueSource(ints = {-1, 256, 300, Integer.MIN_VALUE})
    void slotQueriesOutOfRange(int slot) {
        assertEquals("", Yol.getJvmPoolName(slot));
        assertNull(Yol.getJvmName(slot));
        assertEquals(-1, Yol.getYolJvmId(slot));
        assertNull(Yol.getYolJvmHostname(slot));
        assertEquals("0.0.0.0", Yol.getJvmIP(slot));
    }

    @Test
    @Order(2)
    void slotNeverUsedGivesEmptyTextsAndZero() {
        assertEquals("", Yol.getJvmPoolName(250));
        assertEquals("", Yol.getJvmName(250));
        assertEquals(0, Yol.getYolJvmId(250));
        assertEquals("", Yol.getJvmIP(250));
    }

    @Test
    @Order(3)
    void jvmsInPoolForTwoOneAndZeroAgents() throws Exception {
        assertEquals("JVMs in Pool\u001e" + host + "\u001dm1:1\u001d7401\u001d" + s1 + "\u001e" + host
                + "\u001dm2:2\u001d7402\u001d" + s2 + "\u001f", Yollisten.jvmsInPool("poolQ"));
        assertEquals(0, Yollisten.updateJVM(42, "poolR", 0, "", "m2:2"));
        assertEquals("JVMs in Pool\u001e" + host + "\u001dm1:1\u001d7401\u001d" + s1 + "\u001f",
                Yollisten.jvmsInPool("poolQ"));
        assertEquals("JVMs in Pool\u001f", Yollisten.jvmsInPool("none"));
        assertEquals("JVMs in Pool\u001f", Yollisten.jvmsInPool("POOLQ"));
    }

    @Test
    @Order(4)
    void updateJvmCodesAndWhatEachChanges() throws Exception {
        String pool64 = "p".repeat(64), name512 = "n".repeat(512), dir255 = "d".repeat(255);
        assertEquals(0, Yollisten.updateJVM(999, "x", 5, "/d", "x:1"));
        assertEquals(1, Yollisten.updateJVM(41, pool64, 5, "/d", "x:1"));
        assertEquals(2, Yollisten.updateJVM(41, "x", 5, "/d", name512));
        assertEquals("poolQ", Yol.getJvmPoolName(s1));
        assertEquals("m1:1", Yol.getJvmName(s1));
        Thread.sleep(100);
        assertEquals(1, sim.requests("7401").size(), "nothing sent");

        assertEquals(1, Yollisten.updateJVM(41, pool64.substring(1), 3, dir255, name512.substring(1)));
        assertEquals(pool64.substring(1), Yol.getJvmPoolName(s1));
        assertEquals(name512.substring(1), Yol.getJvmName(s1));
        assertEquals("4|NoProcessing|yolloglevel|3", sim.awaitRequests("7401", 2).get(1));

        assertEquals(0, Yollisten.updateJVM(41, "poolQ", 3, "/tmp/heap", "m1:1"));
        assertEquals("4|NoProcessing|yolheapdir|/tmp/heap", sim.awaitRequests("7401", 3).get(2));
        Thread.sleep(100);
        assertEquals(3, sim.requests("7401").size(), "the unchanged log level is not sent again");
    }
}
