package velmira.console;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.function.Consumer;
import zarnek.tolvam.e2e.model.qm7x.remote.AgentEvents;

/**
 * The callback handler: what the native side tells the console about its
 * agents, and what the console answers. informAgentConnect runs on the
 * listener thread; commands and the web page read the table from others,
 * so every access holds this object's lock.
 */
final class Agents implements AgentEvents {
    /** One registered agent, as the listener reported it. */
    record Agent(int slot, String host, String id, String status, String os, String pool,
            String jvmName, int number, boolean db) {}

    private final Settings settings;
    private final Consumer<String> report;
    /** Registered agents by registry slot; guarded by this. */
    private final Map<Integer, Agent> bySlot = new TreeMap<>();
    /** The active-thread rules the console hands out; guarded by this. */
    private String rules;

    Agents(Settings settings, Consumer<String> report) {
        this.settings = settings;
        this.report = report;
        this.rules = settings.rules;
    }

    @Override
    public String informAgentConnect(int index, String hostName, String agentId, String status,
            int logLevel, int maxHeap, int cpuCount, String osName, String userName,
            String addresses, String jvmIdProp, String jvmGroupIdProp, String pool,
            String inputArguments, int optimizationLevel) {
        String p = !settings.pool.isEmpty() ? settings.pool : pool == null ? "" : pool;
        String name = hostName + ":" + agentId;
        int number = 1000 + index;
        // Slots 256 and above belong to DB agents.
        Agent a = new Agent(index, hostName, agentId, status, osName, p, name, number, index >= 256);
        synchronized (this) {
            bySlot.put(index, a);
            notifyAll();
        }
        report.accept("registered: slot " + index + " " + name + " pool " + p + " (" + osName + ")");
        return p + "|" + name + "|" + number + "|" + settings.agentLogLevel + "|" + settings.heapDir;
    }

    @Override
    public void deleteAgent(int index) {
        Agent a;
        synchronized (this) {
            a = bySlot.remove(index);
        }
        report.accept("removed: slot " + index + (a != null ? " " + a.jvmName() : ""));
    }

    @Override
    public synchronized String getActiveRules() {
        return rules;
    }

    @Override
    public void systemErrPrintln(String line) {
        report.accept("native: " + line.stripTrailing());
    }

    synchronized void setRules(String text) {
        rules = text;
    }

    synchronized List<Agent> list() {
        return new ArrayList<>(bySlot.values());
    }

    synchronized Agent byId(String id) {
        for (Agent a : bySlot.values())
            if (a.id().equals(id)) return a;
        return null;
    }

    /** Waits until count agents are registered; false when the time ran out. */
    synchronized boolean await(int count, long millis) throws InterruptedException {
        long end = System.currentTimeMillis() + millis;
        while (bySlot.size() < count) {
            long left = end - System.currentTimeMillis();
            if (left <= 0) return false;
            wait(left);
        }
        return true;
    }
}
