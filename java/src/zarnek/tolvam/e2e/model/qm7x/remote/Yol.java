package zarnek.tolvam.e2e.model.qm7x.remote;

/** Requests to agents, console settings, agent queries, traps and the transform. */
public final class Yol {
    static {
        System.loadLibrary("velmira");
    }

    private Yol() {}

    // Console settings.
    public static native int getConsoleVersion();
    public static native int allowRequest(int slot);
    public static native int getLogLevel();
    public static native int setLogLevel(int level);
    public static native int getXtierLogLevel();
    public static native int setXtierLogLevel(int level);
    public static native int getTimeout();
    public static native int setTimeout(int seconds);
    public static native int getLooptimeout();
    public static native int setLooptimeout(int seconds);
    // Answer buffers kept resident between requests (default 4).
    public static native int getWarmBuffers();
    public static native int setWarmBuffers(int count);
    // Sessions the cross-tier cache keeps at most (default 100,000); when
    // it is full, those confirmed longest ago make room.
    public static native int getXcacheLimit();
    public static native int setXcacheLimit(int entries);
    // Threads that take agent connections in: TLS handshakes and first
    // messages (default the CPU count up to 8). Read when the listener starts.
    public static native int getAdmissionThreads();
    public static native int setAdmissionThreads(int count);
    // Key-exchange groups of TLS, most preferred first ("X25519:P-256").
    // Read when the listener starts; setTlsGroups answers 1 when the list is
    // stored, 0 for null, empty, overlong or a character no group name has.
    public static native String getTlsGroups();
    public static native int setTlsGroups(String groups);

    // Requests: args are name, host, agent id, registry id, first and second
    // parameter, options override.
    public static native int yolreq(YolStringBuffer result, String[] args);

    // Agent queries by slot of the Java-agent table.
    public static native String getJVM(String ipAddress, String rmiPort);
    public static native String getJvmPoolName(int slot);
    public static native String getJvmName(int slot);
    public static native int getYolJvmId(int slot);
    public static native String getYolJvmHostname(int slot);
    public static native String getJvmIP(int slot);

    // Heap dumps and active-thread rules.
    public static native String allowHeapDump(int slot);
    public static native int isDumpingHeap(int slot);
    public static native void yolUpdateBufferAndSendUpdatedActiveThreadRulesToAllConnectedJvms(
            String rules);

    // Alerts and utilities.
    public static native void yolSendSNMP(String stationHost, String description,
            String jvmHost, String jvmId);
    public static native String transform(String input, String key, String mode);
    public static native int quickHash(String text, int count);
}
