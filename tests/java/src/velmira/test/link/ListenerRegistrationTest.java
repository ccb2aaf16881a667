package velmira.test.link;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.net.InetAddress;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import zarnek.tolvam.e2e.model.qm7x.remote.Yollisten;

/** Registration through the real JVM: one listener for the class. */
class ListenerRegistrationTest {
    static Listening listening;
    static final RecordingEvents events = new RecordingEvents();

    @BeforeAll
    static void startListener() throws Exception {
        Yollisten.setAgentEvents(events);
        listening = Listening.start(0);
    }

    @AfterAll
    static void stopListener() throws Exception {
        listening.stop(10_000);
        Yollisten.setAgentEvents(null);
    }

    @Test
    void informAgentConnectGetsTheRegistrationInOrderAndOnlyTheRulesArePushed() throws Exception {
        events.answer = "poolA|jvmA|42|0|";
        try (SimAgent a = new SimAgent("ja1", false)) {
            a.addresses = "10.1.1.1,h1,";
            a.register(listening.port);
            assertTrue(a.waitFor("activethreads", 5000));
            List<Object> c = events.lastConnect();
            String host = InetAddress.getLocalHost().getHostName();
            assertEquals(Arrays.asList(host, "ja1", "Active", 0, 512, 4, "Linux", "sim",
                    "10.1.1.1,h1,", "jid-ja1", "^", "pool1", "-Xmx64m", 0), c.subList(1, 15));
            assertEquals(List.of("4|NoProcessing|activethreads|rule1;rule2"), a.requests());
        }
    }

    @Test
    void aDifferentLogLevelAndAHeapDirectoryArePushedFirst() throws Exception {
        events.answer = "poolB|jvmB|43|3|/var/heap";
        try (SimAgent a = new SimAgent("ja2", false)) {
            a.logLevel = "1";
            a.register(listening.port);
            assertTrue(a.waitFor("activethreads", 5000));
            assertEquals(List.of("4|NoProcessing|yolloglevel|3", "4|NoProcessing|yolheapdir|/var/heap",
                    "4|NoProcessing|activethreads|rule1;rule2"), a.requests());
        }
    }

    @Test
    void anAgentWhosePushFailsIsRemovedAndJavaToldOnAPushThread() throws Exception {
        events.answer = "poolC|jvmC|45|0|";
        try (SimAgent a = new SimAgent("ja4", false)) {
            a.closeOnFirstRequest = true;
            a.register(listening.port);
            assertTrue(a.waitClosed(5000));
            int index = (Integer) events.lastConnect().get(0);
            assertEquals("velmira-push", events.awaitDelete(index, 10_000));
            assertEquals(List.of("4|NoProcessing|activethreads|rule1;rule2"), a.requests());
        }
    }

    @Test
    void aHeapNoticeThatMatchesIsAnsweredWithCzpRequestOnTheAgentsConnection() throws Exception {
        events.answer = "poolA|jvmA|44|0|";
        try (SimAgent a = new SimAgent("ja3", false)) {
            a.register(listening.port);
            assertTrue(a.waitFor("activethreads", 5000));
            a.sendHeapNotice(listening.port, "no-such-agent", "not mine");
            a.sendHeapNotice(listening.port, "ja3", "dump written");
            assertTrue(a.waitFor("CZPRequest", 6000));
            assertEquals(List.of("4|NoProcessing|activethreads|rule1;rule2",
                    "4|NoProcessing|CZPRequest"), a.requests());
        }
    }
}
