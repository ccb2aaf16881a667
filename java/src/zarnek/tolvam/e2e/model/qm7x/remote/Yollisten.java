package zarnek.tolvam.e2e.model.qm7x.remote;

/**
 * The agent listener of the native console, and the callbacks it makes into
 * Java. {@link #initvar} runs the listener on the calling thread until
 * {@link #destroyYol} is called from another thread.
 */
public final class Yollisten {
    static {
        System.loadLibrary("velmira");
    }

    private static volatile AgentEvents events = new AgentEvents() {};

    private Yollisten() {}

    public static void setAgentEvents(AgentEvents handler) {
        events = handler != null ? handler : new AgentEvents() {};
    }

    public static native void initvar(int port, int consoleLogLevel, int timeout, int loopTimeout,
            String vendorVersion, String versionText, int secure, String walletLocation,
            String walletPassword);

    public static native void destroyYol();

    public static native int updateJVM(int javaJvmId, String poolName, int logLevel,
            String heapDir, String jvmName);

    public static native String jvmsInPool(String poolName);

    // Callbacks from the native side.

    public static String informAgentConnect(int index, String hostName, String agentId,
            String status, int logLevel, int maxHeap, int cpuCount, String osName,
            String userName, String addresses, String jvmIdProp, String jvmGroupIdProp,
            String pool, String inputArguments, int optimizationLevel) {
        return events.informAgentConnect(index, hostName, agentId, status, logLevel, maxHeap,
                cpuCount, osName, userName, addresses, jvmIdProp, jvmGroupIdProp, pool,
                inputArguments, optimizationLevel);
    }

    public static void deleteAgent(int index) {
        events.deleteAgent(index);
    }

    public static String getActiveRules() {
        return events.getActiveRules();
    }

    public static void systemErrPrintln(String line) {
        events.systemErrPrintln(line);
    }
}
