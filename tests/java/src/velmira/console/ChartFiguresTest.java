package velmira.console;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;

/** What the page writes around each chart: title, axes with units, a legend entry per series, its dates. */
class ChartFiguresTest {
    static final long T0 = 1_800_000_000_000L;

    @Test
    void everyFigureHasItsTitleAxesLegendAndDates() {
        Agents agents = PollerTest.agents(1);
        Agents.Agent a = agents.list().get(0);
        History h = new History(3600, 10, 2, 4, 4);
        h.addSummary(0, a.jvmName(), T0, 1 << 20, 2 << 20, 4 << 20, 5, 10, 1, 1);
        h.addSummary(0, a.jvmName(), T0 + 20_000, 1 << 20, 2 << 20, 4 << 20, 5, 20, 2, 2);
        h.addThreads(0, a.jvmName(), T0 + 10_000, new int[] {1, 0, 2, 3}, History.STRIP_WAITING);
        h.addThreads(0, a.jvmName(), T0 + 50_000, new int[] {2, 1, 2, 3}, History.STRIP_BLOCKED);
        History.Span s = h.span(0, a.jvmName(), Charts.STRIP_SAMPLES);
        for (String type : Charts.agentTypes()) {
            Charts.Meta m = Charts.meta(type);
            String f = ChartFigures.figure(a, type, s);
            assertTrue(f.contains("<b>" + Page.esc(m.title()) + "</b>"), type + ": no title in " + f);
            if (!m.yAxis().isEmpty()) assertTrue(f.contains("Y: " + Page.esc(m.yAxis())), type + ": " + f);
            for (Charts.Series x : m.series()) {
                assertTrue(f.contains("type=legend&amp;style=" + x.style()), type + ": no swatch of " + x.name());
                assertTrue(f.contains("</span>" + Page.esc(x.name())), type + ": no legend entry " + x.name());
            }
            Matcher dates = Pattern.compile("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d\\d:\\d\\d").matcher(f);
            int n = 0;
            while (dates.find()) ++n;
            boolean none = type.equals("stackarea2");  // no connection poll in this history
            assertEquals(none ? 0 : type.equals("pie") ? 1 : 2, n, type + ": dates in " + f);
            if (none) assertTrue(f.contains("no samples yet"), f);
            assertEquals(1, f.split("<img ", -1).length - 1, type + ": one image per figure");
        }
    }

    @Test
    void thePageSaysWhenItsDataWasReadAndReloadsItself() {
        String f = ChartFigures.freshness(10);
        assertTrue(f.matches("(?s)<p id=\"data-time\">Data of \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d\\d:\\d\\d;.*"), f);
        assertTrue(f.contains("location.reload();},10000);"), f);
    }

    @Test
    void legendStylesAreCheckedBeforeTheyReachTheLibrary() {
        for (String bad : new String[] {"", "ff0000", "FF00", "FF0000x", "FF000012", "FF0000|1", "FF0000123"}) {
            try {
                Charts.legend(bad, 40);
                throw new AssertionError("style accepted: " + bad);
            } catch (IllegalArgumentException expected) {
                // refused
            }
        }
        assertEquals("FF000091|", Charts.legend("FF000091", 40).labels());
    }
}
