package velmira.test.alerts;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import velmira.test.ChildJvm;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;

class TransformTest {

    @Test
    void knownAnswersIncludingTextAndKeyOutsideAscii() {
        // Cipher texts worked out independently from the key and block rules.
        assertEquals("jipcoclqmmpbkklh", Yol.transform("abc", "k", "enc"));
        assertEquals("hdbiechoqqfnqbkeboqhepecgbmmnfip",
                Yol.transform("h\u00e9llo w\u00f6rld", "schl\u00fcssel-\u20ac-key-extra", "enc"));
    }

    @ParameterizedTest
    @ValueSource(strings = {"x", "exactly8", "nine byte", "Gr\u00fc\u00dfe \u4e2d\u6587 \ud83d\ude00",
            "a somewhat longer text that spans several blocks of eight"})
    void roundTripWithKeysOutsideAscii(String text) {
        for (String key : new String[] {"k", "\u00e9t\u00e9", "\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac more"}) {
            String cipher = Yol.transform(text, key, "enc");
            assertTrue(cipher.matches("[b-q]*"), cipher);
            assertEquals(text, Yol.transform(cipher, key, "dec"), key);
            assertEquals(text, Yol.transform(cipher, key, "decrypt"), key);
            assertEquals(text, Yol.transform(cipher, key, "encode"), "only \"enc\" encrypts");
        }
    }

    @Test
    void cipherTextHasSixteenCharactersPerBlock() {
        assertEquals(16, Yol.transform("12345678", "key", "enc").length());
        assertEquals(32, Yol.transform("123456789", "key", "enc").length());
        assertEquals("", Yol.transform("", "key", "enc"));
    }

    @Test
    void nullsAndEmptyKeyReturnTheInputItself() {
        String in = new String("input");
        assertNull(Yol.transform(null, "k", "enc"));
        assertSame(in, Yol.transform(in, null, "enc"));
        assertSame(in, Yol.transform(in, "k", null));
        assertSame(in, Yol.transform(in, "", "enc"));
        assertNull(Yol.transform(null, null, null));
    }

    @Test
    void whatIsNoCipherTextComesBackUnchanged() {
        String cipher = Yol.transform("pass", "key", "enc");
        for (String bad : new String[] {cipher.substring(1), cipher + "b", "a" + cipher.substring(1),
                cipher.substring(1) + "\u00e9"}) {
            assertSame(bad, Yol.transform(bad, "key", "dec"));
        }
    }

    /** Calls transform with an unknown mode, for the usage line on standard error. */
    public static final class UnknownMode {
        public static void main(String[] args) {
            String in = "text";
            System.out.println("same=" + (Yol.transform(in, "key", "xor") == in));
        }
    }

    @Test
    void unknownModePrintsUsageAndReturnsTheInput() throws Exception {
        ChildJvm child = ChildJvm.run(UnknownMode.class, 60);
        assertEquals(0, child.exitCode, child.stderr);
        assertEquals("same=true\n", child.stdout);
        assertEquals("Usage transform input key [enc|dec]\n", child.stderr);
    }
}
