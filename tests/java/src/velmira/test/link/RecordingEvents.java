package velmira.test.link;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import zarnek.tolvam.e2e.model.qm7x.remote.AgentEvents;

/** Records the callbacks and answers informAgentConnect with a settable text. */
class RecordingEvents implements AgentEvents {
    volatile String answer = "poolA|jvmA|42|0|";
    volatile String rules = "rule1;rule2";
    volatile boolean print = false;
    final List<List<Object>> connects = new ArrayList<>();
    final List<Integer> deletes = new ArrayList<>();
    /** The name of the thread of each deleteAgent call, in call order. */
    final List<String> deleteThreads = new ArrayList<>();

    @Override
    public synchronized String informAgentConnect(int index, String hostName, String agentId,
            String status, int logLevel, int maxHeap, int cpuCount, String osName, String userName,
            String addresses, String jvmIdProp, String jvmGroupIdProp, String pool,
            String inputArguments, int optimizationLevel) {
        connects.add(Arrays.asList(index, hostName, agentId, status, logLevel, maxHeap, cpuCount,
                osName, userName, addresses, jvmIdProp, jvmGroupIdProp, pool, inputArguments,
                optimizationLevel));
        if (print) System.out.println("connect " + index + " " + agentId);
        return answer;
    }

    @Override
    public synchronized void deleteAgent(int index) {
        deletes.add(index);
        deleteThreads.add(Thread.currentThread().getName());
        notifyAll();
        if (print) System.out.println("delete " + index);
    }

    @Override
    public String getActiveRules() {
        return rules;
    }

    /** Waits until deleteAgent has named index; its thread's name, or null after timeoutMs. */
    synchronized String awaitDelete(int index, long timeoutMs) throws InterruptedException {
        long end = System.currentTimeMillis() + timeoutMs;
        for (;;) {
            int at = deletes.indexOf(index);
            if (at >= 0) return deleteThreads.get(at);
            long left = end - System.currentTimeMillis();
            if (left <= 0) return null;
            wait(left);
        }
    }

    synchronized List<Object> lastConnect() {
        return connects.get(connects.size() - 1);
    }
}
