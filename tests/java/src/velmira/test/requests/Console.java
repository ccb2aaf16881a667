package velmira.test.requests;

import java.io.IOException;
import java.io.OutputStream;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import zarnek.tolvam.e2e.model.qm7x.remote.AgentEvents;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;
import zarnek.tolvam.e2e.model.qm7x.remote.YolStringBuffer;
import zarnek.tolvam.e2e.model.qm7x.remote.Yollisten;

/**
 * The native listener of this JVM, started once on a thread of its own, and
 * a Java console that records what the native side tells it. Each agent is
 * told its pool, JVM name and number from {@link #answers} (by agent
 * identifier), or "pool1|host:id|1000+index|0|".
 */
final class Console {
    static final char RS = 0x1E, GS = 0x1D, US = 0x1F;

    static int port;
    /** Slot (global agent index) and host name by agent identifier. */
    static final Map<String, Integer> slots = new ConcurrentHashMap<>();
    static final Map<String, String> hosts = new ConcurrentHashMap<>();
    static final Map<String, String> answers = new ConcurrentHashMap<>();
    /** The input arguments Java was told at each agent's registration. */
    static final Map<String, String> inputArgs = new ConcurrentHashMap<>();
    static final List<Integer> deletes = new ArrayList<>();
    static volatile String rules = "rules-0";
    private static Thread listener;

    private Console() {}

    static synchronized void start() throws Exception {
        start(0, null, null);
    }

    /** The listener with secure 1 and this wallet when secure is 1. */
    static synchronized void start(int secure, String walletLocation, String walletPassword)
            throws Exception {
        if (port != 0) return;
        try (ServerSocket s = new ServerSocket(0)) {
            port = s.getLocalPort();
        }
        Yollisten.setAgentEvents(new AgentEvents() {
            @Override
            public String informAgentConnect(int index, String hostName, String agentId,
                    String status, int logLevel, int maxHeap, int cpuCount, String osName,
                    String userName, String addresses, String jvmIdProp, String jvmGroupIdProp,
                    String pool, String inputArguments, int optimizationLevel) {
                // Tests wait for the slot, so it is recorded last.
                hosts.put(agentId, hostName);
                if (inputArguments != null) inputArgs.put(agentId, inputArguments);
                slots.put(agentId, index);
                String a = answers.get(agentId);
                return a != null ? a : "pool1|" + hostName + ":" + agentId + "|" + (1000 + index) + "|0|";
            }

            @Override
            public void deleteAgent(int index) {
                synchronized (deletes) {
                    deletes.add(index);
                }
            }

            @Override
            public String getActiveRules() {
                return rules;
            }
        });
        Thread t = new Thread(() -> Yollisten.initvar(port, 0, 2, 2, "OpenJDK", "17", secure,
                walletLocation, walletPassword), "listener");
        t.setDaemon(true);
        t.start();
        listener = t;
        // Connecting succeeds once the listener listens, which follows "Ready".
        long end = System.nanoTime() + 10_000_000_000L;
        while (true) {
            try (Socket probe = new Socket()) {
                probe.connect(new InetSocketAddress("127.0.0.1", port), 500);
                return;
            } catch (IOException e) {
                if (System.nanoTime() > end) throw new AssertionError("listener did not start", e);
                Thread.sleep(50);
            }
        }
    }

    /** destroyYol, then waits for initvar to return; false when it is still running. */
    static boolean stop(long timeoutMs) throws InterruptedException {
        Yollisten.destroyYol();
        listener.join(timeoutMs);
        return !listener.isAlive();
    }

    static List<Integer> deletes() {
        synchronized (deletes) {
            return new ArrayList<>(deletes);
        }
    }

    static int slot(String agentId) {
        Integer s = slots.get(agentId);
        if (s == null) throw new AssertionError("agent " + agentId + " is not registered");
        return s;
    }

    /** The identification header of a simulated agent (vendor Simvendor, version 1.0). */
    static String header(String agentId) {
        return hosts.get(agentId) + GS + "Linux" + GS + "Simvendor" + GS + "1.0" + GS + agentId;
    }

    static String envelope(String agentId, String answer) {
        return "Request" + RS + slot(agentId) + GS + header(agentId) + US + answer;
    }

    /** A result and its code. */
    record Result(int code, String text) {}

    /** Yol.yolreq with args name, host, agent id, slot, p1, p2, options. */
    static Result req(String... args) {
        YolStringBuffer b = new YolStringBuffer(64 * 1024);
        int code = Yol.yolreq(b, args);
        return new Result(code, b.toString());
    }

    /** A request addressed to a registered agent. */
    static Result reqTo(String agentId, String name, String p1, String p2, String options) {
        return req(name, hosts.get(agentId), agentId, String.valueOf(slot(agentId)), p1, p2, options);
    }

    /** Sends a heap-dump notice as the agent would, on a fresh connection. */
    static void sendHeapNotice(String agentId, String text) throws IOException {
        try (Socket s = new Socket("127.0.0.1", port)) {
            OutputStream out = s.getOutputStream();
            out.write(("JVM Heap:Simvendor|1.0|" + agentId + "|Linux|" + text + "|\t|\t\t||")
                    .getBytes(StandardCharsets.ISO_8859_1));
            out.flush();
            s.setSoTimeout(10_000);
            // The listener closes the notice's connection when it is done.
            s.getInputStream().read();
        }
    }
}
