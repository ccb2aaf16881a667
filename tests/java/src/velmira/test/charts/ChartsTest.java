package velmira.test.charts;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import velmira.test.ChildJvm;
import zarnek.tolvam.e2e.model.qm7x.remote.Yollisten;
import zarnek.tolvam.e2e.model.qm7x.remote.yolimg;

/** yolimg.crChart and yolimg.getimage through the real JVM. */
class ChartsTest {

    static final String LABELS = "a|b|c|d|e|f|g|h|i|j|";

    static String legend(String file, int width) {
        return yolimg.crChart(file, "legend", width, 1, 1, "00FF00|", 0, 0, 0, 0, 0, 0, 0, 0,
                new String[] {""});
    }

    static int pngWidth(byte[] png) throws Exception {
        BufferedImage im = ImageIO.read(new ByteArrayInputStream(png));
        return im == null ? -1 : im.getWidth();
    }

    static String show(String s) {
        return s == null ? "null" : s.replace("\n", "\\n");
    }

    /** A fresh store: never-used id, 513 images, the ids and getimage's refusals. */
    public static final class StoreScenario {
        public static void main(String[] args) throws Exception {
            System.out.println("unused=" + (yolimg.getimage(5) == null));
            StringBuilder ids = new StringBuilder();
            for (int i = 1; i <= 513; i++) {
                String id = legend(i % 2 == 0 ? "" : null, i == 513 ? 13 : 7);
                if (i == 1 || i == 512 || i == 513) ids.append(id).append(',');
            }
            System.out.println("ids=" + ids);
            byte[] png = yolimg.getimage(0);
            System.out.println("id0width=" + (png == null ? -1 : pngWidth(png)));
            System.out.println("id511width=" + pngWidth(yolimg.getimage(511)));
            System.out.println("bad=" + (yolimg.getimage(-1) == null) + "," + (yolimg.getimage(512) == null));
        }
    }

    @Test
    void storeModeIdsGoRoundAndGetimageRefusesBadIds() throws Exception {
        ChildJvm child = ChildJvm.run(StoreScenario.class, 120);
        assertEquals(0, child.exitCode, child.stderr);
        assertTrue(child.stdout.contains("unused=true\n"), child.stdout);
        assertTrue(child.stdout.contains("ids=0,511,0,\n"), child.stdout);
        assertTrue(child.stdout.contains("id0width=13\n"), child.stdout);  // the 513th image
        assertTrue(child.stdout.contains("id511width=7\n"), child.stdout);
        assertTrue(child.stdout.contains("bad=true,true\n"), child.stdout);
        assertEquals("Zero size image\nInvalid Image ID\nInvalid Image ID\n", child.stderr);
    }

    /** Every failure of a request, in file mode and in store mode. */
    public static final class ErrorScenario {
        static void run(String name, String file, String type, int width, int height, int columns,
                String labels, String[] rows) {
            String r = yolimg.crChart(file, type, width, height, columns, labels, 0, 0, 0, 0, 0, 0, 0, 0, rows);
            System.out.println(name + "=" + show(r));
        }

        public static void main(String[] args) throws Exception {
            String dir = args[0];
            String f = dir + "/err.png";
            String[] pie = {"10|20|30|"};
            run("open", dir + "/no/such/dir/x.png", "pie", 10, 10, 3, LABELS, pie);
            for (String file : new String[] {f, null}) {
                String m = file == null ? "store-" : "file-";
                run(m + "type", file, "Pie", 100, 100, 3, LABELS, pie);
                run(m + "width", file, "pie", 0, 0, 3, LABELS, pie);
                run(m + "height", file, "pie", 100, -4, 3, LABELS, pie);
                run(m + "series", file, "pie", 100, 100, 0, LABELS, pie);
                run(m + "null0", file, "pie", 100, 100, 3, LABELS, new String[] {null});
                run(m + "norows", file, "bar", 100, 100, 3, LABELS, null);
                run(m + "values", file, "pie", 100, 100, 3, LABELS, new String[] {"10|20"});
                run(m + "line", file, "line", 100, 100, 2, LABELS, new String[] {"t|FF0000|", null});
            }
            run("labels", dir + "/labels.png", "pie", 100, 100, 3, "A|B", new String[] {"7.9|20|30|"});
        }
    }

