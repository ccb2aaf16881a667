package velmira.test;

import java.net.Inet4Address;
import java.net.InetAddress;
import java.net.UnknownHostException;

/**
 * How the listener names an agent that connects from 127.0.0.1: by the
 * machine's host name and the first IPv4 address that name resolves to.
 * That address depends on the hosts file (127.0.0.1 on some machines,
 * 127.0.1.1 on a stock Debian install), so tests ask for it here instead of
 * assuming one.
 */
public final class LocalHost {
    private LocalHost() {}

    public static String name() throws UnknownHostException {
        return InetAddress.getLocalHost().getHostName();
    }

    /** The first IPv4 address of the host name; 127.0.0.1 when it has none. */
    public static String address() throws UnknownHostException {
        for (InetAddress a : InetAddress.getAllByName(name())) {
            if (a instanceof Inet4Address) return a.getHostAddress();
        }
        return "127.0.0.1";
    }
}
