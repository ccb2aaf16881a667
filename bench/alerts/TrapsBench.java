package velmira.bench.alerts;

import java.net.InetSocketAddress;
import java.nio.ByteBuffer;
import java.nio.channels.DatagramChannel;
import java.util.Arrays;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;

/**
 * Yol.yolSendSNMP from Java against Java's own bare datagram send of a
 * datagram of the same size (a direct buffer on one unconnected
 * DatagramChannel), in alternating rounds of the same run; the figure is
 * the median of the rounds' rates (goal: at least 0.8 times the bare
 * rate). The datagrams go to port 162 of 127.0.0.3, which nothing binds.
 */
public final class TrapsBench {
  static final String STATION = "127.0.0.3";

  public static void main(String[] args) throws Exception {
    int sends = args.length > 0 ? Integer.parseInt(args[0]) : 20000;
    int rounds = Integer.getInteger("bench.rounds", 9);
    // The trap of these texts is 212 octets.
    ByteBuffer datagram = ByteBuffer.allocateDirect(212);
    InetSocketAddress to = new InetSocketAddress(STATION, 162);
    try (DatagramChannel ch = DatagramChannel.open()) {
      for (int i = 0; i < sends; ++i) {
        send(i);
        bare(ch, datagram, to);
      }
      double[] ours = new double[rounds], ref = new double[rounds];
      for (int r = 0; r < rounds; ++r) {
        long t0 = System.nanoTime();
        for (int i = 0; i < sends; ++i) send(i);
        ours[r] = sends / ((System.nanoTime() - t0) / 1e9);
        t0 = System.nanoTime();
        for (int i = 0; i < sends; ++i) bare(ch, datagram, to);
        ref[r] = sends / ((System.nanoTime() - t0) / 1e9);
      }
      double a = median(ours), b = median(ref);
      System.out.printf("yolSendSNMP from Java, %d rounds of %d: %.0f/s; DatagramChannel.send: %.0f/s%n",
          rounds, sends, a, b);
      System.out.printf(
          "ROW|traps/s, yolSendSNMP vs bare datagram send, Java|%.0f /s|%.0f /s|%.2f|>= 0.8%n", a, b, a / b);
    }
  }

  static void send(int i) {
    Yol.yolSendSNMP(STATION, "CPU usage above 90%", "app1", "jvm-7");
  }

  static void bare(DatagramChannel ch, ByteBuffer datagram, InetSocketAddress to) throws Exception {
    datagram.clear();
    ch.send(datagram, to);
  }

  static double median(double[] v) {
    double[] s = v.clone();
    Arrays.sort(s);
    return s[s.length / 2];
  }
}
