package velmira.agentdemo;

import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Proxy;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.sql.Statement;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.locks.LockSupport;

/**
 * A small application for the agent to watch, whose threads are in states
 * a test can name: busy workers, a lock one thread holds while another
 * waits for it, a thread parked in a known frame with known locals, a
 * thread waiting on a monitor, 10,000 instances of one class, and on
 * request a deadlock of two threads and a "database" call blocked on a
 * socket to a port it serves itself.
 *
 * Options: --deadlock, --db PORT (serves PORT on loopback and holds one
 * connection to it inside a java.sql.Statement call), --db-connect PORT N
 * (N connections to a server that another process runs on loopback PORT,
 * each inside a Statement call of a thread of its own, demo-jdbc-1 ...;
 * prints "db client-port=C server=LINE" per connection, LINE the server's
 * first line), --threads N (extra
 * idle threads), --heap-mb N (N more MiB of live objects, for heap dumps),
 * --stdin (ends when its standard input closes). With --pg URL
 * PASSWORD-FILE it works on a PostgreSQL through the JDBC driver
 * (PgWorkload): --pg-demo (short transactions, a slow query, a row lock
 * one transaction waits for), --pg-hold N T (N connections from T threads,
 * each in a long call), --pg-pool P (P idle connections; the input line
 * "churn K" renews K of them and prints "churned K live=P"). Prints
 * "ready pid=PID" once everything is in place, then runs until killed.
 */
public final class DemoApp {
    /** The local values the parked frame holds. */
    public static final String KNOWN_LABEL = "known-local-value";
    public static final int KNOWN_ANSWER = 42;

    static final Object CONTENDED = new Object();
    static final Object WAIT_ROOM = new Object();
    static final Object DEAD_A = new Object();
    static final Object DEAD_B = new Object();
    static final List<Allocated> KEPT = new ArrayList<>();
    static final List<byte[]> BALLAST = new ArrayList<>();
    static volatile long sink;

    /** The class allocated 10,000 times. */
    public static final class Allocated {
        long a, b, c, d, e, f, g, h;

        Allocated(long v) {
            a = v;
            h = v * 7;
        }
    }

    private DemoApp() {}

    public static void main(String[] args) throws Exception {
        boolean deadlock = false;
        boolean stdin = false;
        int dbPort = 0;
        int connectPort = 0;
        int connections = 0;
        int extra = 0;
        int heapMb = 0;
        String pgUrl = null;
        String pgPassword = null;
        boolean pgDemo = false;
        int pgHold = 0;
        int pgHoldThreads = 1;
        int pgPool = 0;
        for (int i = 0; i < args.length; ++i) {
            switch (args[i]) {
                case "--deadlock" -> deadlock = true;
                case "--stdin" -> stdin = true;
                case "--db" -> dbPort = Integer.parseInt(args[++i]);
                case "--db-connect" -> {
                    connectPort = Integer.parseInt(args[++i]);
                    connections = Integer.parseInt(args[++i]);
                }
                case "--threads" -> extra = Integer.parseInt(args[++i]);
                case "--heap-mb" -> heapMb = Integer.parseInt(args[++i]);
                case "--pg" -> {
                    pgUrl = args[++i];
                    pgPassword = args[++i];
                }
                case "--pg-demo" -> pgDemo = true;
                case "--pg-hold" -> {
                    pgHold = Integer.parseInt(args[++i]);
                    pgHoldThreads = Integer.parseInt(args[++i]);
                }
                case "--pg-pool" -> pgPool = Integer.parseInt(args[++i]);
                default -> throw new IllegalArgumentException("unknown option " + args[i]);
            }
        }
        for (int i = 0; i < 10_000; ++i) KEPT.add(new Allocated(i));
        for (int i = 0; i < heapMb * 1024; ++i) BALLAST.add(new byte[1024]);

        for (int i = 1; i <= 2; ++i) start("demo-worker-" + i, DemoApp::work);
        CountDownLatch held = new CountDownLatch(1);
        start("demo-lock-holder", () -> hold(held));
        held.await();
        start("demo-lock-waiter", DemoApp::contend);
        start("demo-parked", () -> parkedFrame(KNOWN_ANSWER, KNOWN_LABEL));
        start("demo-waiting", DemoApp::waitForever);
        for (int i = 0; i < extra; ++i) start("demo-idle-" + i, DemoApp::idle);
        if (deadlock) {
            CountDownLatch both = new CountDownLatch(2);
            start("demo-dead-a", () -> lockBoth(DEAD_A, DEAD_B, both));
            start("demo-dead-b", () -> lockBoth(DEAD_B, DEAD_A, both));
        }
        if (dbPort != 0) startDatabase(dbPort);
        for (int i = 1; i <= connections; ++i) connectDatabase(connectPort, "demo-jdbc-" + i);
        PgWorkload pg = null;
        if (pgUrl != null) {
            pg = new PgWorkload(pgUrl, java.nio.file.Path.of(pgPassword));
            if (pgDemo) pg.demo();
            if (pgHold > 0) pg.hold(pgHold, pgHoldThreads);
            if (pgPool > 0) pg.pool(pgPool);
        }
        waitUntilSettled(pg);
        System.out.println("ready pid=" + ProcessHandle.current().pid());
        System.out.flush();
        if (stdin) {
            java.io.BufferedReader in = new java.io.BufferedReader(
                    new java.io.InputStreamReader(System.in, java.nio.charset.StandardCharsets.UTF_8));
            for (String line; (line = in.readLine()) != null;) {
                String[] w = line.strip().split(" ");
                if (pg != null && w.length == 2 && w[0].equals("churn")) {
                    System.out.println(pg.churn(Integer.parseInt(w[1])));
                    System.out.flush();
                }
            }
            System.exit(0);
        }
        Thread.currentThread().join();
    }

