package velmira.test.alerts;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.ByteArrayOutputStream;
import java.net.DatagramPacket;
import java.net.DatagramSocket;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.SocketException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.Test;
import velmira.test.ChildJvm;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;

class SnmpTrapTest {

    /** Sends alarms to stations that never resolve, with null texts too. */
    public static final class NoStation {
        public static void main(String[] args) {
            Yol.yolSendSNMP("", "CPU \u00fcber 90%", "h\u00f6st", "jvm-1");
            Yol.yolSendSNMP(null, null, null, null);
            System.out.println("done");
        }
    }

    @Test
    void unresolvableStationIsReportedAndNothingIsSent() throws Exception {
        ChildJvm child = ChildJvm.run(NoStation.class, 60);
        assertEquals(0, child.exitCode, child.stderr);
        assertEquals("done\n", child.stdout);
        assertEquals("Yol Console SNMP :: Invalid SNMP host : \n"
                + "Yol Console SNMP :: Invalid SNMP host : \n", child.stderr);
    }

    /**
     * The texts arrive as the bytes the JVM's modified UTF-8 gives (a NUL as
     * C0 80, a supplementary character as its two surrogates of 3 bytes
     * each), cut at 255 bytes, whether a string fits whole or is longer.
     */
    @Test
    void textsArriveAsModifiedUtf8CutAt255Bytes() throws Exception {
      DatagramSocket port;
      try {
        port = new DatagramSocket(new InetSocketAddress(InetAddress.getLoopbackAddress(), 162));
      } catch (SocketException e) {
        Assumptions.assumeTrue(false, "cannot bind UDP 127.0.0.1:162 (needs root): " + e.getMessage());
        return;
      }
      try (DatagramSocket p = port) {
        p.setSoTimeout(5000);
        String[][] rows = {
            {"CPU \u00fcber 90%", "h\u00f6st", "jvm-1", "1"},
            {"Heap \uD83D\uDE00 \u0000 end", "app1", "jvm-2", "2"},
            {"\u20ac".repeat(85), "h", "i", "6"},
            {"\u20ac".repeat(86), "h", "i", "6"},
            {"DB "
                    + "d".repeat(300),
                "\u00e9".repeat(200), null, "4"},
        };
        for (String[] r : rows) {
          Yol.yolSendSNMP("127.0.0.1", r[0], r[1], r[2]);
          byte[] buf = new byte[4096];
          DatagramPacket got = new DatagramPacket(buf, buf.length);
          p.receive(got);
          List<byte[]> values = bindingValues(Arrays.copyOf(buf, got.getLength()));
          String what = r[0].substring(0, Math.min(8, r[0].length()));
          assertEquals(8, values.size(), what);
          assertArrayEquals(new byte[] {(byte) (r[3].charAt(0) - '0')}, values.get(4), what);
          assertArrayEquals(cut(modifiedUtf8(r[0])), values.get(5), what);
          assertArrayEquals(cut(modifiedUtf8(r[1])), values.get(6), what);
          assertArrayEquals(cut(modifiedUtf8(r[2])), values.get(7), what);
        }
      }
    }

    static byte[] modifiedUtf8(String s) {
      ByteArrayOutputStream out = new ByteArrayOutputStream();
      if (s == null)
        return out.toByteArray();
      for (char c : s.toCharArray()) {
        if (c >= 0x01 && c <= 0x7F) {
          out.write(c);
        } else if (c <= 0x7FF) {
          out.write(0xC0 | (c >> 6));
          out.write(0x80 | (c & 0x3F));
        } else {
          out.write(0xE0 | (c >> 12));
          out.write(0x80 | ((c >> 6) & 0x3F));
          out.write(0x80 | (c & 0x3F));
        }
      }
      return out.toByteArray();
    }

    static byte[] cut(byte[] b) {
      return Arrays.copyOf(b, Math.min(b.length, 255));
    }

    /** The value octets of each binding of a trap message, in order. */
    static List<byte[]> bindingValues(byte[] msg) {
      int[] at = {0};
      int[] message = tlv(msg, at); // SEQUENCE
      at[0] = message[1];
      tlv(msg, at); // version
      tlv(msg, at); // community
      int[] pdu = tlv(msg, at); // SNMPv2-Trap-PDU
      at[0] = pdu[1];
      for (int i = 0; i < 3; ++i) tlv(msg, at); // request-id, error-status, error-index
      int[] list = tlv(msg, at);
      at[0] = list[1];
      List<byte[]> values = new ArrayList<>();
      while (at[0] < list[1] + list[2]) {
        int[] binding = tlv(msg, at);
        int[] inner = {binding[1]};
        tlv(msg, inner); // name
        int[] value = tlv(msg, inner);
        values.add(Arrays.copyOfRange(msg, value[1], value[1] + value[2]));
      }
      return values;
    }

    /** Reads one TLV at at[0]: {tag, start of contents, length}; at[0] moves past it. */
    static int[] tlv(byte[] b, int[] at) {
      int tag = b[at[0]++] & 0xFF;
      int len = b[at[0]++] & 0xFF;
      if ((len & 0x80) != 0) {
        int octets = len & 0x7F;
        len = 0;
        for (int i = 0; i < octets; ++i) len = len << 8 | (b[at[0]++] & 0xFF);
      }
      int start = at[0];
      at[0] += len;
      return new int[] {tag, start, len};
    }
}