    @Test
    void everyRequestFailureHasItsTextAndMessage(@TempDir Path dir) throws Exception {
        ChildJvm child = ChildJvm.run(ErrorScenario.class, 60, dir.toString());
        assertEquals(0, child.exitCode, child.stderr);
        String out = child.stdout;
        String path = dir + "/no/such/dir/x.png";
        assertTrue(out.contains("open=Unable to open file " + path + " for writing\\n\n"), out);
        String[][] expected = {
            {"type", "Invalid chart type Pie\\n"},
            {"width", "Invalid image width 0\\n"},
            {"height", "Invalid image height -4\\n"},
            {"series", "Invalid number of series 0\\n"},
            {"null0", "0 value is null\\n"},
            {"norows", "0 value is null\\n"},
            {"values", "Only 2 of 3 values passed.\\n"},
            {"line", "1 value is null\\n"},
        };
        for (String[] e : expected) {
            assertTrue(out.contains("file-" + e[0] + "=" + e[1] + "\n"), e[0] + ": " + out);
            assertTrue(out.contains("store-" + e[0] + "=ERROR\n"), e[0] + ": " + out);
        }
        assertTrue(out.contains("labels=Success : Image created\n"), out);

        String err = child.stderr;
        assertTrue(err.startsWith("Unable to open file " + path + " for writing\n"), err);
        for (String m : new String[] {"Invalid chart type Pie\n", "Invalid image width 0\n",
                "Invalid image height -4\n", "Invalid number of series 0\n", "0 value is null\n",
                "Only 2 of 3 values passed.\n", "[A|B] Only 2 labels passed. Should be 3 \n"}) {
            assertTrue(err.contains(m), m + " in " + err);
        }
        // Width 0 with height 0 reports only the width.
        assertFalse(err.contains("Invalid image height 0"), err);
        assertTrue(err.matches("(?s).*Error 1 value is null\n drawing line image \\d+\n.*"), err);
        // A failed request leaves its file behind, empty.
        assertEquals(0, Files.size(dir.resolve("err.png")));
    }

    @Test
    void fileModeWritesAValidPngAndAFailureLeavesAnEmptyFile(@TempDir Path dir) throws Exception {
        File ok = dir.resolve("bar.png").toFile();
        String r = yolimg.crChart(ok.getPath(), "bar", 320, 200, 3, "a|b|c", 10, 10, 10, 10, 0, 0, 1, 0,
                new String[] {"3|5|13|"});
        assertEquals("Success : Image created", r);
        BufferedImage im = ImageIO.read(ok);
        assertNotNull(im);
        assertEquals(320, im.getWidth());
        assertEquals(200, im.getHeight());
        assertEquals(0x7F7F7F, im.getRGB(0, 0) & 0xFFFFFF);  // the border frame

        Path bad = dir.resolve("bad.png");
        Files.write(bad, new byte[] {1, 2, 3});
        assertEquals("Invalid image width -1\n", yolimg.crChart(bad.toString(), "bar", -1, 200, 3,
                "a|b|c", 0, 0, 0, 0, 0, 0, 0, 0, new String[] {"1|2|3"}));
        assertEquals(0, Files.size(bad));

        // An empty file name selects the store; the stored bytes are a PNG.
        String id = legend("", 9);
        byte[] png = yolimg.getimage(Integer.parseInt(id));
        assertEquals(9, pngWidth(png));
        assertArrayEquals(png, yolimg.getimage(Integer.parseInt(id)));  // fetched again
    }

    /** An image stored before the listener starts is gone after its start. */
    public static final class RestartScenario {
        public static void main(String[] args) throws Exception {
            String id = legend("", 7);
            System.out.println("before=" + pngWidth(yolimg.getimage(Integer.parseInt(id))));
            int port;
            try (java.net.ServerSocket s = new java.net.ServerSocket(0)) {
                port = s.getLocalPort();
            }
            Thread listener = new Thread(() -> Yollisten.initvar(port, 0, 2, 1, "Test VM", "17", 0,
                    null, null));
            listener.start();
            // The store is emptied before the port is bound: once a connection
            // is accepted, the restart has happened.
            boolean up = false;
            for (int i = 0; i < 100 && !up; i++) {
                try (java.net.Socket c = new java.net.Socket("127.0.0.1", port)) {
                    up = true;
                } catch (java.io.IOException e) {
                    Thread.sleep(50);
                }
            }
            System.out.println("up=" + up);
            System.out.println("after=" + (yolimg.getimage(Integer.parseInt(id)) == null));
            Yollisten.destroyYol();
            listener.join(15_000);
            System.out.println("stopped=" + !listener.isAlive());
        }
    }

    @Test
    void imagesIssuedBeforeAListenerRestartHaveExpired() throws Exception {
        ChildJvm child = ChildJvm.run(RestartScenario.class, 60);
        assertEquals(0, child.exitCode, child.stderr);
        assertTrue(child.stdout.contains("before=7\n"), child.stdout);
        assertTrue(child.stdout.contains("up=true\nafter=true\nstopped=true\n"), child.stdout);
        assertTrue(child.stderr.contains("Image Expired\n"), child.stderr);
    }

