package velmira.test.requests;

import java.io.BufferedReader;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.net.ServerSocket;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Assumptions;

/**
 * The agent's demo application (velmira.agentdemo.DemoApp) in a JVM of its
 * own with -Xcheck:jni, with the agent loaded at start (agentOptions not
 * null) or without it, for a later attach. It ends when its standard input
 * closes (close()), and close() fails the test on any JNI warning or
 * sanitizer report in its output.
 */
final class AgentApp implements AutoCloseable {
    static final String BUILD = System.getenv("VELMIRA_BUILD");
    static final String LIBRARY = BUILD + "/libvelmira-agent.so";

    final Process process;
    final long pid;
    private final ByteArrayOutputStream errSource;
    private final Thread errPump;
    /** Every line of its standard output so far; guarded by itself. */
    private final List<String> lines;

    private AgentApp(Process p, long pid, ByteArrayOutputStream errSource, Thread errPump, List<String> lines) {
        this.process = p;
        this.pid = pid;
        this.errSource = errSource;
        this.errPump = errPump;
        this.lines = lines;
    }

    /**
     * The agent is built for x86-64 Linux only: in the 32-bit build its
     * tests are skipped; in the x86-64 build a missing library fails them.
     */
    static void assumeAgentBuilt() {
        Assumptions.assumeTrue(System.getProperty("os.arch").equals("amd64"), "no agent in a 32-bit build");
    }

    static int freePort() throws IOException {
        try (ServerSocket s = new ServerSocket(0)) {
            return s.getLocalPort();
        }
    }

    /** Starts the application and waits for its "ready" line (bounded). */
    static AgentApp start(String agentOptions, String... appArgs) throws Exception {
        List<String> cmd = new ArrayList<>();
        cmd.add(System.getProperty("java.home") + "/bin/java");
        cmd.add("-Xcheck:jni");
        if (agentOptions != null) cmd.add("-agentpath:" + LIBRARY + "=" + agentOptions);
        cmd.add("-cp");
        // The PostgreSQL JDBC driver, where the machine has it.
        String driver = "/usr/share/java/postgresql.jar";
        cmd.add(BUILD + "/velmira-agentdemo.jar" + (new java.io.File(driver).isFile() ? ":" + driver : ""));
        cmd.add("velmira.agentdemo.DemoApp");
        cmd.add("--stdin");
        for (String a : appArgs) cmd.add(a);
        Process p = new ProcessBuilder(cmd).start();
        ByteArrayOutputStream errSink = new ByteArrayOutputStream();
        Thread pump = pump(p.getErrorStream(), errSink);
        BufferedReader lines =
                new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8));
        String[] ready = new String[1];
        List<String> seen = new ArrayList<>();
        Thread reader = new Thread(() -> {
            try {
                String l;
                while ((l = lines.readLine()) != null) {
                    synchronized (seen) {
                        seen.add(l);
                        seen.notifyAll();
                    }
                    if (l.startsWith("ready pid=")) {
                        synchronized (ready) {
                            ready[0] = l;
                            ready.notifyAll();
                        }
                    }
                }
            } catch (IOException e) {
                // the application ended
            }
        });
        reader.setDaemon(true);
        reader.start();
        long end = System.currentTimeMillis() + 30_000;
        synchronized (ready) {
            while (ready[0] == null && p.isAlive() && System.currentTimeMillis() < end) ready.wait(100);
        }
        if (ready[0] == null) {
            p.destroyForcibly();
            pump.join(5000);
            throw new AssertionError(
                    "the application did not get ready: " + errSink.toString(StandardCharsets.UTF_8));
        }
        return new AgentApp(p, Long.parseLong(ready[0].substring("ready pid=".length())), errSink, pump, seen);
    }

    /** Sends one line to the application's standard input. */
    void send(String line) throws IOException {
        process.getOutputStream().write((line + "\n").getBytes(StandardCharsets.UTF_8));
        process.getOutputStream().flush();
    }

    /** Waits (bounded) for the first output line after the first skip lines that starts with prefix; null if none. */
    String awaitLine(String prefix, int skip, long timeoutMs) throws InterruptedException {
        long end = System.currentTimeMillis() + timeoutMs;
        synchronized (lines) {
            for (;;) {
                for (int i = skip; i < lines.size(); ++i)
                    if (lines.get(i).startsWith(prefix)) return lines.get(i);
                long left = end - System.currentTimeMillis();
                if (left <= 0 || !process.isAlive()) return null;
                lines.wait(left);
            }
        }
    }

    /** The number of output lines so far. */
    int lineCount() {
        synchronized (lines) {
            return lines.size();
        }
    }

    /** What the application wrote to its standard error stream so far. */
    String stderr() {
        synchronized (errSource) {
            return errSource.toString(StandardCharsets.UTF_8);
        }
    }

    /** Waits until the standard error stream holds text (bounded). */
    boolean awaitStderr(String text, long timeoutMs) throws InterruptedException {
        long end = System.currentTimeMillis() + timeoutMs;
        while (System.currentTimeMillis() < end) {
            if (stderr().contains(text)) return true;
            Thread.sleep(20);
        }
        return stderr().contains(text);
    }

    /** Runs a command of the JDK (jcmd) and returns its exit code and output. */
    static String[] run(long timeoutSeconds, String... cmd) throws Exception {
        Process p = new ProcessBuilder(cmd).redirectErrorStream(true).start();
        ByteArrayOutputStream o = new ByteArrayOutputStream();
        Thread t = pump(p.getInputStream(), o);
        if (!p.waitFor(timeoutSeconds, TimeUnit.SECONDS)) {
            p.destroyForcibly();
            throw new AssertionError(String.join(" ", cmd) + " did not finish");
        }
        t.join(5000);
        return new String[] {String.valueOf(p.exitValue()), o.toString(StandardCharsets.UTF_8)};
    }

    /** agent/attach.sh PID OPTIONS LIBRARY: jcmd PID JVMTI.agent_load with the options quoted. */
    String[] attach(String options) throws Exception {
        return run(60, System.getenv("VELMIRA_SOURCE") + "/agent/attach.sh", String.valueOf(pid), options, LIBRARY);
    }

    private static Thread pump(InputStream in, ByteArrayOutputStream sink) {
        Thread t = new Thread(() -> {
            byte[] b = new byte[4096];
            try {
                int n;
                while ((n = in.read(b)) > 0) {
                    synchronized (sink) {
                        sink.write(b, 0, n);
                    }
                }
            } catch (IOException ignored) {
                // the process has gone
            }
        });
        t.setDaemon(true);
        t.start();
        return t;
    }

    @Override
    public void close() throws Exception {
        process.getOutputStream().close();
        if (!process.waitFor(20, TimeUnit.SECONDS)) process.destroyForcibly();
        errPump.join(5000);
        String e = stderr();
        if (e.contains("WARNING in native method") || e.contains("FATAL ERROR in native method"))
            throw new AssertionError("JNI warning in the application:\n" + e);
        // A sanitizer build of the agent reports its faults here too.
        if (e.contains("ERROR: AddressSanitizer") || e.contains("runtime error:"))
            throw new AssertionError("sanitizer report in the application:\n" + e);
    }
}
