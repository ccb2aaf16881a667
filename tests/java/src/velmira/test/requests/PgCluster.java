package velmira.test.requests;

import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Assumptions;

/**
 * A private PostgreSQL cluster in a temporary folder, run by tools/pgcluster
 * (as the postgres user when the tests run as root), and programs run as
 * its owner (dorvat must read the server processes' descriptors).
 */
final class PgCluster implements AutoCloseable {
    static final String TOOL = System.getenv("VELMIRA_SOURCE") + "/tools/pgcluster";
    static final String DRIVER = "/usr/share/java/postgresql.jar";

    final Path dir;
    final int port;

    private PgCluster(Path dir, int port) {
        this.dir = dir;
        this.port = port;
    }

    /** Skips the test where the machine has no PostgreSQL server or JDBC driver. */
    static void assumeInstalled() {
        boolean server = new File("/usr/lib/postgresql/15/bin/pg_ctl").canExecute()
                || commandOk("pg_config", "--bindir");
        Assumptions.assumeTrue(server && new File(DRIVER).isFile(), "no PostgreSQL server or JDBC driver");
    }

    static PgCluster start() throws Exception {
        Path dir = Files.createTempDirectory("velmira-pg");
        // The server's user (postgres, when the tests run as root) enters it.
        Files.setPosixFilePermissions(dir, PosixFilePermissions.fromString("rwxr-xr-x"));
        String[] r = run(120, TOOL, "start", dir.toString());
        if (!r[0].equals("0") || !r[1].startsWith("PORT ")) throw new AssertionError("pgcluster start: " + r[1]);
        return new PgCluster(dir, Integer.parseInt(r[1].substring(5).strip()));
    }

    String url() {
        return "jdbc:postgresql://127.0.0.1:" + port + "/postgres";
    }

    Path passwordFile() {
        return dir.resolve("password");
    }

    String password() throws Exception {
        return Files.readString(passwordFile()).strip();
    }

    /**
     * A copy of program in the cluster's folder, which its owner may enter
     * (the build folder may lie in root's home).
     */
    String ownersCopy(String program) throws Exception {
        Path copy = dir.resolve(Path.of(program).getFileName());
        Files.copy(Path.of(program), copy, java.nio.file.StandardCopyOption.REPLACE_EXISTING);
        Files.setPosixFilePermissions(copy, PosixFilePermissions.fromString("rwxr-xr-x"));
        return copy.toString();
    }

    /** A process builder for cmd run as the cluster's owner with LOGNAME logname. */
    ProcessBuilder asOwner(String logname, String... cmd) {
        List<String> all = new ArrayList<>(List.of(TOOL, "as-owner", dir.toString(), "env", "LOGNAME=" + logname));
        all.addAll(List.of(cmd));
        return withoutPreload(new ProcessBuilder(all));
    }

    @Override
    public void close() throws Exception {
        String[] r = run(90, TOOL, "stop", dir.toString());
        if (!r[0].equals("0")) throw new AssertionError("pgcluster stop: " + r[1]);
        run(60, "rm", "-rf", dir.toString());
    }

    /**
     * A sanitizer build preloads its runtime into the test's JVM; the
     * PostgreSQL programs are not built with it, and dorvat links its own.
     */
    static ProcessBuilder withoutPreload(ProcessBuilder pb) {
        pb.environment().remove("LD_PRELOAD");
        pb.environment().remove("ASAN_OPTIONS");
        return pb;
    }

    /** A command's exit code and output, within seconds. */
    static String[] run(long seconds, String... cmd) throws Exception {
        // Output to a file: a daemon the command leaves behind must not hold a pipe open.
        Path out = Files.createTempFile("pgcluster", ".out");
        try {
            Process p = withoutPreload(new ProcessBuilder(cmd)).redirectErrorStream(true)
                    .redirectOutput(out.toFile()).start();
            if (!p.waitFor(seconds, java.util.concurrent.TimeUnit.SECONDS)) {
                p.destroyForcibly();
                throw new AssertionError(String.join(" ", cmd) + " did not finish");
            }
            return new String[] {String.valueOf(p.exitValue()), Files.readString(out)};
        } finally {
            Files.deleteIfExists(out);
        }
    }

    /** Whether a command runs and succeeds within ten seconds. */
    private static boolean commandOk(String... cmd) {
        try {
            return run(10, cmd)[0].equals("0");
        } catch (Exception e) {
            return false;
        }
    }
}
