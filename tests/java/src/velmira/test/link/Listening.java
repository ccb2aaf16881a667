package velmira.test.link;

import java.io.IOException;
import java.net.ServerSocket;
import zarnek.tolvam.e2e.model.qm7x.remote.Yollisten;

/** A listener (Yollisten.initvar) running on a thread of its own. */
final class Listening {
    final int port;
    private final Thread thread;

    private Listening(int port, Thread thread) {
        this.port = port;
        this.thread = thread;
    }

    static int freePort() throws IOException {
        try (ServerSocket s = new ServerSocket(0)) {
            return s.getLocalPort();
        }
    }

    static Listening start(int level) throws IOException {
        int port = freePort();
        Thread t = new Thread(() -> Yollisten.initvar(port, level, 2, 1, "Test VM 17", "17", 0,
                null, null), "listener");
        t.setDaemon(true);
        t.start();
        return new Listening(port, t);
    }

    /** destroyYol, then waits for initvar to return; the time taken in ms. */
    long stop(long timeoutMs) throws InterruptedException {
        long t0 = System.nanoTime();
        Yollisten.destroyYol();
        thread.join(timeoutMs);
        if (thread.isAlive()) throw new AssertionError("listener still running");
        return (System.nanoTime() - t0) / 1_000_000;
    }
}
