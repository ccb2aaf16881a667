package velmira.console;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The texts the console hands to other tools: Prometheus label values, JSON strings, and the settings behind them. */
class ExportTextTest {
    @Test
    void labelValuesAreEscapedAsTheTextFormatAsks() {
        Agents agents = new Agents(Settings.parse(new String[0]), line -> {});
        agents.informAgentConnect(2, "h\"o\\st", "id\nx", "ok", 0, 64, 2, "Linux", "u", "", "", "", "p", "", 0);
        Agents.Agent a = agents.list().get(0);
        History h = new History(3600, 10, 2, 4, 4);
        h.addSummary(2, a.jvmName(), 1_800_000_000_000L, 2048, 4096, 8192, 3, 1500, 2, 250);
        String text = Metrics.render(agents.list(), h, new RequestStats());
        String want = "velmira_agent_heap_bytes{agent=\"h\\\"o\\\\st:id\\nx\",pool=\"p\",slot=\"2\",area=\"used\"} 2048\n";
        assertTrue(text.contains(want), text);
        assertTrue(text.contains("velmira_agent_gc_seconds_total{agent=\"h\\\"o\\\\st:id\\nx\",pool=\"p\",slot=\"2\"} 0.25\n"),
                text);
        assertTrue(text.contains("velmira_console_agents{kind=\"java\",state=\"answering\"} 1\n"), text);
        // Every line is a comment or a sample: no raw line end inside a value.
        for (String line : text.split("\n"))
            assertTrue(line.startsWith("# ") || line.matches("[a-z_]+(\\{.*\\})? [0-9.+Inf-]+"), line);
    }

    @Test
    void latencyBucketsAreCumulativeAndEndAtTheCount() {
        RequestStats s = new RequestStats();
        for (long ms : new long[] {0, 3, 30, 30, 20_000}) s.record("thrinfo", "ok", ms * 1_000_000);
        s.record("thrinfo", "failed", 6_000_000_000L);
        String text = Metrics.render(List.of(), new History(60, 10, 2, 4, 4), s);
        for (String[] b : new String[][] {{"0.001", "1"}, {"0.005", "2"}, {"0.025", "2"}, {"0.05", "4"}, {"5.0", "4"},
                 {"10.0", "5"}, {"+Inf", "6"}})
            assertTrue(text.contains("velmira_console_request_duration_seconds_bucket{request=\"thrinfo\",le=\"" + b[0]
                    + "\"} " + b[1] + "\n"), b[0] + " in\n" + text);
        assertTrue(text.contains("velmira_console_request_duration_seconds_count{request=\"thrinfo\"} 6\n"), text);
        assertTrue(text.contains("velmira_console_requests_total{request=\"thrinfo\",result=\"failed\"} 1\n"), text);
        assertTrue(text.contains("velmira_console_requests_total{request=\"thrinfo\",result=\"ok\"} 5\n"), text);
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = ';', quoteCharacter = '\'', value = {
        "plain; abc; '\"abc\"'",
        "quote and backslash; a\"b\\c; '\"a\\\"b\\\\c\"'",
        "markup; </script><b>&; '\"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\"'",
        "control bytes of the wire; x\u001dy\u001ez; '\"x\\u001dy\\u001ez\"'",
    })
    void jsonStringsAreEscaped(String name, String value, String json) {
        assertEquals(json, Json.of(value), name);
    }

    @Test
    void jsonOfNestedValues() {
        Map<String, Object> m = new java.util.LinkedHashMap<>();
        m.put("n", 3);
        m.put("none", null);
        m.put("list", List.of(1L, "t", true));
        m.put("ints", new int[] {1, 2});
        m.put("nan", Double.NaN);
        assertEquals("{\"n\":3,\"none\":null,\"list\":[1,\"t\",true],\"ints\":[1,2],\"nan\":null}", Json.of(m));
    }

    @ParameterizedTest(name = "{0} {1}")
    @CsvSource({"--poll-interval, 0", "--poll-interval, 3601", "--poll-interval, x", "--history-hours, 0",
            "--history-hours, 169"})
    void pollSettingsOutOfRangeAreRefused(String option, String value) {
        IllegalArgumentException e =
                assertThrows(IllegalArgumentException.class, () -> Settings.parse(new String[] {option, value}));
        assertTrue(e.getMessage().startsWith(option), e.getMessage());
    }

    @Test
    void pollSettingsAndTheirDefaults() {
        Settings d = Settings.parse(new String[0]);
        assertEquals(10, d.pollSeconds);
        assertEquals(24, d.historyHours);
        Settings s = Settings.parse(new String[] {"--poll-interval", "30", "--history-hours", "48"});
        assertEquals(30, s.pollSeconds);
        assertEquals(48, s.historyHours);
    }

    @Test
    void aTokenFileGivesThePageItsTokenAndAWeakOneIsRefused(@TempDir Path dir) throws Exception {
        Path f = dir.resolve("token");
        String good = "Ab0_-cdefghijklmnopqrstuvwxyz";
        for (String[] c : new String[][] {{good + "\n", good}, {"  " + good + "  \r\nsecond line\n", good},
                 {"short\n", null}, {"", null}, {good + "+/\n", null}}) {
            Files.writeString(f, c[0]);
            Settings s = Settings.parse(new String[] {"--token-file", f.toString()});
            if (c[1] != null) {
                assertEquals(c[1], s.token(), c[0]);
            } else {
                java.io.IOException e = assertThrows(java.io.IOException.class, s::token, c[0]);
                assertTrue(e.getMessage().contains(f.toString()) && !e.getMessage().contains(c[0].strip().isEmpty()
                        ? "\u0000" : c[0].strip()), "the refusal shows the file's text: " + e.getMessage());
            }
        }
        assertEquals(null, Settings.parse(new String[0]).token());
    }
}
