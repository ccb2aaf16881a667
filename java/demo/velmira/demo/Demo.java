package velmira.demo;

import zarnek.tolvam.e2e.model.qm7x.remote.Yol;

/** Loads the native console and shows its version and settings. */
public final class Demo {
    public static void main(String[] args) {
        System.out.println("console version: " + Yol.getConsoleVersion());
        System.out.println("log level:       " + Yol.getLogLevel());
        System.out.println("xtier log level: " + Yol.getXtierLogLevel());
        System.out.println("request timeout: " + Yol.getTimeout() + " s");
        System.out.println("loop timeout:    " + Yol.getLooptimeout() + " s");
    }
}