    @Test
    void maximaAreWrittenBackIntoRows() {
        String[] line = {"t|3366CC|DC3912|", "09:00|0007|12|", "09:05|3|5|"};
        yolimg.crChart("", "line", 300, 200, 3, LABELS, 0, 0, 0, 0, 4, 1, 0, 0, line);
        assertArrayEquals(new String[] {"  12", "09:00|0007|12|", "09:05|3|5|"}, line);

        String[] line2 = {"t|3366CC1|DC39121|", "a|40|900|", "b|20|300|"};
        yolimg.crChart("", "line2", 300, 200, 3, LABELS, 0, 0, 0, 0, 4, 1, 0, 0, line2);
        assertArrayEquals(new String[] {"40", "900", "b|20|300|"}, line2);

        String[] area = {"t|3366CC|DC3912|", "a|4000|8345|", "b|1|2|"};
        yolimg.crChart("", "stackarea2", 300, 200, 3, LABELS, 0, 0, 10, 10, 4, 0, 0, 1000, area);
        assertArrayEquals(new String[] {"16", "a|4000|8345|", "b|1|2|"}, area);

        String[] manhat = {"t|3366CC1|DC39121|", "a|4|9|", "b|1|2|"};
        yolimg.crChart("", "manhat", 300, 200, 3, LABELS, 0, 0, 0, 0, 0, 0, 0, 0, manhat);
        assertArrayEquals(new String[] {"t|3366CC1|DC39121|", "a|4|9|", "b|1|2|"}, manhat);
    }

    /** Rows reach the chart as modified UTF-8: NUL as two bytes, a pair as two 3-byte halves. */
    @Test
    void rowsAreReadAsModifiedUtf8(@TempDir Path dir) {
        String file = dir.resolve("u.png").toString();
        // A row with too few fields comes back in the message as it was read.
        String[] texts = {"plain", "\u00e9t\u00e9", "\u20ac 5", "\ud83d\ude00", "a\u0000b", "\ud800 lone"};
        // Each also after a long row, whose bytes the shorter row must not pick up.
        String longRow = "x|1|" + "7".repeat(3000) + "\u20ac".repeat(400) + "|";
        for (String t : texts) {
            String r = yolimg.crChart(file, "line", 100, 100, 3, LABELS, 0, 0, 0, 0, 0, 0, 0, 0,
                    new String[] {"t|FF0000|00FF00|", t + "|"});
            assertEquals("Series[1]: [" + t + "|] Only 1 of 3 values passed\n", r, show(t));
            r = yolimg.crChart(file, "line", 100, 100, 3, LABELS, 0, 0, 0, 0, 0, 0, 0, 0,
                    new String[] {"t|FF0000|00FF00|", longRow, t + "|"});
            assertEquals("Series[2]: [" + t + "|] Only 1 of 3 values passed\n", r, "after a long row: " + show(t));
        }
        // A row of more than 10,239 bytes is cut there, in bytes of modified
        // UTF-8 (a character may be split), so the fields after the cut are lost.
        String e = "\u00e9";  // 2 bytes
        String pair = "\ud83d\ude00";  // 6 bytes
        String euro = "\u20ac";  // 3 bytes
        String ok = "Success : Image created";
        String[][] cases = {
            {euro.repeat(3407) + "|1|2|", ok},  // 3,412 units, 10,226 bytes
            {euro.repeat(3408) + "|1|2|", ok},  // 3,413 units, 10,229 bytes
            {euro.repeat(3412) + "|1|2|", "Only 2 of 3 values passed.\n"},  // 10,241 bytes: cut after "|1|"
            {e.repeat(5116) + "|1|2|", ok},  // 10,237 bytes
            {e.repeat(5117) + "|1|2|", ok},  // 10,239 bytes: fits exactly
            {e.repeat(5118) + "|1|2|", "Only 2 of 3 values passed.\n"},
            {"x" + e.repeat(5119) + "|1|2|", "Only 0 of 3 values passed.\n"},  // cut before the first bar
            {e.repeat(5120) + "|1|2|", "Only 0 of 3 values passed.\n"},  // cut inside a character
            {pair.repeat(1706) + "|1|2|", "Only 2 of 3 values passed.\n"},
        };
        for (String[] c : cases) {
            String r = yolimg.crChart(file, "pie", 100, 100, 3, LABELS, 0, 0, 0, 0, 0, 0, 0, 0,
                    new String[] {c[0]});
            assertEquals(c[1], r, "row of " + c[0].length() + " chars");
        }
    }

    /** A table far longer than the JVM's local reference capacity. */
    public static final class LargeTableScenario {
        public static void main(String[] args) {
            String[] rows = new String[50001];
            rows[0] = "t|3366CC|DC39121|109618|";
            for (int i = 1; i < rows.length; i++) rows[i] = i + "|" + (i % 97) + "|" + (i % 13) + "|" + (i % 7) + "|";
            String id = yolimg.crChart(null, "line", 800, 300, 4, LABELS, 0, 0, 0, 0, 4, 1, 0, 0, rows);
            byte[] png = yolimg.getimage(Integer.parseInt(id));
            System.out.println("id=" + id + " bytes=" + (png == null ? 0 : png.length) + " top=" + rows[0]);
        }
    }

    @Test
    void largeTablesHoldNoLocalReferencesBeyondTheCapacity() throws Exception {
        ChildJvm child = ChildJvm.run(LargeTableScenario.class, 120);
        assertEquals(0, child.exitCode, child.stderr);
        assertTrue(child.stdout.startsWith("id=0 bytes="), child.stdout);
        assertTrue(child.stdout.contains(" top=96\n"), child.stdout);
        assertFalse((child.stdout + child.stderr).contains("local refs"), child.stdout + child.stderr);
    }
}
