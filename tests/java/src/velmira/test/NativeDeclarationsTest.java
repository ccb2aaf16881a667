package velmira.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import zarnek.tolvam.e2e.model.qm7x.common.xtier;
import zarnek.tolvam.e2e.model.qm7x.remote.Yol;
import zarnek.tolvam.e2e.model.qm7x.remote.Yollisten;
import zarnek.tolvam.e2e.model.qm7x.remote.yolimg;

/**
 * The Java-side declarations the native side relies on: the callbacks have
 * the signatures it looks up, the Windows-only methods are absent, and every
 * native is static. Read by reflection; the library is not loaded here.
 */
class NativeDeclarationsTest {

    @Test
    void callbacksHaveTheSignaturesTheNativeSideLooksUp() throws Exception {
        Method inform = Yollisten.class.getMethod("informAgentConnect", int.class, String.class,
                String.class, String.class, int.class, int.class, int.class, String.class,
                String.class, String.class, String.class, String.class, String.class,
                String.class, int.class);
        assertEquals(String.class, inform.getReturnType());
        assertTrue(Modifier.isStatic(inform.getModifiers()));
        assertEquals(void.class, Yollisten.class.getMethod("deleteAgent", int.class).getReturnType());
        assertEquals(String.class, Yollisten.class.getMethod("getActiveRules").getReturnType());
        assertEquals(void.class,
                Yollisten.class.getMethod("systemErrPrintln", String.class).getReturnType());
    }

    @Test
    void windowsOnlyMethodsAreNotDeclared() {
        List<String> names = new ArrayList<>();
        for (Method m : Yol.class.getDeclaredMethods()) names.add(m.getName());
        for (Method m : Yollisten.class.getDeclaredMethods()) names.add(m.getName());
        for (String w : new String[] {"getJvmIdFromActiveList", "getjvmOptimizationlevel",
                "getTemp", "checkDorvat"}) {
            assertTrue(!names.contains(w), w);
        }
    }

    @Test
    void everyNativeIsDeclaredStatic() {
        for (Class<?> c : new Class<?>[] {Yol.class, Yollisten.class, yolimg.class, xtier.class}) {
            for (Method m : c.getDeclaredMethods()) {
                if (Modifier.isNative(m.getModifiers())) {
                    assertTrue(Modifier.isStatic(m.getModifiers()), c.getName() + "." + m.getName());
                }
            }
        }
    }
}
