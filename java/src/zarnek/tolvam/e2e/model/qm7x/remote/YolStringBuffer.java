package zarnek.tolvam.e2e.model.qm7x.remote;

/**
 * Result buffer of {@link Yol#yolreq}: the native side writes the result text
 * into {@code value} from index 0 and its length into {@code count}. The array
 * is never reallocated, so it must be large enough for the expected result.
 */
public final class YolStringBuffer {
    public char[] value;
    public int count;

    public YolStringBuffer(int capacity) {
        value = new char[capacity];
    }

    @Override
    public String toString() {
        return new String(value, 0, Math.max(0, Math.min(count, value.length)));
    }
}
