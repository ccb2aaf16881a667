package velmira.test.requests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;

/** The "showjvm" listing through the real JVM against simulated agents. */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class ListingTest {
    static final String HEAD = "Request\u001eshowjvm\u001d^\u001d^\u001d^\u001fJVM Activity\u001e";
    static final String NOT_ACTIVE = "JVM Not Active" + "\u001d^".repeat(8);
    static Sim a, b, c, db;

    @BeforeAll
    static void start() throws Exception {
        Console.start();
        Console.answers.put("7201", "p1|m:1|21|0|");
        Console.answers.put("7202", "p2|m:2|22|0|");
        Console.answers.put("7203", "p1|m:3|23|0|");
        a = Sim.start(7201, 1);
        b = Sim.start(7202, 1);
        c = Sim.start(7203, 1);
        db = Sim.start(7209, 1, "--db");
    }

    @AfterAll
    static void stop() throws Exception {
        for (Sim s : new Sim[] {a, b, c, db}) s.close();
    }

    /** The line of an agent that answered the probe with "OK" US (the US becomes a blank). */
    static String line(String id, String pool, int javaId, String answer, char last) {
        return Console.slot(id) + "\u001d" + pool + "\u001d" + javaId + "\u001d" + Console.header(id)
                + "\u001d" + answer + last;
    }

    @Test
    @Order(1)
    void poolFilterListsThatPoolAndProbesWithTheOptions() throws Exception {
        Console.Result r = Console.req("showjvm", null, null, null, "p1", null, "6");
        assertEquals(0, r.code());
        // A line ends with RS while its agent has a successor on the active list.
        assertEquals(HEAD + line("7201", "p1", 21, "OK ", '\u001e') + line("7203", "p1", 23, "OK ", '\u001f'),
                r.text());
        assertEquals("6|showyol|64", a.awaitRequests("7201", 2).get(1));
        assertEquals(1, b.requests("7202").size(), "p2 is not probed");
    }

    @Test
    @Order(2)
    void singleModeProbesTheSlotOfTheRegistryId() throws Exception {
        Console.Result r = Console.req("showjvm", "", "", String.valueOf(Console.slot("7202")));
        assertEquals(0, r.code());
        assertEquals(HEAD + line("7202", "p2", 22, "OK ", '\u001f'), r.text());
        assertEquals("2|showyol|64", b.awaitRequests("7202", 2).get(1));

        r = Console.req("showjvm", "", "", "300");
        assertEquals(128, r.code());
        assertEquals(HEAD + "300\u001d\u001d0\u001d" + NOT_ACTIVE + "\u001f", r.text());
    }

    @Test
    @Order(3)
    void allListsEveryJavaAgentAndRemovesTheFailedOnesAfterTheWalk() throws Exception {
        int dbRequests = db.requests("7209").size();
        b.kill();
        Console.Result r = Console.req("showjvm", null, null, null, "All");
        assertEquals(0, r.code());
        assertEquals(HEAD + line("7201", "p1", 21, "OK ", '\u001e')
                + line("7202", "p2", 22, NOT_ACTIVE, '\u001e') + line("7203", "p1", 23, "OK ", '\u001f'),
                r.text());
        assertTrue(Console.deletes().contains(Console.slot("7202")), Console.deletes().toString());
        assertEquals(dbRequests, db.requests("7209").size(), "a DB agent is never probed");

        r = Console.req("showjvm", null, null, null, "All");
        assertEquals(HEAD + line("7201", "p1", 21, "OK ", '\u001e') + line("7203", "p1", 23, "OK ", '\u001f'),
                r.text());
    }

    @Test
    @Order(4)
    void singleModeOnARemovedAgentGives128() {
        Console.Result r = Console.req("showjvm", "", "", String.valueOf(Console.slot("7202")));
        assertEquals(128, r.code());
        assertEquals(HEAD + line("7202", "p2", 22, NOT_ACTIVE, '\u001f'), r.text());
    }
}
