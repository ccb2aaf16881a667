package zarnek.tolvam.e2e.model.qm7x.remote;

/** PNG charts drawn by the native side, to a file or into the image store. */
public final class yolimg {
    static {
        System.loadLibrary("velmira");
    }

    private yolimg() {}

    public static native String crChart(String file, String type, int width, int height,
            int columns, String labels, int leftMargin, int rightMargin, int topMargin,
            int bottomMargin, int yLabels, int xLabels, int border, int labelDivisor,
            String[] rows);

    public static native byte[] getimage(int id);
}
