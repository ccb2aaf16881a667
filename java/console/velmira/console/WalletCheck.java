package velmira.console;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermission;
import java.security.GeneralSecurityException;
import java.security.KeyStore;
import java.security.UnrecoverableKeyException;
import java.util.Set;

/**
 * The console wallet checked before the listener starts, by the rules the
 * library's TLS set-up applies: its files regular, owned by this user or
 * root and not writable by group or others, and wallet.p12 opening with
 * the password. The library refuses every agent when its set-up fails, so
 * a wallet that fails here stops the console instead. Any thread.
 */
final class WalletCheck {
    static final String WALLET_FILE = "wallet.p12";
    static final String CRL_FILE = "crl.pem";

    private WalletCheck() {}

    /** Why the wallet at location cannot be used, naming what to fix; null when it can. */
    static String problem(String location, String password) {
        String dir = location.startsWith("file:") ? location.substring(5) : location;
        if (dir.isEmpty()) return "--wallet names no folder";
        Path wallet = Path.of(dir, WALLET_FILE);
        String unsafe = unsafe(wallet, true);
        if (unsafe != null) return unsafe;
        Path crl = Path.of(dir, CRL_FILE);
        if (Files.exists(crl)) {
            unsafe = unsafe(crl, false);
            if (unsafe != null) return unsafe;
        }
        try (InputStream in = Files.newInputStream(wallet)) {
            KeyStore ks = KeyStore.getInstance("PKCS12");
            ks.load(in, password.toCharArray());
            return null;
        } catch (IOException e) {
            if (e.getCause() instanceof UnrecoverableKeyException)
                return "the wallet " + wallet + " does not open with the password (--password-file or"
                        + " --password-stdin gives it)";
            return "the wallet " + wallet + " does not open: " + e.getMessage();
        } catch (GeneralSecurityException e) {
            return "the wallet " + wallet + " does not open: " + e.getMessage();
        }
    }

    /** Why a wallet file may not be trusted, or null. */
    private static String unsafe(Path file, boolean required) {
        if (!Files.exists(file))
            return required ? "no wallet: " + file + " does not exist (--wallet names the wallet's folder)" : null;
        try {
            if (!Files.isRegularFile(file))
                return "the wallet file " + file + " is not a regular file";
            int owner = (Integer) Files.getAttribute(file, "unix:uid");
            int self = (Integer) Files.getAttribute(Path.of("/proc/self"), "unix:uid");
            Set<PosixFilePermission> mode = Files.getPosixFilePermissions(file);
            if ((owner != self && owner != 0) || mode.contains(PosixFilePermission.GROUP_WRITE)
                    || mode.contains(PosixFilePermission.OTHERS_WRITE))
                return "the wallet file " + file + " is unsafe: it must be owned by this user or root and not"
                        + " writable by group or others (chmod go-w)";
            return null;
        } catch (IOException | UnsupportedOperationException | IllegalArgumentException e) {
            return "the wallet file " + file + " cannot be checked: " + e.getMessage();
        }
    }
}
