package velmira.test.requests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.OutputStream;
import java.net.InetSocketAddress;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.atomic.AtomicReference;
import java.util.concurrent.locks.LockSupport;
import org.junit.jupiter.api.Test;

/**
 * An agent that stops reading but keeps sending answers: the console's
 * requests pile up unread until its sends can no longer go out. A send is
 * bounded like a read, so the request that meets the full connection
 * fails within the request time-out, the agent is removed and Java told,
 * the other threads for that agent go on, and destroyYol still stops the
 * listener, which has a heap-dump notice for that agent in hand.
 */
class StalledAgentTest {
    static final String ID = "7301";
    static final String TERM = "|\t|\t\t||";
    static final long TIMEOUT_MS = 2000;  // the request time-out of Console's listener
    static final int THREADS = 8;

    @Test
    void requestsToAnAgentThatStopsReadingEndWithinTheTimeOut() throws Exception {
        Console.start();
        try (Socket agent = new Socket()) {
            agent.setReceiveBufferSize(4096);
            agent.connect(new InetSocketAddress("127.0.0.1", Console.port), 2000);
            OutputStream out = agent.getOutputStream();
            out.write(("AJVMSimvendor|1.0|" + ID + "|Linux|sim|0|512|4|^|^||0|pool1|0|-Xmx64m" + TERM)
                    .getBytes(StandardCharsets.ISO_8859_1));
            long registered = System.nanoTime();
            // Answers go out about every 0.1 ms whatever arrives; nothing is read.
            Thread answers = daemon("answers", () -> {
                byte[] answer = ("OK\u001f" + TERM).getBytes(StandardCharsets.ISO_8859_1);
                try {
                    for (;;) {
                        out.write(answer);
                        LockSupport.parkNanos(100_000);
                    }
                } catch (IOException closed) {
                    // the console has closed the connection
                }
            });
            answers.start();
            long end = System.nanoTime() + 10_000_000_000L;
            while (!Console.slots.containsKey(ID)) {
                if (System.nanoTime() > end) throw new AssertionError("the agent did not register");
                Thread.sleep(10);
            }
            int slot = Console.slot(ID);
            daemon("notice", () -> {
                try {
                    Console.sendHeapNotice(ID, "dump written");
                } catch (IOException ignored) {
                    // the listener is judged by its stop below
                }
            }).start();

            String large = "p".repeat(440);  // close to the longest arguments taken
            AtomicLong longestMs = new AtomicLong();
            AtomicLong firstFailure = new AtomicLong();
            AtomicInteger failed = new AtomicInteger();
            AtomicReference<Console.Result> firstBad = new AtomicReference<>();
            ExecutorService pool = Executors.newFixedThreadPool(THREADS, r -> daemon("requester", r));
            for (int i = 0; i < THREADS; ++i) {
                pool.execute(() -> {
                    long stopAt = System.nanoTime() + 30_000_000_000L;
                    while (System.nanoTime() < stopAt) {
                        long t0 = System.nanoTime();
                        Console.Result r = Console.reqTo(ID, "thrinfo", large, "b", null);
                        long t1 = System.nanoTime();
                        longestMs.accumulateAndGet((t1 - t0) / 1_000_000, Math::max);
                        if (r.code() != 0) {
                            firstFailure.compareAndSet(0, t1);
                            firstBad.compareAndSet(null, r);
                            failed.incrementAndGet();
                            return;
                        }
                    }
                });
            }
            pool.shutdown();
            assertTrue(pool.awaitTermination(40, TimeUnit.SECONDS), "requesting threads still blocked");
            assertEquals(THREADS, failed.get(), "every thread ends with the agent gone");
            // Before the first probe is due: the full connection, not a probe, ended it.
            assertTrue(firstFailure.get() - registered < 9_000_000_000L,
                    "the connection never filled up");
            assertTrue(longestMs.get() < 2 * TIMEOUT_MS + 1000, "a request took " + longestMs + " ms");
            assertTrue(Console.deletes().contains(slot), "Java told: " + Console.deletes() + ", first failure " + firstBad.get());
            assertEquals(32, Console.reqTo(ID, "thrinfo", "a", "b", null).code());
            assertTrue(Console.stop(15_000), "the listener did not stop");
        }
    }

    private static Thread daemon(String name, Runnable r) {
        Thread t = new Thread(r, name);
        t.setDaemon(true);
        return t;
    }
}
