package velmira.console;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.concurrent.atomic.AtomicLong;
import org.junit.jupiter.api.Test;

/** When each agent last answered: set at registration, moved by answers, gone with the agent. */
class AgentsTest {
    @Test
    void lastSeenFollowsRegistrationAnswersAndRemoval() {
        AtomicLong clock = new AtomicLong(1_000);
        Agents agents = new Agents(Settings.parse(new String[0]), line -> {}, clock::get);
        agents.informAgentConnect(2, "vm", "7001", "Active", 0, 64, 2, "Linux", "u", "", "", "", "shop", "", 0);
        assertEquals(1_000, agents.lastSeen(2), "registration is an answer");
        clock.set(5_000);
        agents.answered(2);
        assertEquals(5_000, agents.lastSeen(2));
        // An answer recorded late, by a slower thread, does not move the time back.
        clock.set(4_000);
        agents.answered(2);
        assertEquals(5_000, agents.lastSeen(2));
        agents.answered(7);
        assertEquals(0, agents.lastSeen(7), "an answer for a slot with no agent is not kept");
        agents.deleteAgent(2);
        assertEquals(0, agents.lastSeen(2));
        assertEquals(0, agents.list().size());
        clock.set(9_000);
        agents.informAgentConnect(2, "vm", "7001", "Active", 0, 64, 2, "Linux", "u", "", "", "", "shop", "", 0);
        assertEquals(9_000, agents.lastSeen(2), "registered again: seen again");
    }
}
