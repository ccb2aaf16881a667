package velmira.test.requests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * The agent attached to a running application with the JDK's own
 * "jcmd PID JVMTI.agent_load", and the loads that must fail: a bad option
 * at attach (the application stays up) and at start (the JVM stops).
 */
class AttachedAgentTest {
    static final String ID = "7401";
    static AgentApp app;

    @BeforeAll
    static void start() throws Exception {
        AgentApp.assumeAgentBuilt();
        Console.start();
        app = AgentApp.start(null, "--deadlock");
    }

    @AfterAll
    static void stop() throws Exception {
        if (app != null) app.close();
        if (Console.port != 0) Console.stop(10_000);
    }

    @Test
    void aBadOptionFailsTheAttachWithOneLineAndTheApplicationStaysUp() throws Exception {
        String[] r = app.attach("console=127.0.0.1:" + Console.port + ",colour=blue");
        assertTrue(r[1].contains("return code: 2"), r[1]);
        assertTrue(app.awaitStderr("bad option \"colour=blue\": unknown option", 10_000), app.stderr());
        assertTrue(app.process.isAlive());
        // Attached for real afterwards: registers and answers from the JVM;
        // local variables are not given to a late agent, and it says so.
        String[] ok = app.attach("console=127.0.0.1:" + Console.port + ",id=" + ID + ",pool=late");
        assertTrue(ok[1].contains("return code: 0"), ok[1]);
        RealAgentTest.awaitRegistered(ID, app);
        List<String[]> l = RealAgentTest.lines(RealAgentTest.answer(ID, "thrinfo", null, null));
        assertEquals("BLOCKED", RealAgentTest.lineOf(l, "demo-lock-waiter")[2]);
        // Monitors come from the JVM's management beans at attach.
        List<String[]> mon = RealAgentTest.lines(RealAgentTest.answer(ID, "monwaitinfo", null, null));
        String[] holder = null;
        String[] waits = null;
        String deadlock = null;
        String current = "";
        for (String[] f : mon) {
            if (f.length == 3 && f[0].matches("[0-9]+")) current = f[1];
            if (current.equals("demo-lock-holder") && f[0].equals("owns")) holder = f;
            if (current.equals("demo-lock-waiter") && f[0].equals("waits")) waits = f;
            if (f[0].equals("DEADLOCK")) deadlock = f[1];
        }
        assertTrue(holder != null && waits != null, RealAgentTest.answer(ID, "monwaitinfo", null, null));
        assertEquals(holder[1], waits[1]);
        assertEquals("demo-lock-holder", waits[3]);
        assertTrue(deadlock != null && deadlock.contains("demo-dead-a") && deadlock.contains("demo-dead-b"),
                String.valueOf(deadlock));
        String locals = RealAgentTest.answer(ID, "showlocals", "demo-parked", "x");
        assertTrue(locals.startsWith("ERROR: local variables are not available"), locals);
        String hist = RealAgentTest.answer(ID, "showobject", "20", "x");
        assertTrue(hist.contains("velmira.agentdemo.DemoApp$Allocated" + Console.GS), hist);
        // A second load into the same JVM is refused; the first stays.
        String[] again = app.attach("console=127.0.0.1:" + Console.port + ",id=7402");
        assertTrue(again[1].contains("return code: 5"), again[1]);
        assertTrue(RealAgentTest.answer(ID, "jvminfo", null, null).contains("pid" + Console.GS + app.pid));
    }

    @Test
    void aBadOptionAtStartStopsTheJvmWithOneLineNamingIt() throws Exception {
        String[] r = AgentApp.run(60, System.getProperty("java.home") + "/bin/java",
                "-agentpath:" + AgentApp.LIBRARY + "=console=127.0.0.1:1,dbport=99999", "-version");
        assertTrue(!r[0].equals("0"), r[1]);
        assertTrue(r[1].contains("YOL Agent: bad option \"dbport=99999\": not a port number from 1 to 65535"), r[1]);
    }
}
