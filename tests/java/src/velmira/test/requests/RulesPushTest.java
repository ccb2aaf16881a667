package velmira.test.requests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;

/** The active-thread rules pushed to every connected Java agent. */
class RulesPushTest {
    @Test
    void pushGoesOnPastAFailingFirstAgentAndReachesLaterRegistrations() throws Exception {
        Console.start();
        try (Sim first = Sim.start(7301, 1); Sim rest = Sim.start(7302, 2);
                Sim db = Sim.start(7309, 1, "--db")) {
            assertEquals("4|NoProcessing|activethreads|rules-0", rest.awaitRequests("7302", 1).get(0));
            first.kill();
            Yol.yolUpdateBufferAndSendUpdatedActiveThreadRulesToAllConnectedJvms("rules-1");
            String sent = "4|NoProcessing|activethreads|rules-1";
            assertEquals(sent, rest.awaitRequests("7302", 2).get(1));
            assertEquals(sent, rest.awaitRequests("7303", 2).get(1));
            assertTrue(Console.deletes().contains(Console.slot("7301")), Console.deletes().toString());
            Thread.sleep(100);
            assertEquals(1, db.requests("7309").size(), "DB agents are not sent the update");

            // The stored text is what the next registration gets.
            try (Sim late = Sim.start(7304, 1)) {
                assertEquals(sent, late.requests("7304").get(0));
            }
        }
    }
}