    static Thread start(String name, Runnable r) {
        Thread t = new Thread(r, name);
        t.setDaemon(true);
        t.start();
        return t;
    }

    static void work() {
        long x = 1;
        for (;;) {
            for (int i = 0; i < 1_000_000; ++i) x = x * 31 + i;
            sink = x;
            LockSupport.parkNanos(5_000_000L);
        }
    }

    static void hold(CountDownLatch held) {
        synchronized (CONTENDED) {
            held.countDown();
            for (;;) LockSupport.parkNanos(1_000_000_000L);
        }
    }

    static void contend() {
        synchronized (CONTENDED) {
            sink = 1;
        }
    }

    /** The known frame: its locals are what a test reads back. */
    static void parkedFrame(int answer, String label) {
        long[] numbers = {1, 2, 3};
        Allocated mine = new Allocated(answer);
        for (;;) {
            LockSupport.park(mine);
            sink = numbers[0] + answer + label.length();
        }
    }

    static void waitForever() {
        synchronized (WAIT_ROOM) {
            for (;;) {
                try {
                    WAIT_ROOM.wait();
                } catch (InterruptedException e) {
                    return;
                }
            }
        }
    }

    static void idle() {
        for (;;) LockSupport.park();
    }

    static void lockBoth(Object first, Object second, CountDownLatch both) {
        synchronized (first) {
            both.countDown();
            try {
                both.await();
            } catch (InterruptedException e) {
                return;
            }
            synchronized (second) {
                sink = 2;
            }
        }
    }

    /**
     * Serves port on loopback (never answering) and runs a query through a
     * java.sql.Statement whose call reads from a connection to it.
     */
    static void startDatabase(int port) throws IOException {
        ServerSocket server = new ServerSocket(port, 50, InetAddress.getLoopbackAddress());
        start("demo-db-server", () -> {
            List<Socket> held = new ArrayList<>();
            for (;;) {
                try {
                    held.add(server.accept());
                } catch (IOException e) {
                    return;
                }
            }
        });
        query("demo-jdbc", new Socket(InetAddress.getLoopbackAddress(), port));
    }

    /**
     * Connects to a server on loopback port, reads its first line (before
     * any query, as a driver reads a greeting) and runs a query on the
     * connection in a thread of the given name.
     */
    static void connectDatabase(int port, String name) throws IOException {
        Socket client = new Socket(InetAddress.getLoopbackAddress(), port);
        client.setSoTimeout(10_000);
        StringBuilder greeting = new StringBuilder();
        InputStream in = client.getInputStream();
        for (int c; (c = in.read()) >= 0 && c != '\n' && greeting.length() < 200;) greeting.append((char) c);
        client.setSoTimeout(0);
        System.out.println("db client-port=" + client.getLocalPort() + " server=" + greeting);
        query(name, client);
    }

    /** A thread named name inside a java.sql.Statement call that reads from client. */
    static void query(String name, Socket client) {
        Statement statement = (Statement) Proxy.newProxyInstance(DemoApp.class.getClassLoader(),
                new Class<?>[] {Statement.class}, (proxy, method, margs) -> {
                    if (method.getName().equals("executeQuery")) {
                        InputStream in = client.getInputStream();
                        in.read();  // the answer that never comes
                    }
                    return null;
                });
        start(name, () -> {
            try {
                statement.executeQuery("select 1");
            } catch (Exception e) {
                // the connection ended
            }
        });
    }

    /** Whether a thread is inside a query, reading from its socket. */
    static boolean inSocketRead(Thread t) {
        boolean query = false;
        boolean read = false;
        for (StackTraceElement f : t.getStackTrace()) {
            query |= f.getMethodName().equals("executeQuery");
            read |= f.getMethodName().equals("read") && f.getClassName().contains("Socket");
        }
        return query && read;
    }

    /** Waits until the threads have reached the states the tests name. */
    static void waitUntilSettled(PgWorkload pg) throws InterruptedException {
        long end = System.nanoTime() + 10_000_000_000L;
        for (;;) {
            boolean settled = true;
            for (Thread t : Thread.getAllStackTraces().keySet()) {
                String n = t.getName();
                if (n.equals("demo-lock-waiter") && t.getState() != Thread.State.BLOCKED) settled = false;
                if (n.equals("demo-parked") && t.getState() != Thread.State.WAITING) settled = false;
                if (n.equals("demo-waiting") && t.getState() != Thread.State.WAITING) settled = false;
                if (n.startsWith("demo-dead-") && t.getState() != Thread.State.BLOCKED) settled = false;
                if (n.startsWith("demo-jdbc-") && !inSocketRead(t)) settled = false;
            }
            if (pg != null && !pg.settled()) settled = false;
            if (settled || System.nanoTime() > end) return;
            Thread.sleep(10);
        }
    }
}
