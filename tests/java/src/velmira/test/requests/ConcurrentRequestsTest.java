package velmira.test.requests;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

/** Many Java threads sending to many agents at once: every answer reaches its own caller. */
class ConcurrentRequestsTest {
    @Test
    void sixteenThreadsEightAgentsNoCrossTalk() throws Exception {
        Console.start();
        int agents = 8, threads = 16, rounds = 25;
        try (Sim sim = Sim.start(7501, agents, "--echo")) {
            ExecutorService pool = Executors.newFixedThreadPool(threads);
            List<Future<String>> results = new ArrayList<>();
            for (int t = 0; t < threads; ++t) {
                final int thread = t;
                results.add(pool.submit(() -> {
                    StringBuilder wrong = new StringBuilder();
                    for (int r = 0; r < rounds; ++r) {
                        String id = String.valueOf(7501 + (thread + r) % agents);
                        String p1 = "t" + thread, p2 = "r" + r;
                        Console.Result res = Console.reqTo(id, "thrinfo", p1, p2, null);
                        String expected = Console.envelope(id, "1|showstack|256|" + p1 + "|" + p2);
                        if (res.code() != 0 || !res.text().equals(expected))
                            wrong.append(res.code()).append(' ').append(res.text()).append('\n');
                    }
                    return wrong.toString();
                }));
            }
            pool.shutdown();
            assertEquals(true, pool.awaitTermination(120, TimeUnit.SECONDS));
            for (Future<String> f : results) assertEquals("", f.get());
            int sent = 0;
            for (int i = 0; i < agents; ++i) sent += sim.awaitRequests(String.valueOf(7501 + i), 1).size();
            // Nothing lost: every request arrived once, besides the rules at registration.
            long end = System.nanoTime() + 10_000_000_000L;
            while (sent < agents + threads * rounds && System.nanoTime() < end) {
                Thread.sleep(20);
                sent = 0;
                for (int i = 0; i < agents; ++i) sent += sim.requests(String.valueOf(7501 + i)).size();
            }
            assertEquals(agents + threads * rounds, sent);
            assertEquals(List.of(), Console.deletes());
        }
    }
}
