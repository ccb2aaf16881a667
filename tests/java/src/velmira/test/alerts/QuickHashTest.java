package velmira.test.alerts;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;

class QuickHashTest {

    @Test
    void abc() {
        assertEquals(489106455, Yol.quickHash("abc", 3));
    }

    // Values from an independent implementation of the hash over UTF-16 units.
    @ParameterizedTest(name = "quickHash({0}, {1}) = {2}")
    @CsvSource({
        "W\u00f6rter\u20ac!, 8, 274370701",
        "\u4e2d\u6587\u00ff, 3, -2041906670",
        "\u00e9, 1, 1597912703",
        "abcdef, 3, 489106455",
        "\ud83d\ude00, 2, -1120856767",
        "\ud83d\ude00x, 3, -540372102",
    })
    void unitsOutsideAscii(String text, int count, int expected) {
        assertEquals(expected, Yol.quickHash(text, count));
    }

    @Test
    void zeroForNoUnits() {
        assertEquals(0, Yol.quickHash("abc", 0));
        assertEquals(0, Yol.quickHash("abc", -1));
        assertEquals(0, Yol.quickHash(null, 3));
        assertEquals(0, Yol.quickHash("", 0));
    }

    @Test
    void countBeyondTheStringGivesZero() {
        assertEquals(0, Yol.quickHash("abc", 4));
        assertEquals(0, Yol.quickHash("", 1));
        assertEquals(0, Yol.quickHash("abc", Integer.MAX_VALUE));
    }
}
