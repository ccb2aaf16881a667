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
        if (print) System.out.println("delete " + index);
    }

    @Override
    public String getActiveRules() {
        return rules;
    }

    synchronized List<Object> lastConnect() {
        return connects.get(connects.size() - 1);
    }
}
