package velmira.test.requests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;

/**
 * Single-mode "showjvm" probes of slots that hold no agent (yet): they
 * answer "JVM Not Active" and never cost a registered agent its place.
 */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class ProbeRaceTest {
    static final String HEAD = "Request\u001eshowjvm\u001d^\u001d^\u001d^\u001fJVM Activity\u001e";
    static final String NOT_ACTIVE = "JVM Not Active" + "\u001d^".repeat(8);
    static final int PROBES_PER_SLOT = 50;  // by each probing thread

    static Console.Result probe(int slot) {
        return Console.req("showjvm", "", "", String.valueOf(slot));
    }

    @Test
    @Order(1)
    void aNeverUsedSlotIsNotActiveAndJavaIsToldNothing() throws Exception {
        Console.start();
        try (Sim sim = Sim.start(7601, 2)) {
            Console.Result r = probe(7);
            assertEquals(128, r.code());
            assertEquals(HEAD + "7\u001d\u001d0\u001d" + NOT_ACTIVE + "\u001f", r.text());
            assertEquals(List.of(), Console.deletes());
            for (String id : new String[] {"7601", "7602"})
                assertEquals(0, Console.reqTo(id, "jvminfo", null, null, null).code(), id);
        }
    }

    @Test
    @Order(2)
    void agentsRegisteringWhileTheirSlotIsProbedStayActive() throws Exception {
        Console.start();
        int first = 7701, count = 250;
        AtomicBoolean done = new AtomicBoolean();
        ExecutorService probes = Executors.newFixedThreadPool(4);
        for (int t = 0; t < 4; ++t) {
            probes.submit(() -> {
                // Java knows the agents of the slots below: the next
                // registration takes (or is filling) this one. Each probe
                // writes a console line: a burst for each slot, then a wait
                // for the next, however long a registration takes.
                int slot = -1, burst = 0;
                while (!done.get()) {
                    int next = Console.slots.size();
                    if (next != slot) {
                        slot = next;
                        burst = 0;
                    }
                    if (burst++ < PROBES_PER_SLOT) probe(slot);
                    else Thread.sleep(1);
                }
                return null;
            });
        }
        try (Sim sim = Sim.start(first, count)) {
            done.set(true);
            probes.shutdown();
            assertTrue(probes.awaitTermination(60, TimeUnit.SECONDS));
            assertEquals(List.of(), Console.deletes().stream().distinct().toList(), "deleteAgent");
            Console.Result listing = Console.req("showjvm", null, null, null, "All");
            assertEquals(0, listing.code());
            List<String> missing = new ArrayList<>();
            for (int i = 0; i < count; ++i) {
                String id = String.valueOf(first + i);
                if (!listing.text().contains(Console.header(id) + "\u001dOK ")) missing.add(id);
                else if (Console.reqTo(id, "jvminfo", null, null, null).code() != 0) missing.add(id);
            }
            assertEquals(List.of(), missing);
        } finally {
            // A registration that failed ends the probes too.
            done.set(true);
            probes.shutdownNow();
            probes.awaitTermination(60, TimeUnit.SECONDS);
        }
    }
}
