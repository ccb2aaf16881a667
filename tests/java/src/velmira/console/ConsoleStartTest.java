package velmira.console;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.ServerSocket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The reference console as a user starts it, in a JVM of its own: every
 * start it cannot make ends with status 1 and one line on standard error
 * that says why, before it claims to listen; a command that fails answers
 * FAIL and the loop serves the next; --help and --version answer and end.
 */
class ConsoleStartTest {
    static final String PASSWORD = "console-start-test-pw";
    static Path dir;
    static Path wallets;
    static Path goodPassword;
    static Path badPassword;
    static Path unsafeWallet;
    static ServerSocket taken;

    @BeforeAll
    static void prepare() throws Exception {
        dir = Files.createTempDirectory("console-start");
        wallets = dir.resolve("wallets");
        Process p = new ProcessBuilder(System.getenv("VELMIRA_SOURCE") + "/tools/make-wallets", wallets.toString(), "-")
                .redirectOutput(ProcessBuilder.Redirect.DISCARD).redirectError(ProcessBuilder.Redirect.INHERIT).start();
        try (OutputStream in = p.getOutputStream()) {
            in.write((PASSWORD + "\n").getBytes(StandardCharsets.US_ASCII));
        }
        assertTrue(p.waitFor(60, TimeUnit.SECONDS) && p.exitValue() == 0, "make-wallets failed");
        goodPassword = secretFile("good", PASSWORD);
        badPassword = secretFile("bad", "not-" + PASSWORD);
        unsafeWallet = Files.createDirectory(dir.resolve("unsafe"));
        Path p12 = unsafeWallet.resolve("wallet.p12");
        Files.copy(wallets.resolve("console/wallet.p12"), p12, StandardCopyOption.COPY_ATTRIBUTES);
        Files.setPosixFilePermissions(p12, PosixFilePermissions.fromString("rw-rw----"));
        // Another program's listener on the port the console is told to take.
        taken = new ServerSocket(0);
    }

    static Path secretFile(String name, String text) throws IOException {
        Path f = dir.resolve(name);
        Files.writeString(f, text + "\n");
        Files.setPosixFilePermissions(f, PosixFilePermissions.fromString("rw-------"));
        return f;
    }

    @AfterAll
    static void clean() throws IOException {
        if (taken != null) taken.close();
        if (dir == null) return;
        try (Stream<Path> paths = Files.walk(dir)) {
            for (Path f : paths.sorted(Comparator.reverseOrder()).toList()) Files.delete(f);
        }
    }

