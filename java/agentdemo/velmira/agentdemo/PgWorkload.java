package velmira.agentdemo;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.SQLException;
import java.sql.Statement;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Deque;
import java.util.List;
import java.util.Properties;
import java.util.concurrent.CountDownLatch;

/**
 * The demo application's work on a real PostgreSQL through its JDBC driver.
 * Every connection carries an application name, and the thread that runs
 * statements on it has the same name, so the database's view and the JVM's
 * can be compared:
 *
 * - demo: three threads of short transactions (pg-short-N), one slow query
 *   (pg-slow, in pg_sleep), and two transactions on one row: pg-lock-holder
 *   updates it and then sleeps inside its transaction, pg-lock-waiter's
 *   update of the same row waits for that lock.
 * - hold N T: T threads (pg-open-K) open N connections between them; each
 *   connection is then used by a thread of its name (pg-hold-I) inside one
 *   long pg_sleep.
 * - pool P: P idle connections (pg-pool-I), renewed one at a time by churn.
 *
 * The threads are daemons; pg_sleep calls end on their own after an hour,
 * and the server ends a backend within a second of its client going away.
 */
final class PgWorkload {
    static final int SLEEP_SECONDS = 3600;

    private final String url;
    private final Properties props = new Properties();
    /** Calls that must have reached their server read before "ready". */
    private final List<Thread> callers = new ArrayList<>();
    /** The pool's connections, oldest first; the main thread's alone. */
    private final Deque<Connection> pool = new ArrayDeque<>();
    private int poolSerial;

    PgWorkload(String url, Path passwordFile) throws IOException {
        this.url = url;
        props.setProperty("user", "postgres");
        props.setProperty("password", Files.readString(passwordFile, StandardCharsets.UTF_8).strip());
    }

    /** A connection whose application name is name. */
    Connection open(String name) throws SQLException {
        Properties p = new Properties();
        p.putAll(props);
        p.setProperty("ApplicationName", name);
        return DriverManager.getConnection(url, p);
    }

    void demo() throws SQLException, InterruptedException {
        try (Connection c = open("pg-setup"); Statement s = c.createStatement()) {
            s.execute("create table if not exists demo_row(id int primary key, n int not null)");
            s.execute("insert into demo_row values (1, 0) on conflict do nothing");
            s.execute("create table if not exists demo_log(at timestamptz default now(), who text)");
        }
        for (int i = 1; i <= 3; ++i) {
            String name = "pg-short-" + i;
            Connection c = open(name);
            DemoApp.start(name, () -> shortTransactions(c, name));
        }
        call("pg-slow", "select pg_sleep(" + SLEEP_SECONDS + ")");
        Connection holder = open("pg-lock-holder");
        CountDownLatch locked = new CountDownLatch(1);
        callers.add(DemoApp.start("pg-lock-holder", () -> {
            try (Statement s = holder.createStatement()) {
                holder.setAutoCommit(false);
                s.executeUpdate("update demo_row set n = n + 1 where id = 1");
                locked.countDown();
                s.executeQuery("select pg_sleep(" + SLEEP_SECONDS + ")");
                holder.rollback();
            } catch (SQLException e) {
                locked.countDown();
            }
        }));
        locked.await();
        call("pg-lock-waiter", "update demo_row set n = n + 1 where id = 1");
    }

    /** T threads open n connections; each then runs a long call in a thread of its name. */
    void hold(int n, int threads) throws InterruptedException {
        List<Thread> openers = new ArrayList<>();
        for (int k = 0; k < threads; ++k) {
            final int first = k;
            openers.add(DemoApp.start("pg-open-" + (k + 1), () -> {
                for (int i = first; i < n; i += threads) {
                    String name = "pg-hold-" + (i + 1);
                    try {
                        Connection c = open(name);
                        Thread t = DemoApp.start(name, () -> run(c, "select pg_sleep(" + SLEEP_SECONDS + ")"));
                        synchronized (callers) {
                            callers.add(t);
                        }
                    } catch (SQLException e) {
                        System.out.println("pg: " + name + " did not connect: " + e.getMessage());
                    }
                }
            }));
        }
        for (Thread t : openers) t.join();
    }

    void pool(int size) throws SQLException {
        for (int i = 0; i < size; ++i) pool.add(openPooled());
    }

    /** Closes the pool's oldest connection and opens a new one, k times; the live ones' client ports. */
    String churn(int k) throws SQLException {
        for (int i = 0; i < k && !pool.isEmpty(); ++i) {
            pool.removeFirst().close();
            pool.addLast(openPooled());
        }
        return "churned " + k + " live=" + pool.size();
    }

    private Connection openPooled() throws SQLException {
        Connection c = open("pg-pool-" + ++poolSerial);
        try (Statement s = c.createStatement()) {
            s.executeQuery("select 1").close();
        }
        return c;
    }

    /** A thread of this name running sql on a connection of the same name. */
    private void call(String name, String sql) throws SQLException {
        Connection c = open(name);
        Thread t = DemoApp.start(name, () -> run(c, sql));
        synchronized (callers) {
            callers.add(t);
        }
    }

    private static void run(Connection c, String sql) {
        try (Statement s = c.createStatement()) {
            s.execute(sql);
        } catch (SQLException e) {
            // the server or the application is ending
        }
    }

    private static void shortTransactions(Connection c, String name) {
        try (Statement s = c.createStatement();
                java.sql.PreparedStatement log = c.prepareStatement("insert into demo_log(who) values (?)")) {
            c.setAutoCommit(false);
            log.setString(1, name);
            for (;;) {
                log.executeUpdate();
                // Long enough that a look at the thread usually finds it in a call.
                s.executeQuery("select pg_sleep(0.2)").close();
                c.commit();
            }
        } catch (SQLException e) {
            // the server or the application is ending
        }
    }

    /** Whether every long call has reached the read of its answer. */
    boolean settled() {
        synchronized (callers) {
            for (Thread t : callers)
                if (t.isAlive() && !inCall(t)) return false;
        }
        return true;
    }

    /** A thread inside a statement of the driver, reading from its socket. */
    static boolean inCall(Thread t) {
        boolean statement = false;
        boolean read = false;
        for (StackTraceElement f : t.getStackTrace()) {
            statement |= f.getClassName().startsWith("org.postgresql.") && f.getMethodName().startsWith("execute");
            read |= f.getMethodName().contains("read") && f.getClassName().contains("Socket");
        }
        return statement && read;
    }
}
