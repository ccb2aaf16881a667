package velmira.test.requests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.security.KeyStore;
import java.security.cert.CertificateFactory;
import java.security.cert.X509Certificate;
import java.util.ArrayList;
import java.util.List;
import javax.net.ssl.KeyManagerFactory;
import javax.net.ssl.SSLContext;
import javax.net.ssl.SSLParameters;
import javax.net.ssl.SSLSocket;
import javax.net.ssl.TrustManagerFactory;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * A Java agent on the JDK's own TLS (the implementation real agents use)
 * against the native listener with secure 1: its key from the agent's
 * wallet.p12, its trust from the CA of tools/make-wallets.
 */
class TlsAgentTest {
    static final String TERM = "|\t|\t\t||";
    static final String PASSWORD = "tls-agent-test-pw";
    static Path wallets;
    static SSLContext context;

    @BeforeAll
    static void start() throws Exception {
        wallets = Wallets.make("tls-agent-test", PASSWORD);
        context = clientContext(wallets.resolve("agent/wallet.p12"), wallets.resolve("ca.pem"));
        Console.start(1, "file:" + wallets.resolve("console"), PASSWORD);
    }

    @AfterAll
    static void stop() throws Exception {
        assertTrue(Console.stop(10_000));
        Wallets.remove(wallets);
    }

    static SSLContext clientContext(Path p12, Path caPem) throws Exception {
        KeyStore keys = KeyStore.getInstance("PKCS12");
        try (InputStream in = new FileInputStream(p12.toFile())) {
            keys.load(in, PASSWORD.toCharArray());
        }
        KeyManagerFactory kmf = KeyManagerFactory.getInstance(KeyManagerFactory.getDefaultAlgorithm());
        kmf.init(keys, PASSWORD.toCharArray());
        KeyStore trust = KeyStore.getInstance("PKCS12");
        trust.load(null, null);
        try (InputStream in = new FileInputStream(caPem.toFile())) {
            X509Certificate ca = (X509Certificate) CertificateFactory.getInstance("X.509")
                    .generateCertificate(in);
            trust.setCertificateEntry("ca", ca);
        }
        TrustManagerFactory tmf = TrustManagerFactory.getInstance(TrustManagerFactory.getDefaultAlgorithm());
        tmf.init(trust);
        SSLContext c = SSLContext.getInstance("TLS");
        c.init(kmf.getKeyManagers(), tmf.getTrustManagers(), null);
        return c;
    }

    /** A Java agent over TLS: registers, answers PING, answers requests with "tls-answer". */
    static final class TlsAgent implements AutoCloseable {
        final String agentId;
        final SSLSocket socket;
        final List<String> requests = new ArrayList<>();
        private final Thread reader;

        TlsAgent(String agentId) throws IOException {
            this.agentId = agentId;
            socket = (SSLSocket) context.getSocketFactory().createSocket("127.0.0.1", Console.port);
            SSLParameters params = socket.getSSLParameters();
            params.setEndpointIdentificationAlgorithm("HTTPS");  // the console's certificate names 127.0.0.1
            socket.setSSLParameters(params);
            socket.setTcpNoDelay(true);
            socket.startHandshake();
            String reg = "AJVMSimvendor|1.0|" + agentId + "|Linux|sim|0|512|4|jid|^||1099|pool1|0|-Xmx64m" + TERM;
            socket.getOutputStream().write(reg.getBytes(StandardCharsets.ISO_8859_1));
            reader = new Thread(this::serve, "tls-" + agentId);
            reader.setDaemon(true);
            reader.start();
        }

        private void serve() {
            ByteArrayOutputStream pending = new ByteArrayOutputStream();
            byte[] buf = new byte[65536];
            try {
                InputStream in = socket.getInputStream();
                OutputStream out = socket.getOutputStream();
                for (;;) {
                    int n = in.read(buf);
                    if (n <= 0) break;
                    if (pending.size() == 0 && n == 5 && buf[0] == 'P' && buf[4] == 0) {
                        out.write("PING-A\0".getBytes(StandardCharsets.ISO_8859_1));
                        continue;
                    }
                    pending.write(buf, 0, n);
                    String text = pending.toString(StandardCharsets.ISO_8859_1);
                    if (!text.endsWith(TERM)) continue;
                    pending.reset();
                    synchronized (this) {
                        requests.add(text.substring(0, text.length() - TERM.length()));
                        notifyAll();
                    }
                    out.write(("tls-answer" + Console.US + TERM).getBytes(StandardCharsets.ISO_8859_1));
                }
            } catch (IOException e) {
                // the connection ended
            }
        }

        synchronized boolean waitFor(String part, long timeoutMs) throws InterruptedException {
            long end = System.currentTimeMillis() + timeoutMs;
            for (;;) {
                for (String r : requests) if (r.contains(part)) return true;
                long left = end - System.currentTimeMillis();
                if (left <= 0) return false;
                wait(left);
            }
        }

        @Override
        public void close() throws IOException {
            socket.close();
        }
    }

    @Test
    void aJdkTlsAgentRegistersAndAnswersAndAResumedSessionRegistersToo() throws Exception {
        try (TlsAgent first = new TlsAgent("8101")) {
            assertTrue(first.waitFor("activethreads", 10_000), "first agent not registered");
            Console.Result r = Console.reqTo("8101", "jvminfo", null, null, null);
            assertEquals(0, r.code(), r.text());
            assertTrue(r.text().contains("tls-answer"), r.text());
            // A second connection from the same context resumes the session.
            try (TlsAgent second = new TlsAgent("8102")) {
                assertTrue(second.waitFor("activethreads", 10_000), "resumed agent not registered");
                Console.Result r2 = Console.reqTo("8102", "jvminfo", null, null, null);
                assertEquals(0, r2.code(), r2.text());
                assertTrue(r2.text().contains("tls-answer"), r2.text());
            }
        }
    }
}
