package velmira.console;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * Command arguments the console refuses: each answers Failed with what was
 * wrong, sends nothing and draws nothing, and the next command still runs.
 * The agent is registered through the callback alone; no request reaches it.
 */
class CommandsTest {
    static Agents agents;
    static Commands commands;
    @TempDir
    static Path dir;

    @BeforeAll
    static void register() {
        agents = new Agents(Settings.parse(new String[0]), line -> {});
        agents.informAgentConnect(3, "vm", "8001", "Active", 0, 64, 2, "Linux", "u", "", "", "", "shop", "", 0);
        commands = new Commands(agents);
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = ';', value = {
        "chart 8001 nosuch 300 200 OUT; no chart type nosuch (types: pie, bar,",
        "chart 8001 line -5 200 OUT; the width -5 is out of range (0 to 4000)",
        "chart 8001 line 300 99999 OUT; the height 99999 is out of range (0 to 4000)",
        "chart 8001 line wide 200 OUT; the width must be a number from 0 to 4000, not wide",
        "chart 9999 line 300 200 OUT; no agent 9999",
        "loglevel 99; the log level 99 is out of range (0 to 9)",
        "loglevel -1; the log level -1 is out of range (0 to 9)",
        "loglevel high; the log level must be a number from 0 to 9, not high",
        "trap nosuch.invalid \"disk full\" 8001; the station nosuch.invalid does not resolve; no trap sent",
        "wait 1000 1; the count 1000 is out of range (0 to 512)",
        "heapdump 8001 0; the seconds 0 is out of range (1 to 3600)",
        "nosuch; unknown command nosuch",
        "chart 8001 line; too few words",
    })
    void badArgumentsFailWithTheReasonAndTheNextCommandRuns(String line, String reason) throws Exception {
        Path out = dir.resolve("chart.png");
        int level = zarnek.tolvam.e2e.model.qm7x.remote.Yol.getLogLevel();
        Commands.Failed f = assertThrows(Commands.Failed.class, () -> commands.run(line.replace("OUT", out.toString())));
        assertTrue(f.getMessage().startsWith(reason), "\"" + f.getMessage() + "\" does not start with \"" + reason + "\"");
        assertTrue(!Files.exists(out), "a refused chart was drawn");
        assertEquals(level, zarnek.tolvam.e2e.model.qm7x.remote.Yol.getLogLevel(), "a refused level was set");
        assertEquals("hash: quickHash(\"abc\") = 489106455", commands.run("hash abc"));
    }

    /** Sizes at the ends of the range, and 0 by 0 for the type's usual size, still draw. */
    @ParameterizedTest(name = "{0} {1}x{2}")
    @CsvSource({"pie, 0, 0, 560, 300", "line, 1, 1, 1, 1", "bar, 4000, 300, 4000, 300"})
    void chartsInRangeAreDrawn(String type, int w, int h, int width, int height) throws Exception {
        Path out = dir.resolve(type + "-" + w + ".png");
        String answer = commands.run("chart 8001 " + type + " " + w + " " + h + " " + out);
        assertTrue(answer.startsWith("chart " + type + " of vm:8001: "), answer);
        java.awt.image.BufferedImage img = javax.imageio.ImageIO.read(out.toFile());
        assertEquals(width + "x" + height, img.getWidth() + "x" + img.getHeight());
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource({"loglevel 0, loglevel: 0", "loglevel 9, loglevel: 9"})
    void levelsInRangeAreSet(String line, String answer) throws Exception {
        assertEquals(answer, commands.run(line));
        commands.run("loglevel 0");
    }
}
