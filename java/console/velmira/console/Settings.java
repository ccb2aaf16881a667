package velmira.console;

import java.io.BufferedReader;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * The console's settings from its command line. The wallet password is
 * never one of them: it comes from a file ({@code --password-file}) or from
 * the first line of standard input ({@code --password-stdin}), because a
 * command line is visible to every user of the host.
 */
final class Settings {
    int port;                 // the agent listener; 0 picks a free port
    int logLevel;             // the console log level, 0 to 9
    int timeout = 5;          // request time-out, seconds
    int loopTimeout = 2;      // listener poll time-out, seconds
    int secure;               // 1: TLS with the console wallet; 0: plain TCP
    String wallet;            // wallet location, e.g. file:/etc/console/wallet
    Path passwordFile;
    boolean passwordStdin;
    int httpPort = -1;        // the web page on 127.0.0.1; -1: none, 0: a free port
    // What informAgentConnect answers each agent.
    String pool = "";         // "" keeps the pool the agent asked for
    int agentLogLevel;
    String heapDir = "/tmp";
    String rules = "";
    boolean echo;             // repeat each command before its result
    int pollSeconds = 10;     // each Java agent is polled once in this time
    int historyHours = 24;    // how long the polled history is kept
    Path tokenFile;           // the page's token from this file (a scraper's credentials); none: a random one

    static final String USAGE = String.join("\n",
            "usage: console [--port P] [--log-level L] [--timeout S] [--loop-timeout S]",
            "               [--secure 0|1] [--wallet LOCATION] [--password-file F | --password-stdin]",
            "               [--http PORT] [--pool NAME] [--agent-log-level L] [--heap-dir DIR]",
            "               [--rules TEXT] [--echo] [--poll-interval S] [--history-hours H]",
            "               [--token-file F] [--help] [--version]",
            "Commands are read from standard input, one a line; \"help\" lists them.");

    /** Thrown for --help and --version: what to print, and the run ends well. */
    static final class Answered extends RuntimeException {
        Answered(String text) {
            super(text, null, false, false);
        }
    }

    /** The options that take a value, each handled by parse. */
    static final java.util.Set<String> VALUE_OPTIONS = java.util.Set.of("--port", "--log-level", "--timeout",
            "--loop-timeout", "--secure", "--wallet", "--password-file", "--http", "--pool", "--agent-log-level",
            "--heap-dir", "--rules", "--poll-interval", "--history-hours", "--token-file");

    static Settings parse(String[] args) {
        Settings s = new Settings();
        for (int i = 0; i < args.length; ++i) {
            String a = args[i];
            if (a.equals("--password-stdin")) {
                s.passwordStdin = true;
                continue;
            }
            if (a.equals("--echo")) {
                s.echo = true;
                continue;
            }
            if (a.equals("--help")) throw new Answered(USAGE);
            if (a.equals("--version")) throw new Answered("velmira console " + version());
            if (!VALUE_OPTIONS.contains(a))
                throw new IllegalArgumentException("unknown option " + a + " (--help lists the options)");
            if (i + 1 >= args.length)
                throw new IllegalArgumentException(a + " needs a value (--help lists the options)");
            String v = args[++i];
            switch (a) {
                case "--port" -> s.port = number(a, v, 0, 65535);
                case "--log-level" -> s.logLevel = number(a, v, 0, 9);
                case "--timeout" -> s.timeout = number(a, v, 1, 86400);
                case "--loop-timeout" -> s.loopTimeout = number(a, v, 1, 86400);
                case "--secure" -> s.secure = number(a, v, 0, 1);
                case "--wallet" -> s.wallet = v;
                case "--password-file" -> s.passwordFile = Path.of(v);
                case "--http" -> s.httpPort = number(a, v, 0, 65535);
                case "--pool" -> s.pool = v;
                case "--agent-log-level" -> s.agentLogLevel = number(a, v, 0, 9);
                case "--heap-dir" -> s.heapDir = v;
                case "--rules" -> s.rules = v;
                case "--poll-interval" -> s.pollSeconds = number(a, v, 1, 3600);
                case "--history-hours" -> s.historyHours = number(a, v, 1, 24 * 7);
                case "--token-file" -> s.tokenFile = Path.of(v);
                default -> throw new IllegalStateException("no case for " + a);
            }
        }
        if (s.secure == 1 && s.wallet == null)
            throw new IllegalArgumentException("--secure 1 needs --wallet");
        if (s.secure == 1 && s.passwordFile == null && !s.passwordStdin)
            throw new IllegalArgumentException("--secure 1 needs --password-file or --password-stdin");
        return s;
    }

    /** The wallet password, or null when the link is plain. */
    String password(BufferedReader stdin) throws IOException {
        if (secure != 1) return null;
        String line;
        if (passwordFile != null) {
            try (BufferedReader r = Files.newBufferedReader(passwordFile, StandardCharsets.UTF_8)) {
                line = r.readLine();
            } catch (java.nio.file.NoSuchFileException e) {
                throw new IOException("the password file " + passwordFile + " does not exist (--password-file)");
            } catch (IOException e) {
                throw new IOException("the password file " + passwordFile + " cannot be read: " + e.getMessage());
            }
        } else {
            line = stdin.readLine();
        }
        if (line == null || line.isEmpty()) throw new IOException("the wallet password is empty");
        return line.endsWith("\r") ? line.substring(0, line.length() - 1) : line;
    }

    /**
     * The page's token from --token-file (its first line), or null for a
     * random one. Short or unsafe tokens are refused: the file is the
     * page's only key.
     */
    String token() throws IOException {
        if (tokenFile == null) return null;
        String line;
        try (BufferedReader r = Files.newBufferedReader(tokenFile, StandardCharsets.UTF_8)) {
            line = r.readLine();
        }
        String t = line == null ? "" : line.strip();
        if (t.length() < 22 || !t.matches("[A-Za-z0-9_-]+"))
            throw new IOException("the token in " + tokenFile + " is not 22 or more of A-Z a-z 0-9 _ -");
        return t;
    }

    /** The number an option gives, refused outside min to max. */
    static int number(String option, String v, int min, int max) {
        int n;
        try {
            n = Integer.parseInt(v);
        } catch (NumberFormatException e) {
            throw new IllegalArgumentException(option + " needs a number from " + min + " to " + max + ", not " + v);
        }
        if (n < min || n > max)
            throw new IllegalArgumentException(option + " " + v + " is out of range (" + min + " to " + max + ")");
        return n;
    }

    /** The console jar's Implementation-Version, or "unknown" when it has none. */
    static String version() {
        String v = Settings.class.getPackage().getImplementationVersion();
        return v == null || v.isBlank() ? "unknown" : v;
    }
}
