package velmira.test.alerts;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;
import velmira.test.ChildJvm;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;

class SnmpTrapTest {

    /** Sends alarms to stations that never resolve, with null texts too. */
    public static final class NoStation {
        public static void main(String[] args) {
            Yol.yolSendSNMP("", "CPU \u00fcber 90%", "h\u00f6st", "jvm-1");
            Yol.yolSendSNMP(null, null, null, null);
            System.out.println("done");
        }
    }

    @Test
    void unresolvableStationIsReportedAndNothingIsSent() throws Exception {
        ChildJvm child = ChildJvm.run(NoStation.class, 60);
        assertEquals(0, child.exitCode, child.stderr);
        assertEquals("done\n", child.stdout);
        assertEquals("Yol Console SNMP :: Invalid SNMP host : \n"
                + "Yol Console SNMP :: Invalid SNMP host : \n", child.stderr);
    }
}
