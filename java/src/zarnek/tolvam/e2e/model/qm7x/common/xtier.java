package zarnek.tolvam.e2e.model.qm7x.common;

/** Cross-tier correlation of Java threads with database sessions. */
public final class xtier {
    static {
        System.loadLibrary("velmira");
    }

    private xtier() {}

    public static native void pids2ports(String connectString, String dbHost, String dbPort,
            String clientHost, String sessionList, String agentUser, int agentIndex);

    public static native String findSID4portincache(String connectString, String clientHost,
            String clientPort);

    public static native String getThreadInfo(int instid, int sid, int audsid, String nameSpec,
            int unused1, int unused2, int unused3);

    public static native String name4ip(String host);
}
