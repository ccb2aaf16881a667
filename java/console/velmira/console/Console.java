package velmira.console;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.net.ServerSocket;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.atomic.AtomicBoolean;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;
import zarnek.tolvam.e2e.model.qm7x.remote.Yollisten;

/**
 * The reference console: the Java program that embeds the native library.
 * It installs the callback handler, runs the agent listener on a thread of
 * its own, reads commands from standard input (one readable line of answer
 * each) and, with --http, serves its web page on loopback.
 *
 *   java -Djava.library.path=build -cp build/velmira.jar:build/velmira-console.jar \
 *       velmira.console.Console --port 3600 --secure 1 --wallet file:/etc/console/wallet \
 *       --password-file /etc/console/wallet-password --http 8080
 *
 * It ends at "quit"; at the end of its input when it serves no page; or,
 * serving a page, when it is interrupted. Its exit status is 1 when a
 * command failed, and when it cannot start (a bad option, the library not
 * found, a wallet that does not open, a port it cannot listen on): then
 * after one line on standard error that says why.
 */
public final class Console {
    private final Settings settings;
    private final Agents agents;
    private final Commands commands;
    private Thread listener;
    private Page page;
    private final History history;
    private final Poller poller;
    private final AtomicBoolean stopped = new AtomicBoolean();

    private Console(Settings settings) {
        this.settings = settings;
        this.agents = new Agents(settings, Console::say);
        this.commands = new Commands(agents);
        this.history = Poller.historyFor(settings.historyHours * 3600L, settings.pollSeconds);
        this.poller = new Poller(agents, history, Poller.requests(),
                settings.pollSeconds);
        commands.useHistory(history);
    }

    public static void main(String[] args) throws Exception {
        Settings s;
        try {
            s = Settings.parse(args);
        } catch (Settings.Answered e) {
            say(e.getMessage());
            System.exit(0);
            return;
        } catch (IllegalArgumentException e) {
            fatal(e.getMessage());
            return;
        }
        String missing = libraryProblem();
        if (missing != null) {
            fatal(missing);
            return;
        }
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        Console c = new Console(s);
        String password;
        String token;
        try {
            password = s.password(in);
            token = s.token();
        } catch (IOException e) {
            fatal(e.getMessage());
            return;
        }
        if (s.secure == 1) {
            String unusable = WalletCheck.problem(s.wallet, password);
            if (unusable != null) {
                fatal(unusable);
                return;
            }
        }
        String notListening = c.startListener(password);
        password = null;
        if (notListening != null) {
            fatal(notListening);
            return;
        }
        c.poller.start();
        if (s.httpPort >= 0) {
            c.page = new Page(c.agents, c.commands, c.history, token, s.pollSeconds);
            try {
                c.page.start(s.httpPort);
            } catch (IOException e) {
                c.stop();
                fatal("cannot serve the page on 127.0.0.1:" + s.httpPort + ": " + e.getMessage()
                        + " (--http picks another port)");
                return;
            }
            // The one line that shows the page's token: the address to open.
            say("page: " + c.page.address());
        }
        Runtime.getRuntime().addShutdownHook(new Thread(c::stop, "shutdown"));
        int failures = 0;
        String line;
        while ((line = in.readLine()) != null) {
            line = line.strip();
            if (line.isEmpty() || line.startsWith("#")) continue;
            if (s.echo) say("> " + line);
            if (line.equals("quit")) break;
            String cmd = line.split(" ")[0];
            try {
                String out = c.commands.run(line);
                if (out != null) say(out);
            } catch (Commands.Failed e) {
                ++failures;
                say("FAIL " + cmd + ": " + e.getMessage());
            } catch (RuntimeException e) {
                // A fault of the console's own: that command fails, the loop serves the next.
                ++failures;
                say("FAIL " + cmd + ": " + e);
            }
        }
        if (line == null && c.page != null) {
            // Serving the page: the end of input is not the end; an interrupt is.
            Thread.currentThread().join();
        }
        c.stop();
        System.exit(failures == 0 ? 0 : 1);
    }

    /** Ends a console that cannot start: one line on standard error, status 1. */
    private static void fatal(String why) {
        System.err.println("console: " + why);
        System.err.flush();
        System.exit(1);
    }

    /**
     * Why the native library or the jar of its classes cannot be used, or
     * null when they load; the answer names the option to fix.
     */
    static String libraryProblem() {
        try {
            Yol.getConsoleVersion();
            return null;
        } catch (UnsatisfiedLinkError e) {
            String m = String.valueOf(e.getMessage());
            if (m.startsWith("no velmira in"))
                return "libvelmira.so is not in java.library.path (" + System.getProperty("java.library.path")
                        + "): start java with -Djava.library.path=DIR, DIR the folder that holds libvelmira.so";
            return "libvelmira.so does not load: " + m.strip() + " (-Djava.library.path names its folder)";
        } catch (NoClassDefFoundError e) {
            return "the class " + e.getMessage() + " is missing: velmira.jar belongs on the class path (-cp)";
        }
    }

    /**
     * Starts initvar on the listener thread and waits until it listens;
     * null then, otherwise why it does not.
     */
    private String startListener(String password) throws Exception {
        Yollisten.setAgentEvents(agents);
        int port = settings.port;
        if (port == 0) {
            try (ServerSocket free = new ServerSocket(0)) {
                port = free.getLocalPort();
            }
        }
        final int p = port;
        // initvar returns only after destroyYol, so it has a thread of its own;
        // the callbacks of registrations run on this thread.
        listener = new Thread(() -> Yollisten.initvar(p, settings.logLevel, settings.timeout,
                settings.loopTimeout, "velmira console " + Yol.getConsoleVersion(),
                System.getProperty("java.version"), settings.secure, settings.wallet, password),
                "listener");
        listener.setDaemon(true);
        listener.start();
        long end = System.nanoTime() + 15_000_000_000L;
        while (!Listening.ours(p)) {
            if (!listener.isAlive()) return "cannot listen on port " + p + ": " + whyNotListening(p);
            if (System.nanoTime() > end) {
                stop();
                return "the listener did not start on port " + p + " within 15 s";
            }
            listener.join(20);
        }
        say("listener: port " + p + (settings.secure == 1 ? " over TLS" : " plain TCP") + ", timeouts "
                + Yol.getTimeout() + "/" + Yol.getLooptimeout() + " s, log level " + Yol.getLogLevel());
        return null;
    }

    /**
     * Why initvar returned without listening: another program's listener on
     * the port, else the start-up failure the library keeps as its status
     * (which a request reports once).
     */
    private static String whyNotListening(int port) throws IOException {
        if (Listening.anyone(port)) return "another program listens on it (--port picks another port)";
        Commands.Result r = Commands.request("showjvm", null, "All", null, null, null);
        String status = Views.clean(r.text()).replaceFirst("^Console unavailable : ", "");
        return (status.isEmpty() ? "the listener ended" : status) + " (--port picks another port)";
    }

    private void stop() {
        if (!stopped.compareAndSet(false, true)) return;
        if (page != null) page.stop();
        poller.stop();
        long t0 = System.nanoTime();
        Yollisten.destroyYol();
        try {
            listener.join(15_000);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        say("shutdown: destroyYol, listener " + (listener.isAlive() ? "STILL RUNNING" : "stopped") + " after "
                + (System.nanoTime() - t0) / 1_000_000 + " ms");
    }

    static synchronized void say(String line) {
        System.out.println(line);
        System.out.flush();
    }
}
