package velmira.test.requests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.sql.Connection;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.function.Function;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;
import velmira.console.CrossTier;
import velmira.console.DbSessions;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;

/**
 * Cross-tier correlation end to end on a real PostgreSQL: a private cluster,
 * the real dorvat (as the cluster's owner), the demo application with the
 * real agent, its connections named after the threads that use them. The
 * database's pg_stat_activity is the reference for every mapping.
 */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class PgCrossTierTest {
    static final String DB_AGENT = "9961";
    static final String ID = "7701";
    static final String USER = "pgxtier";
    static final int HELD = 50;
    static final int POOL = 10;
    static final int CHURN_ROUNDS = 100;
    /**
     * A session-cache bound below the sessions the churn makes (about 1,070),
     * so that correlation is shown to hold while the cache drops the
     * sessions confirmed longest ago.
     */
    static final int CACHE_BOUND = 500;
    static final long WAIT_MS = 30_000;

    static PgCluster pg;
    static Process dorvat;
    static AgentApp app;
    static Connection db;
    static int cacheBoundBefore;

    @BeforeAll
    static void start() throws Exception {
        AgentApp.assumeAgentBuilt();
        PgCluster.assumeInstalled();
        pg = PgCluster.start();
        Console.start();
        cacheBoundBefore = Yol.getXcacheLimit();
        Yol.setXcacheLimit(CACHE_BOUND);
        dorvat = pg.asOwner(USER, pg.ownersCopy(AgentApp.BUILD + "/dorvat"), "yolconshost=127.0.0.1", "yolconsport=" + Console.port,
                        "yolsecurecommunication=2", "yolwalletlocation=file:/unused", "yolwalletpassword=unused",
                        "yolloglevel=0", "yolconsretry=0", "yoljvmid=" + DB_AGENT)
                .redirectErrorStream(true).redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
        app = AgentApp.start("console=127.0.0.1:" + Console.port + ",id=" + ID + ",dbport=" + pg.port, "--pg",
                pg.url(), pg.passwordFile().toString(), "--pg-demo", "--pg-hold", String.valueOf(HELD), "10",
                "--pg-pool", String.valueOf(POOL));
        RealAgentTest.awaitRegistered(DB_AGENT, app);
        RealAgentTest.awaitRegistered(ID, app);
        db = DbSessions.connect(pg.url(), pg.password());
    }

    @AfterAll
    static void stop() throws Exception {
        try {
            if (db != null) db.close();
            if (app != null) app.close();
            if (Console.port != 0) Console.stop(10_000);
            // dorvat ends when the console closes its link (yolconsretry=0).
            if (dorvat != null && !dorvat.waitFor(20, TimeUnit.SECONDS)) {
                dorvat.destroyForcibly();
                fail("dorvat did not end with the console");
            }
        } finally {
            if (cacheBoundBefore > 0) Yol.setXcacheLimit(cacheBoundBefore);
            if (pg != null) pg.close();
        }
    }

    static CrossTier.Table correlate() throws Exception {
        return CrossTier.correlate(db, pg.url(), USER,
                List.of(new CrossTier.Jvm(Console.hosts.get(ID), ID, Console.slot(ID), "demo")));
    }

    /**
     * Correlates until check finds nothing wrong (it returns null), within
     * WAIT_MS: threads reach their calls and the waiter its lock in their
     * own time. Fails with the last complaint.
     */
    static CrossTier.Table until(Function<CrossTier.Table, String> check) throws Exception {
        long end = System.currentTimeMillis() + WAIT_MS;
        for (;;) {
            CrossTier.Table t = correlate();
            String wrong = check.apply(t);
            if (wrong == null) return t;
            if (System.currentTimeMillis() > end) fail(wrong + "\n" + CrossTierText.of(t));
            Thread.sleep(100);
        }
    }

    static List<CrossTier.Row> named(CrossTier.Table t, String prefix) {
        List<CrossTier.Row> out = new ArrayList<>();
        for (CrossTier.Row r : t.rows())
            if (r.session().application().startsWith(prefix)) out.add(r);
        return out;
    }

    /** Null when the session maps to this JVM, to the thread of its name, on the database's client port. */
    static String mapsToItsThread(CrossTier.Row r) {
        DbSessions.Session s = r.session();
        String who = "pid " + s.pid() + " (" + s.application() + ")";
        if (r.owner() == null) return who + ": no Java owner";
        if (r.jvm() == null || !r.jvm().id().equals(ID)) return who + ": owner " + r.owner();
        if (r.dorvatPort() != s.clientPort()) return who + ": " + r.problem();
        if (r.call() == null) return who + ": no thread in a JDBC call";
        if (!r.call().threadName().equals(s.application())) return who + ": thread " + r.call().threadName();
        return null;
    }

    @Test
    @Order(1)
    void everySessionOfTheHeldConnectionsMapsToTheThreadNamedAfterIt() throws Exception {
        CrossTier.Table t = until(table -> {
            List<CrossTier.Row> held = named(table, "pg-hold-");
            if (held.size() != HELD) return held.size() + " of " + HELD + " held sessions listed";
            for (CrossTier.Row r : held) {
                String wrong = mapsToItsThread(r);
                if (wrong != null) return wrong;
            }
            return mapsToItsThread(named(table, "pg-slow").get(0));
        });
        CrossTier.Row slow = named(t, "pg-slow").get(0);
        assertTrue(slow.session().query().contains("pg_sleep"), slow.session().query());
        assertTrue(slow.call().frames().stream().anyMatch(f -> f.startsWith("org.postgresql.")),
                slow.call().frames().toString());
    }

    @Test
    @Order(2)
    void theClientPortOfEverySessionIsTheDatabasesOwn() throws Exception {
        CrossTier.Table t = until(table -> table.mismatches().isEmpty() ? null
                : table.mismatches().size() + " mismatches, first " + table.mismatches().get(0).problem());
        assertTrue(t.rows().size() >= HELD + POOL + 6, CrossTierText.of(t));
        for (CrossTier.Row r : t.rows())
            if (r.dorvatPort() >= 0) assertEquals(r.session().clientPort(), r.dorvatPort(), CrossTierText.of(t));
        // The test's own connection: this JVM has no agent.
        CrossTier.Row own = named(t, "velmira-console").get(0);
        assertNull(own.owner(), CrossTierText.of(t));
        assertEquals("", own.problem());
    }

    @Test
    @Order(3)
    void theLockWaiterNamesItsBlockerAndBothTheirThreads() throws Exception {
        CrossTier.Table t = until(table -> {
            CrossTier.Row w = named(table, "pg-lock-waiter").get(0);
            CrossTier.Row h = named(table, "pg-lock-holder").get(0);
            if (!w.session().waitEventType().equals("Lock")) return "the waiter waits on " + w.session().waitEventType();
            if (!w.session().blockedBy().equals(List.of(h.session().pid())))
                return "the waiter is blocked by " + w.session().blockedBy() + ", not " + h.session().pid();
            String wrong = mapsToItsThread(w);
            return wrong != null ? wrong : mapsToItsThread(h);
        });
        CrossTier.Row w = named(t, "pg-lock-waiter").get(0);
        assertTrue(w.session().query().startsWith("update demo_row"), w.session().query());
        // The holder sleeps inside the transaction that took the row's lock.
        assertTrue(named(t, "pg-lock-holder").get(0).session().query().contains("pg_sleep"));
    }

    @Test
    @Order(4)
    void aChurningPoolLeavesTheLiveSessionsCorrelated() throws Exception {
        for (int round = 0; round < CHURN_ROUNDS; ++round) {
            int seen = app.lineCount();
            app.send("churn " + POOL);
            assertNotNull(app.awaitLine("churned ", seen, WAIT_MS), "round " + round + ": the pool did not churn");
            // Every round's correlation reports the pool's new ports to the console.
            assertTrue(correlate().mismatches().isEmpty(), "round " + round);
        }
        CrossTier.Table t = correlate();
        List<CrossTier.Row> pool = named(t, "pg-pool-");
        assertEquals(POOL, pool.size(), CrossTierText.of(t));
        for (CrossTier.Row r : pool) assertEquals("", r.problem(), CrossTierText.of(t));
        // The connections held from the start are found as before.
        for (CrossTier.Row r : named(t, "pg-hold-")) assertNull(mapsToItsThread(r), CrossTierText.of(t));
    }

    @Test
    @Order(5)
    void afterTheChurnThePoolsLiveConnectionsHaveTheirOwner() throws Exception {
        assertEquals(CACHE_BOUND, Yol.getXcacheLimit());
        CrossTier.Table t = correlate();
        for (CrossTier.Row r : named(t, "pg-pool-")) {
            assertNotNull(r.owner(), CrossTierText.of(t));
            assertEquals(ID, r.jvm().id());
            assertEquals(r.session().clientPort(), r.dorvatPort());
        }
    }

    /** The table as a failure message shows it. */
    static final class CrossTierText {
        static String of(CrossTier.Table t) {
            StringBuilder b = new StringBuilder();
            for (CrossTier.Row r : t.rows()) {
                DbSessions.Session s = r.session();
                b.append(s.pid()).append(' ').append(s.application()).append(" port ").append(s.clientPort())
                        .append('/').append(r.dorvatPort()).append(' ').append(s.state()).append(" owner ")
                        .append(r.owner()).append(" thread ").append(r.call() == null ? "-" : r.call().threadName())
                        .append(r.problem().isEmpty() ? "" : " PROBLEM " + r.problem()).append('\n');
            }
            return b.toString();
        }
    }
}
