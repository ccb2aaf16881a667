package velmira.test.requests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetSocketAddress;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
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
              }, "queued-" + i);
              t.start();
              threads.add(t);
            }
            assertTrue(started.await(5, TimeUnit.SECONDS));
            // They wait on the agent's lock, held by the first exchange.
            assertTrue(awaitBlockedOnOneMutex("queued-", THREADS, 10_000),
                "the queued requests did not reach the agent's lock");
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

    /**
     * True once the n threads named prefix+0 .. prefix+(n-1) all sleep in
     * the kernel on one contended mutex (a private futex wait for the value
     * 2, on one address, as the kernel's task table shows), seen twice in a
     * row, within timeoutMs.
     */
    static boolean awaitBlockedOnOneMutex(String prefix, int n, long timeoutMs) throws Exception {
      long end = System.nanoTime() + timeoutMs * 1_000_000L;
      String last = null;
      while (System.nanoTime() < end) {
        String now = commonMutexWait(prefix, n);
        if (now != null && now.equals(last))
          return true;
        last = now;
        Thread.sleep(20);
      }
      return false;
    }

    /** The syscall line all n threads share when it is a mutex wait, else null. */
    private static String commonMutexWait(String prefix, int n) throws IOException {
      List<String> waits = new ArrayList<>();
      try (DirectoryStream<Path> tasks = Files.newDirectoryStream(Paths.get("/proc/self/task"))) {
        for (Path task : tasks) {
          try {
            if (!Files.readString(task.resolve("comm")).trim().startsWith(prefix))
              continue;
            waits.add(Files.readString(task.resolve("syscall")).trim());
          } catch (IOException ended) {
            // A thread that ended meanwhile.
          }
        }
      }
      if (waits.size() != n)
        return null;
      // "nr addr op val ...": FUTEX_WAIT_PRIVATE (0x80) for 2 is glibc's wait on a held mutex.
      String[] f = waits.get(0).split(" ");
      if (f.length < 4 || !f[2].equals("0x80") || !f[3].equals("0x2"))
        return null;
      for (String w : waits) {
        String[] g = w.split(" ");
        if (g.length < 4 || !g[0].equals(f[0]) || !g[1].equals(f[1]) || !g[2].equals(f[2])
            || !g[3].equals(f[3]))
          return null;
      }
      return f[0] + " " + f[1];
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
