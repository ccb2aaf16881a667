package velmira.test.requests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;
import velmira.test.LocalHost;
import zarnek.tolvam.e2e.model.qm7x.common.xtier;

/**
 * Cross-tier correlation end to end: a stand-in database server on
 * loopback (build/dbstandin, one server process per connection), the real
 * dorvat registered with the listener over a plain link and reading the
 * kernel's tables, Java-side connections to the stand-in, and a simulated
 * Java agent that reports their client ports in its "getdbdata" answer.
 */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class XtierTest {
    static final char FS = 0x1C, GS = 0x1D, US = 0x1F;
    static final String DB_AGENT = "9901";
    static final String USER = "xtieruser";
    /** Entries of the client-port table: it keeps the ports reported last. */
    static final int PORT_TABLE = 256;

    static Process standin;
    static Process dorvat;
    static int dbPort;
    /**
     * The database host as the console knows it: dorvat connects from
     * 127.0.0.1, so it is registered under this machine's name and the
     * address that name resolves to, and cross-tier questions name that host.
     */
    static String dbHost;
    static String dbAddress;

    @BeforeAll
    static void start() throws Exception {
        Console.start();
        String build = System.getenv("VELMIRA_BUILD");
        standin = new ProcessBuilder(build + "/dbstandin")
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        BufferedReader out = new BufferedReader(
                new InputStreamReader(standin.getInputStream(), StandardCharsets.US_ASCII));
        String line = out.readLine();
        assertTrue(line != null && line.startsWith("PORT "), String.valueOf(line));
        dbPort = Integer.parseInt(line.substring(5));

        ProcessBuilder pb = new ProcessBuilder(build + "/dorvat", "yolconshost=127.0.0.1",
                "yolconsport=" + Console.port, "yolsecurecommunication=2",
                "yolwalletlocation=file:/unused", "yolwalletpassword=unused", "yolloglevel=0",
                "yolconsretry=1", "yoljvmid=" + DB_AGENT);
        pb.environment().put("LOGNAME", USER);
        dorvat = pb.redirectError(ProcessBuilder.Redirect.INHERIT)
                .redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
        long end = System.nanoTime() + 30_000_000_000L;
        while (!Console.slots.containsKey(DB_AGENT)) {
            if (System.nanoTime() > end || !dorvat.isAlive())
                throw new AssertionError("dorvat did not register");
            Thread.sleep(20);
        }
        dbHost = Console.hosts.get(DB_AGENT);
        dbAddress = LocalHost.address();
    }

    @AfterAll
    static void stop() throws Exception {
        for (Process p : new Process[] {dorvat, standin}) {
            if (p == null) continue;
            p.getOutputStream().close();
            p.destroy();
            p.waitFor();
        }
    }

    /** A connection of the Java side to the stand-in and its server process. */
    record Conn(Socket socket, String spid, int clientPort) {}

    static List<Conn> connect(int n) throws IOException {
        List<Conn> conns = new ArrayList<>();
        for (int i = 0; i < n; ++i) {
            Socket s = new Socket("127.0.0.1", dbPort);
            s.setSoTimeout(10_000);
            BufferedReader in = new BufferedReader(
                    new InputStreamReader(s.getInputStream(), StandardCharsets.US_ASCII));
            String hello = in.readLine();
            assertTrue(hello != null && hello.startsWith("PID "), String.valueOf(hello));
            conns.add(new Conn(s, hello.substring(4), s.getLocalPort()));
        }
        return conns;
    }

    static String connectString() {
        return "jdbc:zdb:thin:@127.0.0.1:" + dbPort + ":ORCL";
    }

    static String sessionList(List<Conn> conns, int instid) {
        StringBuilder b = new StringBuilder().append(conns.size()).append(',');
        for (int i = 0; i < conns.size(); ++i) {
            b.append(instid).append(',').append(100 + i).append(',').append(5000 + i).append(',')
                    .append(conns.get(i).spid()).append(',');
        }
        return b.toString();
    }

    /** A Java agent whose "getdbdata" answer names the connections' client ports. */
    static Sim reportingAgent(int agentId, List<Conn> conns) throws Exception {
        StringBuilder answer = new StringBuilder();
        for (Conn c : conns) answer.append(FS).append("conn").append(GS).append("sql").append(GS)
                .append(c.clientPort());
        answer.append(US);
        Sim sim = Sim.start(agentId, 1, "--answer", answer.toString());
        String id = String.valueOf(agentId);
        assertEquals(0, Console.reqTo(id, "getdbdata", null, null, null).code());
        return sim;
    }

    static void roundTrip(int n, int instid, int agentId) throws Exception {
        List<Conn> conns = connect(n);
        try (Sim sim = reportingAgent(agentId, conns)) {
            String id = String.valueOf(agentId);
            xtier.pids2ports(connectString(), dbHost, String.valueOf(dbPort), "127.0.0.1",
                    sessionList(conns, instid), USER, -1);
            for (int i = 0; i < n; ++i) {
                Conn c = conns.get(i);
                assertEquals(instid + "," + (100 + i), xtier.findSID4portincache(connectString(),
                        "127.0.0.1", String.valueOf(c.clientPort())), "connection " + i);
                String info = xtier.getThreadInfo(instid, 100 + i, 5000 + i,
                        ",ORCL,10.255.255.1," + dbAddress + ",", 0, 0, 0);
                if (n - i <= PORT_TABLE) {
                    assertEquals(Console.hosts.get(id) + "," + id + "," + Console.slot(id) + ","
                            + c.clientPort(), info, "connection " + i);
                } else {
                    assertNull(info, "connection " + i + " reported before the table's last "
                            + PORT_TABLE);
                }
            }
            assertNull(xtier.getThreadInfo(instid, 100, 4999, ",ORCL," + dbAddress + ",", 0, 0, 0));
        } finally {
            for (Conn c : conns) c.socket().close();
        }
    }

    @Test
    @Order(1)
    void emptyCacheFindsNothing() {
        assertEquals("", xtier.findSID4portincache(connectString(), "127.0.0.1", "40000"));
        assertNull(xtier.getThreadInfo(1, 1, 1, ",ORCL,127.0.0.1,", 0, 0, 0));
    }

    @Test
    @Order(2)
    void fiveSessionsMapBothWays() throws Exception {
        roundTrip(5, 1, 7801);
    }

    @Test
    @Order(3)
    void threeHundredSessionsNeedSeveralRequests() throws Exception {
        roundTrip(300, 2, 7802);
    }

    /** Error answers of an agent chosen by index, and a host that does not resolve. */
    @Test
    @Order(4)
    void errorAnswersAndUnknownHostsAddNothing() throws Exception {
        List<Conn> conns = connect(2);
        try {
            String list = sessionList(conns, 3);
            for (String[] c : new String[][] {{"7811", "Request TIMED OUT" + US},
                    {"7812", "Unable to complete Request, Try Again" + US}}) {
                try (Sim sim = Sim.start(Integer.parseInt(c[0]), 1, "--answer", c[1])) {
                    xtier.pids2ports(connectString(), "127.0.0.1", String.valueOf(dbPort),
                            "127.0.0.1", list, USER, Console.slot(c[0]));
                    // The rules push comes first, then the question.
                    String asked = sim.awaitRequests(c[0], 2).get(1);
                    assertTrue(asked.startsWith("4|xtier01|" + dbPort + "|127.0.0.1|"), asked);
                }
            }
            xtier.pids2ports(connectString(), "no-such-host.invalid", String.valueOf(dbPort),
                    "127.0.0.1", list, USER, -1);
            xtier.pids2ports(connectString(), "127.0.0.1", String.valueOf(dbPort),
                    "no-such-host.invalid", list, USER, -1);
            for (Conn c : conns) {
                assertEquals("", xtier.findSID4portincache(connectString(), "127.0.0.1",
                        String.valueOf(c.clientPort())));
            }
            assertEquals("", xtier.findSID4portincache(connectString(), "no-such-host.invalid", "1"));
        } finally {
            for (Conn c : conns) c.socket().close();
        }
    }

    @Test
    void name4ipGivesTheOfficialNameOrTheArgument() {
        assertEquals("localhost", xtier.name4ip("127.0.0.1"));
        assertEquals("no-such-host.invalid", xtier.name4ip("no-such-host.invalid"));
        assertNull(xtier.getThreadInfo(1, 1, 1, "no commas", 0, 0, 0));
    }
}
