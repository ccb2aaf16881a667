package velmira.test.requests;

import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.concurrent.TimeUnit;

/** Wallets from tools/make-wallets in a temporary folder (ca.pem, console/, agent/, rogue/). */
final class Wallets {
    private Wallets() {}

    static Path make(String prefix, String password) throws Exception {
        Path dir = Files.createTempDirectory(prefix);
        Process p = new ProcessBuilder(System.getenv("VELMIRA_SOURCE") + "/tools/make-wallets",
                dir.toString(), "-").redirectOutput(ProcessBuilder.Redirect.DISCARD)
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        try (OutputStream in = p.getOutputStream()) {
            in.write((password + "\n").getBytes(StandardCharsets.ISO_8859_1));
        }
        assertTrue(p.waitFor(60, TimeUnit.SECONDS) && p.exitValue() == 0, "make-wallets failed");
        return dir;
    }

    static void remove(Path dir) throws IOException {
        if (dir == null) return;
        try (var paths = Files.walk(dir)) {
            for (Path f : paths.sorted(Comparator.reverseOrder()).toList()) Files.delete(f);
        }
    }
}
