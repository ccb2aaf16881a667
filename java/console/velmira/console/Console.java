package velmira.console;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.net.ServerSocket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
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
 * command failed.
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
        } catch (IllegalArgumentException e) {
            System.err.println(e.getMessage());
            System.exit(2);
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
            System.err.println("console: " + e.getMessage());
            System.exit(2);
            return;
        }
        c.startListener(password);
        password = null;
        c.poller.start();
        if (s.httpPort >= 0) {
            c.page = new Page(c.agents, c.commands, c.history, token, s.pollSeconds);
            c.page.start(s.httpPort);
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
            try {
                String out = c.commands.run(line);
                if (out != null) say(out);
            } catch (Commands.Failed e) {
                ++failures;
                say("FAIL " + line.split(" ")[0] + ": " + e.getMessage());
            }
        }
        if (line == null && c.page != null) {
            // Serving the page: the end of input is not the end; an interrupt is.
            Thread.currentThread().join();
        }
        c.stop();
        System.exit(failures == 0 ? 0 : 1);
    }

    /** Starts initvar on the listener thread and waits until it listens. */
    private void startListener(String password) throws Exception {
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
        while (!listening(p)) {
            if (System.nanoTime() > end || !listener.isAlive())
                throw new IllegalStateException("the listener did not start on port " + p);
            Thread.sleep(20);
        }
        say("listener: port " + p + (settings.secure == 1 ? " over TLS" : " plain TCP") + ", timeouts "
                + Yol.getTimeout() + "/" + Yol.getLooptimeout() + " s, log level " + Yol.getLogLevel());
    }

    /**
     * Whether the kernel lists a listening socket on the port. A probe
     * connection would do, but a TLS listener reports every connection
     * that does not handshake.
     */
    private static boolean listening(int port) throws IOException {
        String hex = String.format(":%04X ", port);
        for (String table : new String[] {"/proc/net/tcp", "/proc/net/tcp6"}) {
            Path t = Path.of(table);
            if (!Files.isReadable(t)) continue;
            for (String row : Files.readAllLines(t)) {
                String[] f = row.trim().split("\\s+");
                if (f.length > 3 && (f[1] + " ").endsWith(hex) && f[3].equals("0A")) return true;
            }
        }
        return false;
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
