package velmira.test;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * Runs a main class in a fresh JVM with the same class path, library path
 * and -Xcheck:jni, so that a test can see what the native side writes to the
 * standard error stream of its process.
 */
public final class ChildJvm {
    public final int exitCode;
    public final String stdout;
    public final String stderr;

    private ChildJvm(int exitCode, String stdout, String stderr) {
        this.exitCode = exitCode;
        this.stdout = stdout;
        this.stderr = stderr;
    }

    public static ChildJvm run(Class<?> main, long timeoutSeconds, String... args)
            throws IOException, InterruptedException {
        List<String> cmd = new ArrayList<>();
        cmd.add(System.getProperty("java.home") + "/bin/java");
        cmd.add("-Xcheck:jni");
        cmd.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        cmd.add("-cp");
        cmd.add(System.getProperty("java.class.path"));
        cmd.add(main.getName());
        for (String a : args) cmd.add(a);
        Process p = new ProcessBuilder(cmd).start();
        p.getOutputStream().close();
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        Thread to = pump(p.getInputStream(), out);
        Thread te = pump(p.getErrorStream(), err);
        if (!p.waitFor(timeoutSeconds, TimeUnit.SECONDS)) {
            p.destroyForcibly();
            throw new AssertionError("child JVM did not finish within " + timeoutSeconds + " s");
        }
        to.join(5000);
        te.join(5000);
        String o = out.toString(StandardCharsets.ISO_8859_1);
        String e = err.toString(StandardCharsets.ISO_8859_1);
        if ((o + e).contains("WARNING in native method")) {
            throw new AssertionError("JNI warning in child JVM:\n" + o + e);
        }
        return new ChildJvm(p.exitValue(), o, e);
    }

    private static Thread pump(InputStream in, ByteArrayOutputStream sink) {
        Thread t = new Thread(() -> {
            try {
                in.transferTo(sink);
            } catch (IOException ignored) {
                // the child has gone; what was read stays
            }
        });
        t.setDaemon(true);
        t.start();
        return t;
    }
}
