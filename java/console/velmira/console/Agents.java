package velmira.console;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.function.Consumer;
import java.util.function.LongSupplier;
import zarnek.tolvam.e2e.model.qm7x.remote.AgentEvents;

/**
 * The callback handler: what the native side tells the console about its
 * agents, and what the console answers. informAgentConnect runs on the
 * listener thread; commands and the web page read the table from others,
 * so every access holds this object's lock.
 *
 * It also keeps when each agent last answered: registration counts as an
 * answer, and every request that an agent answered is recorded through
 * {@link #answered}, the one place a request path or a poller reports it.
 */
final class Agents implements AgentEvents {
    /** One registered agent, as the listener reported it. */
    record Agent(int slot, String host, String id, String status, String os, String pool,
            String jvmName, int number, boolean db) {}

    private final Settings settings;
    private final Consumer<String> report;
    /** Registered agents by registry slot; guarded by this. */
    private final Map<Integer, Agent> bySlot = new TreeMap<>();
    /** When each registered agent last answered, epoch milliseconds by slot; guarded by this. */
    private final Map<Integer, Long> lastSeen = new HashMap<>();
    /** The active-thread rules the console hands out; guarded by this. */
    private String rules;
    private final LongSupplier clock;

    Agents(Settings settings, Consumer<String> report) {
        this(settings, report, System::currentTimeMillis);
    }

    /** clock: the time in epoch milliseconds (a test's own). */
    Agents(Settings settings, Consumer<String> report, LongSupplier clock) {
        this.settings = settings;
        this.report = report;
        this.rules = settings.rules;
        this.clock = clock;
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
            lastSeen.put(index, clock.getAsLong());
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
            lastSeen.remove(index);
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

    /**
     * Records that the agent in this slot answered a request now. Any thread
     * that got an answer calls it (a command, the page, a poller); a slot
     * with no registered agent is left alone.
     */
    void answered(int slot) {
        long now = clock.getAsLong();
        synchronized (this) {
            if (bySlot.containsKey(slot)) lastSeen.merge(slot, now, Math::max);
        }
    }

    /** When the agent in this slot last answered (epoch ms), or 0 when none is registered there. */
    synchronized long lastSeen(int slot) {
        return lastSeen.getOrDefault(slot, 0L);
    }

    /** The time now on this table's clock, epoch ms. */
    long now() {
        return clock.getAsLong();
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
