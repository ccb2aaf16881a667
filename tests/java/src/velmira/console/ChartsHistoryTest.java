package velmira.console;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.util.HashMap;
import java.util.Map;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import velmira.test.ChildJvm;

/**
 * The charts drawn from a polled history through the real library: every
 * call passes as many labels as columns and a field per column in every row
 * (the library says nothing on standard error), every series of a chart is
 * drawn, and the thread strip has one pixel per sample.
 */
class ChartsHistoryTest {
    static final long T0 = 1_800_000_000_000L;

    /** Two hours of an agent polled every 10 s, with growing heap, GC and CPU and changing thread states. */
    static History.Snapshot twoHours() {
        History h = Poller.historyFor(24 * 3600, 10);
        long cpu = 0, gcCount = 0, gcMs = 0;
        for (int i = 0; i < 720; ++i) {
            long t = T0 + i * 10_000L;
            if (i % 2 == 0) {
                cpu += 300 + i % 7 * 50;
                gcCount += i % 6 == 0 ? 1 : 0;
                gcMs += i % 6 == 0 ? 4 + i % 5 * 6 : 0;
                h.addSummary(0, "vm:1", t, (60L + i % 40) << 20, 120L << 20, 256L << 20, 20 + i % 5, cpu, gcCount, gcMs);
            } else if (i % 4 == 1) {
                byte strip = (byte) (1 + (i / 4) % 3);
                h.addThreads(0, "vm:1", t, new int[] {3 + i % 3, i % 8 == 1 ? 1 : 0, 6, 4}, strip);
            } else {
                h.addDb(0, "vm:1", t, i % 3, 4 - i % 3);
            }
        }
        return h.snapshot(0, "vm:1");
    }

    /** Draws each chart type from the history; prints "type WxH colour=count ..." per image. */
    public static final class DrawScenario {
        public static void main(String[] args) throws Exception {
            History.Snapshot s = twoHours();
            for (String type : Charts.TYPES) {
                Charts.ChartPlan plan = type.equals("legend") ? Charts.legend("DC391230", 40)
                        : Charts.plan(type, 0, 0, s);
                byte[] png = Charts.png(plan);
                BufferedImage im = png == null ? null : ImageIO.read(new ByteArrayInputStream(png));
                if (im == null) {
                    System.out.println(type + " no image");
                    continue;
                }
                Map<Integer, Integer> colours = new HashMap<>();
                for (int y = 0; y < im.getHeight(); ++y)
                    for (int x = 0; x < im.getWidth(); ++x) colours.merge(im.getRGB(x, y) & 0xFFFFFF, 1, Integer::sum);
                StringBuilder b = new StringBuilder(type + " " + im.getWidth() + "x" + im.getHeight());
                for (Charts.Series x : Charts.meta(type).series())
                    b.append(' ').append(x.style(), 0, 6).append('=').append(colours.getOrDefault(
                            Integer.parseInt(x.style().substring(0, 6), 16), 0));
                System.out.println(b);
            }
            System.out.println("done");
        }
    }

    @Test
    void everyChartOfAHistoryIsDrawnWithAllItsSeriesAndNoComplaint() throws Exception {
        ChildJvm child = ChildJvm.run(DrawScenario.class, 120);
        assertEquals(0, child.exitCode, child.stderr);
        assertEquals("", child.stderr, "the library complained");
        Map<String, String> lines = new HashMap<>();
        for (String l : child.stdout.split("\n")) lines.put(l.split(" ")[0], l);
        assertTrue(lines.containsKey("done"), child.stdout);
        for (String type : Charts.TYPES) {
            String l = lines.get(type);
            assertTrue(l != null && !l.contains("no image"), type + ": " + l);
            // Every series leaves pixels of its colour; the pie's colours are the library's palette.
            assertTrue(!l.matches(".*=0( .*|$)"), type + " leaves a series undrawn: " + l);
        }
        assertTrue(lines.get("line").startsWith("line 800x300 "), lines.get("line"));
        // 720 polls, a thread poll every fourth: 180 samples, one pixel each.
        assertTrue(lines.get("thread").startsWith("thread 180x1 "), lines.get("thread"));
        assertTrue(lines.get("legend").equals("legend 40x4"), lines.get("legend"));
    }

    @Test
    void planLabelsAndRowsMatchTheirColumns() {
        History.Snapshot s = twoHours();
        for (String type : Charts.agentTypes()) {
            for (History.Snapshot h : new History.Snapshot[] {s, null}) {
                Charts.ChartPlan p = Charts.plan(type, 0, 0, h);
                String what = type + (h == null ? " without samples" : "");
                assertEquals(p.columns(), fields(p.labels()), what + ": labels " + p.labels());
                if (type.equals("pie") || type.equals("bar")) {
                    assertEquals(p.columns(), fields(p.rows()[0]), what + ": values " + p.rows()[0]);
                } else if (!type.equals("thread")) {
                    for (String row : p.rows()) assertTrue(fields(row) >= p.columns(), what + ": row " + row);
                    assertTrue(p.rows().length >= 2 && p.rows().length <= 1 + p.width() / 3, what + ": "
                            + p.rows().length + " rows");
                }
            }
        }
        // The time axis carries the date: month-day hour:minute.
        String lastRow = Charts.plan("line", 0, 0, s).rows()[Charts.plan("line", 0, 0, s).rows().length - 1];
        assertTrue(lastRow.matches("\\d\\d-\\d\\d \\d\\d:\\d\\d\\|.*"), lastRow);
        assertEquals(1, Charts.plan("thread", 500, 500, s).width(), "the strip is one pixel per sample");
    }

    /** The library's count of a field list: the bars, plus one when text follows the last. */
    static int fields(String s) {
        int bars = (int) s.chars().filter(c -> c == '|').count();
        return bars + (s.isEmpty() || s.endsWith("|") ? 0 : bars > 0 ? 1 : 0);
    }
}
