package velmira.console;

import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashSet;
import java.util.Set;

/**
 * Who listens on a TCP port, from the kernel's socket tables: a probe
 * connection would tell as much, but a TLS listener reports every
 * connection that does not handshake. Linux only; any thread.
 */
final class Listening {
    private Listening() {}

    /** Whether a socket of this process listens on the port. */
    static boolean ours(int port) throws IOException {
        Set<String> inodes = listeners(port);
        if (inodes.isEmpty()) return false;
        try (DirectoryStream<Path> fds = Files.newDirectoryStream(Path.of("/proc/self/fd"))) {
            for (Path fd : fds) {
                String target;
                try {
                    target = Files.readSymbolicLink(fd).toString();
                } catch (IOException e) {
                    continue;  // closed while the folder was read
                }
                if (target.startsWith("socket:[") && inodes.contains(target.substring(8, target.length() - 1)))
                    return true;
            }
        }
        return false;
    }

    /** Whether any socket, this process's or another's, listens on the port. */
    static boolean anyone(int port) throws IOException {
        return !listeners(port).isEmpty();
    }

    /** The inodes of the listening sockets on the port. */
    private static Set<String> listeners(int port) throws IOException {
        String hex = String.format(":%04X", port);
        Set<String> inodes = new HashSet<>();
        for (String table : new String[] {"/proc/net/tcp", "/proc/net/tcp6"}) {
            Path t = Path.of(table);
            if (!Files.isReadable(t)) continue;
            for (String row : Files.readAllLines(t)) {
                // sl local remote st tx:rx tr:when retrnsmt uid timeout inode
                String[] f = row.trim().split("\\s+");
                if (f.length > 9 && f[1].endsWith(hex) && f[3].equals("0A")) inodes.add(f[9]);
            }
        }
        return inodes;
    }
}
