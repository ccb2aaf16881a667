package velmira.test.link;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/**
 * A simulated agent in Java that speaks the same bytes as tools/agentsim:
 * registers, answers PING with "PING-A" and its NUL, records every request
 * (without its terminator) and answers it with "OK" and US followed by the
 * terminator. "CZPRequest" is not answered.
 */
final class SimAgent implements AutoCloseable {
    static final String TERM = "|\t|\t\t||";

    final String agentId;
    final boolean db;
    String logLevel = "0";
    String pool = "pool1";
    String optLevel = "0";
    String inputArgs = "-Xmx64m";
    String addresses = "";
    /** Closes the connection instead of answering the first request. */
    boolean closeOnFirstRequest = false;

    private Socket socket;
    private final List<String> requests = new ArrayList<>();
    private volatile boolean closed = false;
    private Thread reader;

    SimAgent(String agentId, boolean db) {
        this.agentId = agentId;
        this.db = db;
    }

    String vendor() {
        return db ? "Zarnek" : "Simvendor";
    }

    String registration() {
        return "A" + (db ? "JDB" : "JVM") + vendor() + "|1.0|" + agentId + "|Linux|sim|" + logLevel
                + "|512|4|jid-" + agentId + "|^|" + addresses + "|1099|" + pool + "|" + optLevel
                + "|" + inputArgs + TERM;
    }

    /** Connects (retrying while the listener comes up) and registers. */
    SimAgent register(int port) throws IOException, InterruptedException {
        return registerRaw(port, registration());
    }

    SimAgent registerRaw(int port, String message) throws IOException, InterruptedException {
        socket = connect(port, 5000);
        socket.getOutputStream().write(message.getBytes(StandardCharsets.ISO_8859_1));
        reader = new Thread(this::serve, "sim-" + agentId);
        reader.setDaemon(true);
        reader.start();
        return this;
    }

    static Socket connect(int port, long timeoutMs) throws IOException, InterruptedException {
        long end = System.currentTimeMillis() + timeoutMs;
        for (;;) {
            Socket s = new Socket();
            try {
                s.connect(new InetSocketAddress(InetAddress.getLoopbackAddress(), port), 1000);
                s.setTcpNoDelay(true);
                return s;
            } catch (IOException e) {
                s.close();
                if (System.currentTimeMillis() > end) throw e;
                Thread.sleep(20);
            }
        }
    }

    /** Sends a heap-dump notice on a fresh connection and waits for its close. */
    void sendHeapNotice(int port, String agentIdInNotice, String text) throws Exception {
        try (Socket s = connect(port, 2000)) {
            String msg = "JVM Heap:" + vendor() + "|1.0|" + agentIdInNotice + "|Linux|" + text + TERM;
            s.getOutputStream().write(msg.getBytes(StandardCharsets.ISO_8859_1));
            s.setSoTimeout(5000);
            s.getInputStream().read();
        }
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
                if (pending.size() == 0 && n == 5 && new String(buf, 0, 5, StandardCharsets.ISO_8859_1).equals("PING\0")) {
                    out.write("PING-A\0".getBytes(StandardCharsets.ISO_8859_1));
                    continue;
                }
                pending.write(buf, 0, n);
                String text = pending.toString(StandardCharsets.ISO_8859_1);
                if (!text.endsWith(TERM)) continue;
                pending.reset();
                String request = text.substring(0, text.length() - TERM.length());
                synchronized (this) {
                    requests.add(request);
                    notifyAll();
                }
                if (closeOnFirstRequest) {
                    socket.close();
                    break;
                }
                if (!request.contains("CZPRequest")) {
                    out.write(("OK\u001f" + TERM).getBytes(StandardCharsets.ISO_8859_1));
                }
            }
        } catch (IOException e) {
            // the console closed the connection
        }
        synchronized (this) {
            closed = true;
            notifyAll();
        }
    }

    synchronized List<String> requests() {
        return new ArrayList<>(requests);
    }

    /** Waits until a request containing part has arrived. */
    synchronized boolean waitFor(String part, long timeoutMs) throws InterruptedException {
        long end = System.currentTimeMillis() + timeoutMs;
        for (;;) {
            for (String r : requests) {
                if (r.contains(part)) return true;
            }
            long left = end - System.currentTimeMillis();
            if (left <= 0) return false;
            wait(left);
        }
    }

    /** Waits until the console has closed the connection. */
    synchronized boolean waitClosed(long timeoutMs) throws InterruptedException {
        long end = System.currentTimeMillis() + timeoutMs;
        while (!closed) {
            long left = end - System.currentTimeMillis();
            if (left <= 0) return false;
            wait(left);
        }
        return true;
    }

    @Override
    public void close() throws IOException {
        if (socket != null) socket.close();
    }
}
