package velmira.test.requests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import velmira.test.LocalHost;
import zarnek.tolvam.e2e.model.qm7x.common.xtier;

/**
 * Cross-tier correlation with the real agent: the demo application serves
 * its own "database" port and holds one connection to it inside a
 * java.sql.Statement call; the real dorvat maps the serving process (the
 * application itself) to the client port; the agent's "getdbdata" answer
 * gives the console that client port, so getThreadInfo finds the agent,
 * and the same record names the thread in the call.
 */
class XtierRealAgentTest {
    static final String DB_AGENT = "9951";
    static final String ID = "7601";
    static final String USER = "xtieragent";
    static Process dorvat;
    static AgentApp app;
    static int dbPort;

    @BeforeAll
    static void start() throws Exception {
        AgentApp.assumeAgentBuilt();
        Console.start();
        ProcessBuilder pb = new ProcessBuilder(AgentApp.BUILD + "/dorvat", "yolconshost=127.0.0.1",
                "yolconsport=" + Console.port, "yolsecurecommunication=2", "yolwalletlocation=file:/unused",
                "yolwalletpassword=unused", "yolloglevel=0", "yolconsretry=1", "yoljvmid=" + DB_AGENT);
        pb.environment().put("LOGNAME", USER);
        dorvat = pb.redirectError(ProcessBuilder.Redirect.INHERIT).redirectOutput(ProcessBuilder.Redirect.DISCARD)
                .start();
        dbPort = AgentApp.freePort();
        app = AgentApp.start("console=127.0.0.1:" + Console.port + ",id=" + ID + ",dbport=" + dbPort, "--db",
                String.valueOf(dbPort));
        RealAgentTest.awaitRegistered(DB_AGENT, app);
        RealAgentTest.awaitRegistered(ID, app);
    }

    @AfterAll
    static void stop() throws Exception {
        if (app != null) app.close();
        if (dorvat != null) {
            dorvat.destroy();
            dorvat.waitFor();
        }
        if (Console.port != 0) Console.stop(10_000);
    }

    @Test
    void getThreadInfoFindsTheAgentOfTheConnectionAndGetdbdataItsThread() throws Exception {
        // The record that names the thread in the JDBC call (it may take a
        // moment to reach its read).
        String[] rec = null;
        long end = System.currentTimeMillis() + 10_000;
        while (System.currentTimeMillis() < end) {
            Console.Result r = Console.reqTo(ID, "getdbdata", null, null, null);
            assertEquals(0, r.code(), r.text());
            int fs = r.text().indexOf(0x1C);
            assertTrue(fs > 0, r.text());
            rec = r.text().substring(fs + 1).split(String.valueOf(Console.RS))[0].split(String.valueOf(Console.GS));
            if (rec.length > 4 && rec[4].equals("demo-jdbc")) break;
            Thread.sleep(100);
        }
        assertEquals("demo-jdbc", rec[4], Arrays.toString(rec));
        String clientPort = rec[2];
        String url = "jdbc:zdb:thin:@127.0.0.1:" + dbPort + ":ORCL";
        // Session 100 of instance 1 is served by the application's own process.
        xtier.pids2ports(url, Console.hosts.get(DB_AGENT), String.valueOf(dbPort), "127.0.0.1",
                "1,1,100,5000," + app.pid + ",", USER, -1);
        assertEquals("1,100", xtier.findSID4portincache(url, "127.0.0.1", clientPort));
        String info = xtier.getThreadInfo(1, 100, 5000, ",ORCL,10.255.255.1," + LocalHost.address() + ",", 0, 0, 0);
        assertEquals(Console.hosts.get(ID) + "," + ID + "," + Console.slot(ID) + "," + clientPort, info);
    }
}
