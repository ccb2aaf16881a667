package velmira.test.requests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.net.SocketTimeoutException;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.Random;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * The real agent against a console written here byte for byte: its
 * registration, PING, malformed and over-long requests, a request that
 * takes no answer, "xtier01" from the application's own kernel tables,
 * and a console that vanishes and comes back.
 */
class RawConsoleAgentTest {
    static final String TERM = "|\t|\t\t||";
    static final char GS = 0x1D, US = 0x1F;
    static ServerSocket listener;
    static AgentApp app;
    static Socket link;
    static int dbPort;

    @BeforeAll
    static void start() throws Exception {
        AgentApp.assumeAgentBuilt();
        listener = listen(0);
        dbPort = AgentApp.freePort();
        app = AgentApp.start("console=127.0.0.1:" + listener.getLocalPort() + ",id=7301,dbport=" + dbPort, "--db",
                String.valueOf(dbPort));
        link = acceptRegistration(listener);
    }

    @AfterAll
    static void stop() throws Exception {
        if (link != null) link.close();
        if (listener != null) listener.close();
        if (app != null) app.close();
    }

    static ServerSocket listen(int port) throws IOException {
        ServerSocket s = new ServerSocket();
        s.setReuseAddress(true);
        s.bind(new InetSocketAddress(InetAddress.getLoopbackAddress(), port));
        s.setSoTimeout(30_000);
        return s;
    }

    /** Accepts the agent's connection and checks its registration. */
    static Socket acceptRegistration(ServerSocket s) throws IOException {
        Socket c = s.accept();
        c.setSoTimeout(20_000);
        String reg = readMessage(c);
        assertTrue(reg.startsWith("AJVM"), reg);
        String[] f = reg.substring(4).split("\\|", 15);
        assertEquals(15, f.length, reg);
        assertEquals(System.getProperty("java.version"), f[1]);
        assertEquals("7301", f[2]);
        assertEquals("default", f[12]);
        assertEquals("0", f[13]);
        return c;
    }

    /** Reads until the last bytes are the terminator; returns the text without it. */
    static String readMessage(Socket c) throws IOException {
        InputStream in = c.getInputStream();
        ByteArrayOutputStream b = new ByteArrayOutputStream();
        byte[] buf = new byte[65536];
        for (;;) {
            int n = in.read(buf);
            if (n <= 0) throw new IOException("the agent closed the link after " + b.size() + " bytes");
            b.write(buf, 0, n);
            String t = b.toString(StandardCharsets.ISO_8859_1);
            if (t.endsWith(TERM)) return t.substring(0, t.length() - TERM.length());
        }
    }

    static String exchange(String request) throws IOException {
        send(request + TERM);
        return readMessage(link);
    }

    static void send(String bytes) throws IOException {
        link.getOutputStream().write(bytes.getBytes(StandardCharsets.ISO_8859_1));
    }

    static void ping() throws IOException {
        link.getOutputStream().write("PING\0".getBytes(StandardCharsets.ISO_8859_1));
        byte[] reply = link.getInputStream().readNBytes(7);
        assertArrayEquals("PING-A\0".getBytes(StandardCharsets.ISO_8859_1), reply);
    }

    @Test
    void pingMalformedUnknownAndOverLongRequestsAreAnsweredAndTheLinkStays() throws Exception {
        ping();
        assertEquals("ERROR: malformed request" + US, exchange("garbage"));
        assertEquals("ERROR: unsupported request showfoo 1" + US, exchange("1|showfoo|1"));
        assertEquals("ERROR: unsupported request showstack 3" + US, exchange("1|showstack|3"));
        char[] big = new char[30_000];
        Arrays.fill(big, 'x');
        assertEquals("ERROR: request too long" + US, exchange("1|showstack|" + new String(big)));
        // CZPRequest takes no answer: the next bytes are the PING's.
        send("4|NoProcessing|CZPRequest" + TERM);
        ping();
        assertTrue(exchange("1|showstack|256").contains(GS + "demo-parked" + GS + "WAITING"));
    }

    @Test
    void aHeapDumpIntoAFolderThatIsNotThereIsAnErrorAndNoDumpStarts() throws Exception {
        assertEquals("Changed yolheapdir to /nonexistent/heap" + US,
                exchange("4|NoProcessing|yolheapdir|/nonexistent/heap"));
        assertEquals("ERROR: the heap directory /nonexistent/heap is not a folder" + US, exchange("11|showmem|256"));
        // Without options 11 "showmem" 256 is no dump request at all.
        assertTrue(exchange("3|showmem|256").startsWith("ERROR: unsupported request showmem 256"));
    }

    @Test
    void randomRequestsAreAnsweredWithinTheirBounds() throws Exception {
        Random r = new Random(7301);
        String[] commands = {"showstack", "showyol", "showstack", "showyol", "", "|", "^"};
        for (int i = 0; i < 300; ++i) {
            StringBuilder q = new StringBuilder();
            q.append(r.nextInt(300) - 10).append('|').append(commands[r.nextInt(commands.length)]);
            int parts = r.nextInt(4);
            for (int p = 0; p < parts; ++p) {
                q.append('|');
                int len = r.nextInt(12);
                for (int k = 0; k < len; ++k) q.append((char) (0x20 + r.nextInt(0x5F)));
            }
            String text = q.toString();
            String a = exchange(text);
            assertTrue(a.length() < 10_000_000, text);
        }
        ping();
    }

    @Test
    void xtier01IsAnsweredFromTheApplicationsOwnKernelTables() throws Exception {
        String db = exchange("1|showstack|16384");
        int fs = db.indexOf(0x1C);
        assertTrue(fs > 0, db);
        String clientPort = db.substring(fs + 1).split(String.valueOf(GS))[2];
        // The application is its own database server here: its pid serves
        // the connection from 127.0.0.1 to the database port.
        String a = exchange("4|xtier01|" + dbPort + "|127.0.0.1|" + app.pid + ",1,|");
        assertEquals(app.pid + "," + clientPort + ",|", a);
        assertTrue(exchange("4|xtier01|notaport").startsWith("ERROR Invalid parameters"));
    }

    @Test
    void theAgentComesBackToAConsoleThatVanished() throws Exception {
        assertEquals("Changed yolretry to 1" + US, exchange("4|NoProcessing|yolretry|1"));
        int port = listener.getLocalPort();
        link.close();
        listener.close();
        Thread.sleep(300);
        listener = listen(port);
        link = acceptRegistration(listener);
        ping();
        assertTrue(exchange("1|showstack|256").contains(GS + "demo-lock-waiter" + GS + "BLOCKED"));
        // A second loss is survived the same way.
        link.close();
        link = acceptRegistration(listener);
        assertTrue(app.process.isAlive());
        assertTrue(exchange("65|showyol|128").contains("pid" + GS + app.pid));
    }

    @Test
    void aReadTimeoutDoesNotApply() throws Exception {
        // A silent console keeps the link: nothing is answered, nothing is closed.
        link.setSoTimeout(1500);
        try {
            link.getInputStream().read();
            throw new AssertionError("the agent sent something unasked");
        } catch (SocketTimeoutException expected) {
            // quiet, as it should be
        } finally {
            link.setSoTimeout(20_000);
        }
        ping();
    }
}
