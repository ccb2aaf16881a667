package velmira.test.requests;

import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import velmira.test.LocalHost;

/**
 * Cross-tier correlation over TLS end to end: the listener with secure 1
 * and the console wallet, the real dorvat with secure communication 1 and
 * the agent wallet (its password on standard input), and simulated Java
 * agents over TLS; the questions and answers of {@link XtierTest}.
 */
class DorvatTlsTest {
    static final String PASSWORD = "dorvat-tls-test-pw";
    static Path wallets;
    static Process standin;
    static Process dorvat;

    static Process startDorvat(String consoleHost, String jvmId) throws Exception {
      return startDorvat(consoleHost, jvmId, ProcessBuilder.Redirect.INHERIT);
    }

    static Process startDorvat(String consoleHost, String jvmId, ProcessBuilder.Redirect err)
        throws Exception {
      ProcessBuilder pb = new ProcessBuilder(System.getenv("VELMIRA_BUILD") + "/dorvat",
          "yolconshost=" + consoleHost, "yolconsport=" + Console.port, "yolsecurecommunication=1",
          "yolwalletlocation=file:" + wallets.resolve("agent"), "yolloglevel=0", "yolconsretry=1",
          "yoljvmid=" + jvmId);
      pb.environment().put("LOGNAME", XtierTest.USER);
      Process p = pb.redirectError(err).redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
      OutputStream in = p.getOutputStream();
      in.write((PASSWORD + "\n").getBytes(StandardCharsets.ISO_8859_1));
      in.flush();
      return p;
    }

    static void stopProcess(Process p) throws Exception {
        if (p == null) return;
        p.getOutputStream().close();
        p.destroy();
        p.waitFor();
    }

    @BeforeAll
    static void start() throws Exception {
        wallets = Wallets.make("dorvat-tls-test", PASSWORD);
        Console.start(1, "file:" + wallets.resolve("console"), PASSWORD);
        Sim.walletDir = wallets.resolve("agent").toString();
        Sim.walletPassword = PASSWORD;

        standin = new ProcessBuilder(System.getenv("VELMIRA_BUILD") + "/dbstandin")
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        BufferedReader out = new BufferedReader(
                new InputStreamReader(standin.getInputStream(), StandardCharsets.US_ASCII));
        String line = out.readLine();
        assertTrue(line != null && line.startsWith("PORT "), String.valueOf(line));
        XtierTest.dbPort = Integer.parseInt(line.substring(5));

        dorvat = startDorvat("127.0.0.1", XtierTest.DB_AGENT);
        long end = System.nanoTime() + 30_000_000_000L;
        while (!Console.slots.containsKey(XtierTest.DB_AGENT)) {
            if (System.nanoTime() > end || !dorvat.isAlive())
                throw new AssertionError("dorvat did not register over TLS");
            Thread.sleep(20);
        }
        XtierTest.dbHost = Console.hosts.get(XtierTest.DB_AGENT);
        XtierTest.dbAddress = LocalHost.address();
    }

    @AfterAll
    static void stop() throws Exception {
        stopProcess(dorvat);
        stopProcess(standin);
        assertTrue(Console.stop(10_000));
        Wallets.remove(wallets);
    }

    /**
     * True once p's standard error has shown count lines containing text,
     * within timeoutMs; every line read is passed on to this process's
     * standard error, and the rest of the stream keeps being passed on.
     */
    static boolean awaitLines(Process p, String text, int count, long timeoutMs) throws Exception {
      CountDownLatch seen = new CountDownLatch(count);
      Thread pump = new Thread(() -> {
        try (BufferedReader r =
                 new BufferedReader(new InputStreamReader(p.getErrorStream(), StandardCharsets.ISO_8859_1))) {
          for (String line; (line = r.readLine()) != null;) {
            System.err.println(line);
            if (line.contains(text))
              seen.countDown();
          }
        } catch (IOException ended) {
          // The process has gone.
        }
      }, "dorvat-stderr");
      pump.setDaemon(true);
      pump.start();
      return seen.await(timeoutMs, TimeUnit.MILLISECONDS);
    }

    @Test
    void sessionsMapBothWaysThroughDorvatOverTls() throws Exception {
        XtierTest.roundTrip(5, 1, 7901);
    }

    /**
     * 127.0.0.2 reaches the listener but is not a name on the console's
     * certificate: dorvat refuses the console, never registers, and keeps
     * retrying instead of exiting.
     */
    @Test
    void aConsoleNotNamedByItsCertificateIsRefused() throws Exception {
      Process p = startDorvat("127.0.0.2", "9903", ProcessBuilder.Redirect.PIPE);
      try {
        // Each attempt sets up a TLS context; a second one is the retry
        // after the refusal (yolconsretry=1).
        assertTrue(
            awaitLines(p, "Yol Communication : Setting up context", 2, 30_000), "dorvat did not try again");
        assertTrue(p.isAlive(), "dorvat gave up instead of retrying");
        assertFalse(Console.slots.containsKey("9903"), "registered with an unnamed console");
        } finally {
            stopProcess(p);
        }
    }
}