    static Stream<Arguments> refusedStarts() {
        String console = "file:" + wallets.resolve("console");
        return Stream.of(
                Arguments.of("port out of range", List.of("--port", "99999"),
                        "console: --port 99999 is out of range (0 to 65535)"),
                Arguments.of("negative port", List.of("--port", "-1"), "console: --port -1 is out of range"),
                Arguments.of("port not a number", List.of("--port", "x"), "console: --port needs a number"),
                Arguments.of("unknown option", List.of("--nosuch", "1"), "console: unknown option --nosuch"),
                Arguments.of("option without value", List.of("--port"), "console: --port needs a value"),
                Arguments.of("secure without wallet", List.of("--secure", "1"), "console: --secure 1 needs --wallet"),
                Arguments.of("port taken by another program", List.of("--port", String.valueOf(taken.getLocalPort())),
                        "console: cannot listen on port " + taken.getLocalPort() + ": another program listens on it"),
                Arguments.of("wrong wallet password", List.of("--secure", "1", "--wallet", console,
                        "--password-file", badPassword.toString()), "console: the wallet " + wallets.resolve(
                                "console/wallet.p12") + " does not open with the password"),
                Arguments.of("group-writable wallet", List.of("--secure", "1", "--wallet", unsafeWallet.toString(),
                        "--password-file", goodPassword.toString()), "console: the wallet file "
                                + unsafeWallet.resolve("wallet.p12") + " is unsafe"),
                Arguments.of("no wallet there", List.of("--secure", "1", "--wallet", "file:" + dir.resolve("none"),
                        "--password-file", goodPassword.toString()), "console: no wallet: "),
                Arguments.of("no password file", List.of("--secure", "1", "--wallet", console, "--password-file",
                        dir.resolve("none").toString()), "console: the password file " + dir.resolve("none")
                                + " does not exist"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refusedStarts")
    void aStartThatCannotBeMadeEndsWithStatus1AndItsReason(String name, List<String> args, String reason)
            throws Exception {
        Run r = Run.console(System.getProperty("java.library.path"), "", args);
        assertRefused(r, reason);
    }

    @Test
    void withoutTheLibraryTheLineNamesTheOptionToFix() throws Exception {
        Run r = Run.console(dir.resolve("no-library-here").toString(), "", List.of("--port", "0"));
        assertRefused(r, "console: libvelmira.so is not in java.library.path");
        assertTrue(r.lastErrLine().contains("-Djava.library.path="), r.stderr);
        assertFalse(r.stderr.contains("UnsatisfiedLinkError"), r.stderr);
    }

    static void assertRefused(Run r, String reason) {
        assertEquals(1, r.exit, r.stdout + r.stderr);
        assertTrue(r.lastErrLine().startsWith(reason), "last line \"" + r.lastErrLine() + "\", not \"" + reason + "…\"");
        assertFalse(r.stdout.contains("listener: "), "it claimed to listen:\n" + r.stdout);
        assertFalse(r.stderr.contains("\tat "), "a stack trace:\n" + r.stderr);
        assertTrue(r.stderr.lines().filter(l -> l.startsWith("console: ")).count() == 1, r.stderr);
    }

    @Test
    void theSecureConsoleStartsWithItsWallet() throws Exception {
        Run r = Run.console(System.getProperty("java.library.path"), "hash abc\n", List.of("--port", "0", "--secure",
                "1", "--wallet", "file:" + wallets.resolve("console"), "--password-file", goodPassword.toString()));
        assertEquals(0, r.exit, r.stdout + r.stderr);
        assertTrue(r.stdout.contains(" over TLS, "), r.stdout);
        assertTrue(r.stdout.contains("hash: quickHash(\"abc\") = "), r.stdout);
    }

    /** The command faults a user met: each answers FAIL with its reason, and the commands after it run. */
    @Test
    void failedCommandsAnswerFailAndTheLoopGoesOn() throws Exception {
        String input = String.join("\n", "chart 8001 nosuch 300 200 " + dir.resolve("x.png"), "loglevel 99",
                "trap nosuch.invalid \"heap above 90 percent\" 8001", "nosuch", "loglevel 2", "hash abc", "");
        Run r = Run.console(System.getProperty("java.library.path"), input, List.of("--port", "0"));
        assertEquals(1, r.exit, "a failed command leaves status 1\n" + r.stdout + r.stderr);
        List<String> expected = List.of("FAIL chart: no agent 8001", "FAIL loglevel: the log level 99 is out of range",
                "FAIL trap: the station nosuch.invalid does not resolve; no trap sent", "FAIL nosuch: unknown command",
                "loglevel: 2", "hash: quickHash(\"abc\") = ");
        List<String> lines = r.stdout.lines().filter(l -> !l.startsWith("listener: ") && !l.startsWith("shutdown: "))
                .toList();
        assertEquals(expected.size(), lines.size(), r.stdout);
        for (int i = 0; i < expected.size(); ++i)
            assertTrue(lines.get(i).startsWith(expected.get(i)), "line " + i + ": " + lines.get(i));
        assertFalse(r.stdout.contains("trap: sent"), r.stdout);
        assertFalse(r.stderr.contains("Exception"), r.stderr);
    }

    @Test
    void helpAndVersionAnswerAndEnd() throws Exception {
        Run help = Run.console(System.getProperty("java.library.path"), "", List.of("--help"));
        assertEquals(0, help.exit, help.stderr);
        assertTrue(help.stdout.startsWith("usage: console [--port P]"), help.stdout);
        assertTrue(help.stdout.contains("--version"), help.stdout);
        Run version = Run.console(System.getProperty("java.library.path"), "", List.of("--version"));
        assertEquals(0, version.exit, version.stderr);
        assertTrue(version.stdout.matches("velmira console \\S+\n"), version.stdout);
        assertFalse(version.stdout.contains("listener"), version.stdout);
    }

    /** One run of the console's main in a JVM of its own, its input given, bounded. */
    record Run(int exit, String stdout, String stderr) {
        String lastErrLine() {
            List<String> l = stderr.lines().filter(s -> !s.isBlank()).toList();
            return l.isEmpty() ? "" : l.get(l.size() - 1);
        }

        static Run console(String libraryPath, String input, List<String> args) throws Exception {
            List<String> cmd = new ArrayList<>(List.of(System.getProperty("java.home") + "/bin/java", "-Xcheck:jni",
                    "-Djava.library.path=" + libraryPath, "-cp", System.getProperty("java.class.path"),
                    Console.class.getName()));
            cmd.addAll(args);
            Process p = new ProcessBuilder(cmd).start();
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            ByteArrayOutputStream err = new ByteArrayOutputStream();
            Thread to = pump(p.getInputStream(), out);
            Thread te = pump(p.getErrorStream(), err);
            try (OutputStream in = p.getOutputStream()) {
                in.write(input.getBytes(StandardCharsets.UTF_8));
            } catch (IOException ended) {
                // it ended before reading its input: what it wrote tells why
            }
            if (!p.waitFor(60, TimeUnit.SECONDS)) {
                p.destroyForcibly();
                throw new AssertionError("the console did not end within 60 s: " + out + err);
            }
            to.join(5000);
            te.join(5000);
            String o = out.toString(StandardCharsets.UTF_8);
            String e = err.toString(StandardCharsets.UTF_8);
            assertFalse((o + e).contains("WARNING in native method"), "JNI warning:\n" + o + e);
            return new Run(p.exitValue(), o, e);
        }

        static Thread pump(InputStream in, ByteArrayOutputStream sink) {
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
}
