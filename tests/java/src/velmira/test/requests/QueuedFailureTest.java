package velmira.test.requests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetSocketAddress;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

/**
 * Requests queued on one agent behind an exchange whose connection dies:
 * every one of them is answered "not active", and Java hears of the agent's
 * removal once.
 */
class QueuedFailureTest {
    static final String ID = "7401";
    static final String TERM = "|\t|\t\t||";
    static final int THREADS = 6;

    @Test
    void requestsQueuedBehindAFailedExchangeRemoveTheAgentOnce() throws Exception {
        Console.start();
        try (Socket agent = new Socket()) {
            agent.connect(new InetSocketAddress("127.0.0.1", Console.port), 2000);
            agent.setSoTimeout(10_000);
            OutputStream out = agent.getOutputStream();
            InputStream in = agent.getInputStream();
            out.write(("AJVMSimvendor|1.0|" + ID + "|Linux|sim|0|512|4|^|^||0|pool1|0|-Xmx64m" + TERM)
                    .getBytes(StandardCharsets.ISO_8859_1));
            assertTrue(readRequest(in).contains("activethreads"), "the rules push comes first");
            out.write(("OK" + TERM).getBytes(StandardCharsets.ISO_8859_1));
            long end = System.nanoTime() + 10_000_000_000L;
            while (!Console.slots.containsKey(ID)) {
                if (System.nanoTime() > end) throw new AssertionError("the agent did not register");
                Thread.sleep(10);
            }
            int slot = Console.slot(ID);

            List<Integer> codes = Collections.synchronizedList(new ArrayList<>());
            CountDownLatch first = new CountDownLatch(1);
            CountDownLatch started = new CountDownLatch(THREADS);
            List<Thread> threads = new ArrayList<>();
            Thread holder = new Thread(() -> {
                first.countDown();
                codes.add(Console.reqTo(ID, "thrinfo", "a", "b", null).code());
            });
            holder.start();
            first.await();
            assertTrue(readRequest(in).contains("showstack"), "the first request reaches the agent");
            for (int i = 0; i < THREADS; ++i) {
                Thread t = new Thread(() -> {
                    started.countDown();
                    codes.add(Console.reqTo(ID, "thrinfo", "a", "b", null).code());
                });
                t.start();
                threads.add(t);
            }
            assertTrue(started.await(5, TimeUnit.SECONDS));
            Thread.sleep(500);  // they reach the agent's lock, held by the first exchange
            agent.close();  // the first exchange fails: the agent is gone
            holder.join(10_000);
            for (Thread t : threads) t.join(10_000);

            assertEquals(THREADS + 1, codes.size(), "every request returned");
            // The first fails its exchange, the queued ones find no connection.
            assertEquals(Collections.nCopies(THREADS + 1, 128), codes);
            List<Integer> deletes = Console.deletes();
            assertEquals(1, Collections.frequency(deletes, slot), "deleteAgent calls: " + deletes);
            assertEquals(32, Console.reqTo(ID, "thrinfo", "a", "b", null).code());
            assertEquals(1, Collections.frequency(Console.deletes(), slot));
        }
    }

    /** Reads one request up to its terminator. */
    private static String readRequest(InputStream in) throws Exception {
        StringBuilder b = new StringBuilder();
        while (!b.toString().endsWith(TERM)) {
            int c = in.read();
            if (c < 0) throw new AssertionError("the console closed the connection: " + b);
            b.append((char) c);
        }
        return b.toString();
    }
}
