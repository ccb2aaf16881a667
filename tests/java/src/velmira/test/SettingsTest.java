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
            System.out.println("set=" + Yol.setLogLevel(3) + "," + Yol.setXtierLogLevel(6) + ","
                + Yol.setTimeout(0) + "," + Yol.setLooptimeout(-7) + "," + Yol.setWarmBuffers(0) + ","
                + Yol.setXcacheLimit(0));
            System.out.println("get=" + Yol.getLogLevel() + "," + Yol.getXtierLogLevel() + ","
                + Yol.getTimeout() + "," + Yol.getLooptimeout() + "," + Yol.getWarmBuffers() + ","
                + Yol.getXcacheLimit());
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
        assertEquals("Yol Console : Changed console's log level to 3\n"
                + "Yol Console : Changed cross tier loglevel to 6\n"
                + "Yol Console : Changed console's request timeout to 0\n"
                + "Yol Console : Changed console's loop request timeout to -7\n"
                + "Yol Console : Changed console's warm answer buffers to 0\n"
                + "Yol Console : Changed console's session cache limit to 0\n",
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
