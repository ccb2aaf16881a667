package velmira.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;

class SettingsTest {

    /** Sets every setting, including 0, and prints what the getters return. */
    public static final class Scenario {
        public static void main(String[] args) {
            System.out.println("version=" + Yol.getConsoleVersion());
            System.out.println("warm=" + Yol.getWarmBuffers());
            System.out.println("xcache=" + Yol.getXcacheLimit());
            System.out.println("threads=" + Yol.getAdmissionThreads());
            System.out.println("groups=" + Yol.getTlsGroups());
            System.out.println("set=" + Yol.setLogLevel(3) + "," + Yol.setXtierLogLevel(6) + ","
                + Yol.setTimeout(0) + "," + Yol.setLooptimeout(-7) + "," + Yol.setWarmBuffers(0) + ","
                + Yol.setXcacheLimit(0));
            System.out.println("get=" + Yol.getLogLevel() + "," + Yol.getXtierLogLevel() + ","
                + Yol.getTimeout() + "," + Yol.getLooptimeout() + "," + Yol.getWarmBuffers() + ","
                + Yol.getXcacheLimit());
            System.out.println("threads=" + Yol.setAdmissionThreads(0) + "," + Yol.getAdmissionThreads());
            // Stored only when every character may be part of a group list.
            System.out.println("groups=" + Yol.setTlsGroups("P-256:X25519") + "," + Yol.setTlsGroups("") + ","
                + Yol.setTlsGroups(null) + "," + Yol.setTlsGroups("P-256 X25519") + ","
                + Yol.setTlsGroups("P-256\u0000") + "," + Yol.setTlsGroups("x".repeat(256)) + ","
                + Yol.getTlsGroups());
        }
    }

    @Test
    void settersStoreAnyValueAndReportTheChange() throws Exception {
        ChildJvm child = ChildJvm.run(Scenario.class, 60);
        assertEquals(0, child.exitCode, child.stderr);
        assertTrue(child.stdout.contains("version=4620\n"), child.stdout);
        assertTrue(child.stdout.contains("warm=4\n"), child.stdout);
        assertTrue(child.stdout.contains("xcache=100000\n"), child.stdout);
        assertTrue(child.stdout.contains("set=3,6,0,-7,0,0\n"), child.stdout);
        // The cross-tier level is its own setting: the console level stays 3.
        assertTrue(child.stdout.contains("get=3,6,0,-7,0,0\n"), child.stdout);
        // The CPU count, at least 1 and at most 8.
        assertTrue(child.stdout.matches("(?s).*\nthreads=[1-8]\n.*"), child.stdout);
        assertTrue(child.stdout.contains("groups=X25519:P-256\n"), child.stdout);
        assertTrue(child.stdout.contains("threads=0,0\n"), child.stdout);
        assertTrue(child.stdout.contains("groups=1,0,0,0,0,0,P-256:X25519\n"), child.stdout);
        assertEquals("Yol Console : Changed console's log level to 3\n"
                + "Yol Console : Changed cross tier loglevel to 6\n"
                + "Yol Console : Changed console's request timeout to 0\n"
                + "Yol Console : Changed console's loop request timeout to -7\n"
                + "Yol Console : Changed console's warm answer buffers to 0\n"
                + "Yol Console : Changed console's session cache limit to 0\n"
                + "Yol Console : Changed console's admission threads to 0\n"
                + "Yol Console : Changed console's TLS key-exchange groups to P-256:X25519\n",
            child.stderr);
    }

    @Test
    void getConsoleVersionIs4620() {
        assertEquals(4620, Yol.getConsoleVersion());
    }

    @ParameterizedTest(name = "allowRequest({0}) = {1}")
    @CsvSource({"-2, 1", "-1, 0", "256, 0", "0, 0", "17, 0", "255, 0", "-300, 0"})
    void allowRequestWithoutAgents(int slot, int expected) {
        assertEquals(expected, Yol.allowRequest(slot));
    }
}
