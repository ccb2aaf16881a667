package velmira.test.requests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.List;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;

/**
 * The real agent over TLS with the agent wallet of tools/make-wallets (the
 * client role, the console's certificate checked against the address it
 * dialled) against this JVM's listener with secure 1; and a wallet that
 * does not open with the password fails the load instead of ending the
 * application later.
 */
class TlsRealAgentTest {
    static final String ID = "7501";
    static final String PASSWORD = "tls-real-agent-pw";
    static Path wallets;
    static Path passwordFile;
    static Path heapDir;
    static AgentApp app;

    @BeforeAll
    static void start() throws Exception {
        AgentApp.assumeAgentBuilt();
        wallets = Wallets.make("tls-real-agent", PASSWORD);
        passwordFile = wallets.resolve("password");
        Files.writeString(passwordFile, PASSWORD + "\n");
        Files.setPosixFilePermissions(passwordFile, PosixFilePermissions.fromString("rw-------"));
        heapDir = Files.createDirectory(wallets.resolve("heap"));
        Console.answers.put(ID, "shop|tls-app|1|0|" + heapDir);
        Console.start(1, "file:" + wallets.resolve("console"), PASSWORD);
        app = AgentApp.start("console=127.0.0.1:" + Console.port + ",id=" + ID + ",pool=shop,secure=1,wallet=file:"
                + wallets.resolve("agent") + ",password-file=" + passwordFile);
        RealAgentTest.awaitRegistered(ID, app);
    }

    @AfterAll
    static void stop() throws Exception {
        if (app != null) app.close();
        if (Console.port != 0) Console.stop(10_000);
        Wallets.remove(wallets);
    }

    @Test
    void requestsAndTheHeapDumpNoticeTravelOverTls() throws Exception {
        List<String[]> l = RealAgentTest.lines(RealAgentTest.answer(ID, "thrinfo", null, null));
        assertEquals("BLOCKED", RealAgentTest.lineOf(l, "demo-lock-waiter")[2]);
        String stacks = RealAgentTest.answer(ID, "stackinfo", null, null);
        assertTrue(stacks.contains("parkedFrame"), stacks);
        int slot = Console.slot(ID);
        String a = RealAgentTest.answer(ID, "jvmheapdump", null, null);
        assertTrue(a.startsWith("JVM Heap dump started."), a);
        long end = System.currentTimeMillis() + 60_000;
        while (Yol.isDumpingHeap(slot) != 0 && System.currentTimeMillis() < end) Thread.sleep(20);
        assertEquals(0, Yol.isDumpingHeap(slot), "no completion notice over TLS");
        try (InputStream in = Files.newInputStream(Path.of(a.substring(a.indexOf('/'))))) {
            assertEquals("JAVA PROFILE 1.0.2", new String(in.readNBytes(18), StandardCharsets.ISO_8859_1));
        }
        assertTrue(!app.stderr().contains(PASSWORD), "the password was printed");
    }

    @Test
    void aSecureAgentNeverSpeaksInTheClearToAPlainListener() throws Exception {
        try (java.net.ServerSocket plain = RawConsoleAgentTest.listen(0);
                AgentApp clear = AgentApp.start("console=127.0.0.1:" + plain.getLocalPort() + ",id=7502,secure=1,"
                        + "wallet=" + wallets.resolve("agent") + ",password-file=" + passwordFile)) {
            try (java.net.Socket c = plain.accept()) {
                c.setSoTimeout(10_000);
                byte[] first = c.getInputStream().readNBytes(5);
                // A TLS handshake record (type 22, version 3.x), never the registration.
                assertEquals(0x16, first[0], new String(first, StandardCharsets.ISO_8859_1));
                assertEquals(3, first[1]);
            }
        }
    }

    @Test
    void aWrongPasswordFailsTheLoadAndNamesTheWallet() throws Exception {
        Path wrong = wallets.resolve("wrong-password");
        Files.writeString(wrong, "not-the-password\n");
        String[] r = AgentApp.run(60, System.getProperty("java.home") + "/bin/java",
                "-agentpath:" + AgentApp.LIBRARY + "=console=127.0.0.1:" + Console.port + ",secure=1,wallet="
                        + wallets.resolve("agent") + ",password-file=" + wrong,
                "-version");
        assertTrue(!r[0].equals("0"), r[1]);
        assertTrue(r[1].contains("YOL Agent: wallet \"" + wallets.resolve("agent") + "\" does not open"), r[1]);
        assertTrue(!r[1].contains("not-the-password"), r[1]);
    }
}
