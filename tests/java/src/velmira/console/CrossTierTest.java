package velmira.console;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;

/** The console's side of cross-tier on PostgreSQL that needs no server: lists, answers, checks. */
class CrossTierTest {
    static DbSessions.Session session(int pid, int clientPort) {
        return new DbSessions.Session(pid, 5, 1_700_000_000_123_456L + pid, "postgres", "postgres", "app-" + pid,
                "127.0.0.1", clientPort, "active", "", "", "select 1", 0.1, List.of());
    }

    @Test
    void sessionListsStayWithinWhatTheAgentAcceptsAndNameEverySessionOnce() {
        for (int n : new int[] {1, 100, 137, 200, 1000}) {
            List<DbSessions.Session> s = new ArrayList<>();
            for (int i = 0; i < n; ++i) s.add(session(4_000_000 + i, 40000 + i));
            List<String> lists = CrossTier.sessionLists("127.0.0.1", s);
            int named = 0;
            for (String list : lists) {
                String[] f = list.split(",", -1);
                int count = Integer.parseInt(f[0]);
                assertEquals(1 + 4 * count + 1, f.length, n + ": " + list);
                StringBuilder pids = new StringBuilder();
                for (int i = 0; i < count; ++i) {
                    DbSessions.Session x = s.get(named + i);
                    assertEquals(x.instid() + "," + x.sid() + "," + Integer.toUnsignedString(x.audsid()) + ","
                            + x.spid(), String.join(",", f[1 + 4 * i], f[2 + 4 * i], f[3 + 4 * i], f[4 + 4 * i]));
                    pids.append(x.spid()).append(',');
                }
                // What the agent counts: client address, bar, process list, bar.
                assertTrue("127.0.0.1".length() + 1 + pids.length() + 1 <= 1023, n + ": " + pids.length());
                named += count;
            }
            assertEquals(n, named, "sessions named for " + n);
        }
        assertEquals(List.of(), CrossTier.sessionLists("127.0.0.1", List.of()));
    }

    @Test
    void aSessionIsAMismatchWhenDorvatsPortIsNotTheDatabasesOwn() {
        DbSessions.Session s = session(300, 41000);
        String mine = s.instid() + "," + s.sid();
        Object[][] cases = {
            // found under the database's port, dorvat's port (-1: no owner), problem expected
            {mine, 41000, ""},
            {mine, -1, ""},
            {mine, 41001, "dorvat: client port 41001, pg_stat_activity: 41000"},
            {"", -1, "dorvat reported no client port 41000 for pid 300"},
            {"ERROR", -1, "dorvat reported no client port 41000 for pid 300"},
            {"5,301", -1, "client port 41000 is session 5,301 in dorvat's answers, not " + mine},
        };
        for (Object[] c : cases)
            assertEquals(c[2], CrossTier.problem(s, (String) c[0], (Integer) c[1]), c[0] + " " + c[1]);
    }

    @Test
    void getdbdataRecordsGiveTheThreadInACallAndItsFramesByClientPort() {
        char fs = 0x1C, gs = 0x1D, rs = 0x1E;
        String answer = "connections" + gs + "3"
                + fs + "conn" + gs + "127.0.0.1:5432" + gs + "40001" + gs + "27" + gs + "pg-slow" + gs + "RUNNABLE"
                + rs + "at" + gs + "sun.nio.ch.Net" + gs + "poll" + gs + "Net.java" + gs + "native"
                + rs + "at" + gs + "org.postgresql.jdbc.PgStatement" + gs + "execute" + gs + "PgStatement.java" + gs
                + "290"
                + fs + "conn" + gs + "127.0.0.1:5432" + gs + "40002" + gs + "^" + gs + "^" + gs + "^"
                + fs + "conn" + gs + "127.0.0.1:5432" + gs + "40003";
        Map<String, CrossTier.Call> calls = CrossTier.dbCalls(new CrossTier.Jvm("h", "7101", 3, "h:7101"), answer);
        assertEquals(1, calls.size(), calls.toString());
        CrossTier.Call c = calls.get("7101:40001");
        assertEquals("pg-slow", c.threadName());
        assertEquals("RUNNABLE", c.state());
        assertEquals(List.of("sun.nio.ch.Net.poll(Net.java:native)",
                "org.postgresql.jdbc.PgStatement.execute(PgStatement.java:290)"), c.frames());
        assertNull(calls.get("7101:40002"));
        assertEquals(Map.of(), CrossTier.dbCalls(new CrossTier.Jvm("h", "1", 0, "h:1"), ""));
    }

    @Test
    void theSidNameIsTheConnectStringAfterItsLastColon() {
        String[][] cases = {
            {"jdbc:postgresql://127.0.0.1:5432/postgres", "5432/postgres"},
            {"jdbc:postgresql://db.example:6000/sales?round=3", "6000/sales?round=3"},
            {"nocolon", ""},
        };
        for (String[] c : cases) assertEquals(c[1], CrossTier.sidName(c[0]), c[0]);
    }

    @Test
    void aDatabaseOverLoopbackIsThisHostByNameAsTheListenerRecordsItsAgent() throws Exception {
        String self = java.net.InetAddress.getLocalHost().getHostName();
        String[][] cases = {{"127.0.0.1", self}, {"localhost", self}, {"db.example.net", "db.example.net"},
            {"10.0.0.7", "10.0.0.7"}};
        for (String[] c : cases) assertEquals(c[1], CrossTier.agentHost(c[0]), c[0]);
    }
}
