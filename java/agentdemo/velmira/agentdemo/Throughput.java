package velmira.agentdemo;

/**
 * The application's own throughput, for the benchmark that compares it
 * with the agent loaded and idle against without it: THREADS threads each
 * run a fixed mix of arithmetic, allocation and a contended monitor for
 * SECONDS after a warm-up, and the total operations per second is printed
 * as "ops/s N".
 */
public final class Throughput {
    static final Object LOCK = new Object();
    static volatile boolean stop;
    static long shared;

    private Throughput() {}

    public static void main(String[] args) throws Exception {
        int threads = Integer.parseInt(args[0]);
        double seconds = Double.parseDouble(args[1]);
        double warmup = args.length > 2 ? Double.parseDouble(args[2]) : 2;
        run(threads, warmup);
        long ops = run(threads, seconds);
        System.out.println("ops/s " + (long) (ops / seconds));
    }

    static long run(int threads, double seconds) throws InterruptedException {
        stop = false;
        long[] counts = new long[threads];
        Thread[] ts = new Thread[threads];
        for (int t = 0; t < threads; ++t) {
            int me = t;
            ts[t] = new Thread(() -> {
                long n = 0;
                long x = me;
                while (!stop) {
                    for (int i = 0; i < 1000; ++i) x = x * 6364136223846793005L + 1442695040888963407L;
                    StringBuilder b = new StringBuilder(16).append(x);
                    if ((n & 63) == 0) {
                        synchronized (LOCK) {
                            shared += b.length();
                        }
                    }
                    ++n;
                }
                counts[me] = n + (x == 42 ? 1 : 0);
            }, "throughput-" + t);
            ts[t].start();
        }
        Thread.sleep((long) (seconds * 1000));
        stop = true;
        long total = 0;
        for (int t = 0; t < threads; ++t) {
            ts[t].join();
            total += counts[t];
        }
        return total;
    }
}
