package velmira.test.link;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import velmira.test.LocalHost;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;
import zarnek.tolvam.e2e.model.qm7x.remote.YolStringBuffer;
import zarnek.tolvam.e2e.model.qm7x.remote.Yollisten;

/**
 * Agent identifiers that are not plain UTF-8: the string Java gets in
 * informAgentConnect addresses the agent, and the pool listing and getJVM
 * give that same string.
 */
class AgentTextTest {
    static Listening listening;
    static final RecordingEvents events = new RecordingEvents();
    static final List<SimAgent> agents = new ArrayList<>();

    /** Identifier bytes, one char per byte (SimAgent writes ISO-8859-1). */
    static final String[] IDS = {
        "t1\u00ff\u00fe",             // FF FE: not UTF-8
        "t2\u00c0\u0080",             // C0 80: the overlong NUL
        "t3\u00f0\u009f\u0098\u0080", // U+1F600 in four bytes
        "t4caf\u00c3\u00a9",          // plain UTF-8 "cafe" with an accent
    };
    /** What Java is told for each. */
    static final String[] JAVA = {
        "t1\udcff\udcfe", "t2\udcc0\udc80", "t3\ud83d\ude00", "t4caf\u00e9",
    };

    static final String GS = "\u001d";

    @BeforeAll
    static void start() throws Exception {
        Yollisten.setAgentEvents(events);
        listening = Listening.start(0);
        events.answer = "poolT|jvmT|77|0|";
        for (int i = 0; i < IDS.length; ++i) {
            SimAgent a = new SimAgent(IDS[i], false);
            // Each its own RMI port, for getJVM.
            a.registerRaw(listening.port, a.registration().replace("|1099|", "|" + (2000 + i) + "|"));
            assertTrue(a.waitFor("activethreads", 5000), "agent " + i + " registered");
            agents.add(a);
        }
    }

    @AfterAll
    static void stop() throws Exception {
        for (SimAgent a : agents) a.close();
        listening.stop(10_000);
        Yollisten.setAgentEvents(null);
    }

    /** informAgentConnect of agent i (they register one after another). */
    static List<Object> connectOf(int i) {
        synchronized (events) {
            return events.connects.get(i);
        }
    }

    @Test
    void eachAgentIsAddressedByTheStringJavaWasGiven() throws Exception {
        for (int i = 0; i < IDS.length; ++i) {
            List<Object> c = connectOf(i);
            String host = (String) c.get(1);
            String slot = String.valueOf(c.get(0));
            String given = (String) c.get(2);
            YolStringBuffer b = new YolStringBuffer(64 * 1024);
            int code = Yol.yolreq(b, new String[] {"jvminfo", host, given, slot, null, null, null});
            assertEquals(0, code, "agent " + i + ": " + b);
            // The identification header carries the record's bytes.
            assertTrue(b.toString().contains(GS + IDS[i] + "\u001f"), b.toString());
            assertTrue(agents.get(i).waitFor("|showyol|", 5000), "agent " + i + " got " + agents.get(i).requests());
        }
    }

    @Test
    void poolListingAndGetJvmGiveTheSameString() throws Exception {
        // The agents connect from 127.0.0.1 and are named after this machine.
        String host = LocalHost.name();
        String address = LocalHost.address();
        String listing = Yollisten.jvmsInPool("poolT");
        for (int i = 0; i < IDS.length; ++i) {
            List<Object> c = connectOf(i);
            assertEquals(JAVA[i], c.get(2), "agent " + i);
            assertEquals(host, c.get(1));
            int slot = (Integer) c.get(0);
            assertTrue(listing.contains(host + GS + "jvmT" + GS + JAVA[i] + GS + slot),
                    "agent " + i + " in " + listing);
            assertEquals(address, Yol.getJvmIP(slot), "agent " + i);
            assertEquals("JVM_ID=" + slot + "&JVM_MACHINE=" + host + "&JVM_PORT=" + JAVA[i],
                    Yol.getJVM(address, String.valueOf(2000 + i)));
        }
    }
}
