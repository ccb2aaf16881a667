package velmira.test.requests;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * Simulated agents: the agentsim program of the build, registered with the
 * listener of {@link Console}; the requests each agent receives are read
 * from its output.
 */
final class Sim implements AutoCloseable {
    private final Process process;
    private final Map<String, List<String>> requests = new HashMap<>();
    private final Thread reader;
    /** When set, every agent connects over TLS with this agent wallet and password. */
    static volatile String walletDir, walletPassword;

    private Sim(List<String> cmd) throws IOException {
        ProcessBuilder pb = new ProcessBuilder(cmd).redirectError(ProcessBuilder.Redirect.INHERIT);
        if (walletDir != null) {
            cmd.addAll(List.of("--wallet", walletDir));
            pb.environment().put("AGENTSIM_WALLET_PASSWORD", walletPassword);
        }
        process = pb.start();
        process.getOutputStream().close();
        reader = new Thread(this::read, "agentsim-output");
        reader.setDaemon(true);
        reader.start();
    }

    /** Starts agents with identifiers firstId, firstId+1, ... and waits for their registration. */
    static Sim start(int firstId, int count, String... extra) throws Exception {
        List<String> cmd = new ArrayList<>(List.of(System.getenv("VELMIRA_BUILD") + "/agentsim",
                "--port", String.valueOf(Console.port), "--count", String.valueOf(count),
                "--agent-id", String.valueOf(firstId), "--print", "--seconds", "600"));
        cmd.addAll(List.of(extra));
        Sim sim = new Sim(cmd);
        for (int i = 0; i < count; ++i) sim.awaitRegistered(String.valueOf(firstId + i));
        return sim;
    }

    /** Waits until the listener has told Java about the agent and pushed it the rules. */
    void awaitRegistered(String agentId) throws InterruptedException {
        long end = System.nanoTime() + 30_000_000_000L;
        while (!Console.slots.containsKey(agentId) || requests(agentId).isEmpty()) {
            if (System.nanoTime() > end || !process.isAlive())
                throw new AssertionError("agent " + agentId + " did not register");
            Thread.sleep(20);
        }
    }

    List<String> requests(String agentId) {
        synchronized (requests) {
            return new ArrayList<>(requests.getOrDefault(agentId, List.of()));
        }
    }

    /** Waits until the agent has received n requests and returns them. */
    List<String> awaitRequests(String agentId, int n) throws InterruptedException {
        long end = System.nanoTime() + 10_000_000_000L;
        while (requests(agentId).size() < n) {
            if (System.nanoTime() > end)
                throw new AssertionError("agent " + agentId + " got " + requests(agentId));
            Thread.sleep(10);
        }
        return requests(agentId);
    }

    /** The last request the agent received. */
    String last(String agentId) {
        List<String> r = requests(agentId);
        return r.isEmpty() ? null : r.get(r.size() - 1);
    }

    void kill() throws InterruptedException {
        process.destroyForcibly();
        process.waitFor();
    }

    @Override
    public void close() throws InterruptedException {
        kill();
    }

    private void read() {
        try (BufferedReader in = new BufferedReader(
                new InputStreamReader(process.getInputStream(), StandardCharsets.ISO_8859_1))) {
            String line;
            while ((line = in.readLine()) != null) {
                if (!line.startsWith("REQ ")) continue;
                int sp = line.indexOf(' ', 4);
                String id = line.substring(4, sp);
                String text = unescape(line.substring(sp + 1));
                synchronized (requests) {
                    requests.computeIfAbsent(id, k -> new ArrayList<>()).add(text);
                }
            }
        } catch (IOException ignored) {
            // the program has ended
        }
    }

    private static String unescape(String s) {
        StringBuilder b = new StringBuilder();
        for (int i = 0; i < s.length(); ++i) {
            char c = s.charAt(i);
            if (c == '\\' && i + 3 < s.length() && s.charAt(i + 1) == 'x') {
                b.append((char) Integer.parseInt(s.substring(i + 2, i + 4), 16));
                i += 3;
            } else {
                b.append(c);
            }
        }
        return b.toString();
    }
}
