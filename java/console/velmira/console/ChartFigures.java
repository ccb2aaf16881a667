package velmira.console;

import java.time.Instant;

/**
 * The HTML around each chart image on the page: its title, the axes and
 * their units, a legend entry per series (its swatch drawn by the library's
 * "legend" chart) and the dates its samples span. Pure; any thread.
 */
final class ChartFigures {
    /** The style the legend chart draws when none is asked for: the heap chart's first series. */
    static final String DEFAULT_STYLE = Charts.meta("line").series().get(0).style();
    static final String CSS = ".legend span.swatch{display:inline-block;width:28px;height:8px;margin:0 4px 0 10px;"
            + "background-repeat:repeat-x;background-size:auto 100%;image-rendering:pixelated}"
            + "figcaption{font-size:90%;max-width:800px}figcaption b{font-size:110%}"
            // The strip has one pixel per sample and the swatch is a few high: both shown enlarged, pixel for pixel.
            + "img.thread{width:800px;height:24px;image-rendering:pixelated}"
            + "img.swatch{height:12px;image-rendering:pixelated}";

    private ChartFigures() {}

    /** The line under the page's title: when its data was read, and the reload that keeps it live. */
    static String freshness(int refreshSeconds) {
        return "<p id=\"data-time\">Data of " + Charts.CAPTION_TIME.format(Instant.now())
                + "; charts from the agents' polled history; the page reloads every " + refreshSeconds
                + " s.</p>\n<script>setTimeout(function(){location.reload();}," + refreshSeconds * 1000L
                + ");</script>\n";
    }

    /** The figure of one chart of an agent. */
    static String figure(Agents.Agent a, String type, History.Span h) {
        Charts.Meta m = Charts.meta(type);
        String base = "/chart?agent=" + Page.enc(a.id()) + "&type=" + Page.enc(type);
        StringBuilder f = new StringBuilder("<figure id=\"c").append(a.slot()).append(type).append("\"><img src=\"")
                .append(Page.esc(base)).append("\" alt=\"").append(Page.esc(m.title())).append('"')
                .append(type.equals("thread") ? " class=\"thread\"" : type.equals("legend") ? " class=\"swatch\"" : "")
                .append("><figcaption><b>").append(Page.esc(m.title())).append("</b>");
        if (type.equals("legend")) {
            f.append(" of the style ").append(DEFAULT_STYLE).append(" (the heap chart's \"used\" line)");
        }
        if (!m.yAxis().isEmpty()) f.append("<br>Y: ").append(Page.esc(m.yAxis()));
        if (!m.yAxis2().isEmpty()) f.append("; right Y: ").append(Page.esc(m.yAxis2()));
        if (!m.xAxis().isEmpty()) f.append("<br>X: ").append(Page.esc(m.xAxis()));
        if (!m.series().isEmpty()) {
            f.append("<br><span class=\"legend\">");
            for (Charts.Series s : m.series()) {
                String swatch = "/chart?agent=" + Page.enc(a.id()) + "&type=legend&style=" + s.style() + "&w=32";
                f.append("<span class=\"swatch\" style=\"background-color:").append(s.css())
                        .append(";background-image:url(&quot;").append(Page.esc(swatch)).append("&quot;)\"></span>")
                        .append(Page.esc(s.name()));
            }
            f.append("</span>");
        }
        long[] range = Charts.range(type, h);
        if (!type.equals("legend")) {
            f.append("<br>");
            if (range == null) f.append("no samples yet");
            else if (range[0] == range[1]) f.append("at ").append(Charts.CAPTION_TIME.format(Instant.ofEpochMilli(range[1])));
            else f.append("from ").append(Charts.CAPTION_TIME.format(Instant.ofEpochMilli(range[0]))).append(" to ")
                    .append(Charts.CAPTION_TIME.format(Instant.ofEpochMilli(range[1])));
        }
        return f.append("</figcaption></figure>").toString();
    }
}
