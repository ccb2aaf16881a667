package zarnek.tolvam.e2e.model.qm7x.remote;

/**
 * What the console does when the native side calls back. A console (or a
 * test) installs its own with {@link Yollisten#setAgentEvents}.
 */
public interface AgentEvents {
    /** Answer: "pool|jvmName|number|logLevel|heapDir", or null. */
    default String informAgentConnect(int index, String hostName, String agentId, String status,
            int logLevel, int maxHeap, int cpuCount, String osName, String userName,
            String addresses, String jvmIdProp, String jvmGroupIdProp, String pool,
            String inputArguments, int optimizationLevel) {
        return null;
    }

    default void deleteAgent(int index) {}

    default String getActiveRules() {
        return "";
    }

    default void systemErrPrintln(String line) {
        System.err.println(line);
    }
}
