package velmira.console;

import java.sql.Array;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.util.ArrayList;
import java.util.List;
import java.util.Properties;

/**
 * The sessions of a PostgreSQL server as its pg_stat_activity shows them,
 * read over the console's own JDBC connection, and how each maps onto the
 * cross-tier cache's identity of a session:
 *
 *   instance id = datid (the OID of the session's database)
 *   SID         = pid (the backend's process id; unique among live sessions)
 *   AUDSID      = backend_start folded to 32 bits: a new backend that
 *                 reuses an old one's pid has another start
 *   spid        = pid as text (the server process dorvat looks at)
 *
 * Only sessions over TCP are listed: the others have no client port. The
 * driver (org.postgresql.Driver) must be on the class path at run time.
 * Stateless; any thread.
 */
public final class DbSessions {
    /** One client backend. Texts are "" where the server has none. */
    public record Session(int pid, int datid, long backendStartMicros, String user, String database,
            String application, String clientAddress, int clientPort, String state, String waitEventType,
            String waitEvent, String query, double querySeconds, List<Integer> blockedBy) {
        public int instid() {
            return datid;
        }

        public int sid() {
            return pid;
        }

        public int audsid() {
            return (int) (backendStartMicros ^ (backendStartMicros >>> 32));
        }

        public String spid() {
            return Integer.toString(pid);
        }
    }

    static final String QUERY = "select pid, datid, datname, usename, application_name, host(client_addr),"
            + " client_port, state, wait_event_type, wait_event, query,"
            + " (extract(epoch from backend_start) * 1000000)::bigint,"
            + " coalesce(extract(epoch from clock_timestamp() - query_start), 0)::float8,"
            // Only a session that waits on a lock has blockers; asking for
            // every session's would take the lock manager's locks each time.
            + " case when wait_event_type = 'Lock' then pg_blocking_pids(pid) end"
            + " from pg_stat_activity where backend_type = 'client backend' and client_port > 0"
            + " order by pid";

    private DbSessions() {}

    /** A connection as the superuser postgres, its application name "velmira-console". */
    public static Connection connect(String url, String password) throws SQLException {
        Properties p = new Properties();
        p.setProperty("user", "postgres");
        p.setProperty("password", password);
        p.setProperty("ApplicationName", "velmira-console");
        return DriverManager.getConnection(url, p);
    }

    /** The client backends over TCP, by pid. */
    public static List<Session> read(Connection c) throws SQLException {
        List<Session> out = new ArrayList<>();
        try (PreparedStatement s = c.prepareStatement(QUERY); ResultSet r = s.executeQuery()) {
            while (r.next()) {
                List<Integer> blockers = new ArrayList<>();
                Array a = r.getArray(14);
                if (a != null) {
                    for (Object o : (Object[]) a.getArray()) blockers.add(((Number) o).intValue());
                    a.free();
                }
                out.add(new Session(r.getInt(1), r.getInt(2), r.getLong(12), text(r, 4), text(r, 3), text(r, 5),
                        text(r, 6), r.getInt(7), text(r, 8), text(r, 9), text(r, 10), text(r, 11), r.getDouble(13),
                        List.copyOf(blockers)));
            }
        }
        return out;
    }

    private static String text(ResultSet r, int column) throws SQLException {
        String s = r.getString(column);
        return s == null ? "" : s;
    }
}
