package sonoloomtest;

import com.quorvane.sonoloomrnnoise.RNNoiseExtension;
import java.util.Arrays;
import java.util.HashSet;
import java.util.Set;

/**
 * Loads the plug-in into a real JVM the way an application does and watches the host registry.
 * Arguments: the probe library, then the plug-in. Exits non-zero on the first failed check.
 */
public final class JvmLoadTest {
    private static final int JAVA_LOADS = 3;

    public static void main(String[] args) {
        if (args.length != 2) {
            throw new IllegalArgumentException("usage: JvmLoadTest <probe library> <plug-in>");
        }
        System.load(args[0]);
        check(RegistryProbe.extensionAddresses().length == 0,
                "the registry is empty before the plug-in is loaded");

        System.load(args[1]);
        long[] afterLibraryLoad = RegistryProbe.extensionAddresses();
        check(afterLibraryLoad.length == 1,
                "loading the library registers one extension, got " + afterLibraryLoad.length);

        long[] previous = afterLibraryLoad;
        for (int call = 1; call <= JAVA_LOADS; ++call) {
            RNNoiseExtension.load();
            long[] now = RegistryProbe.extensionAddresses();
            check(now.length == previous.length + 1,
                    "load() call " + call + " registers one extension, registry has " + now.length);
            check(Arrays.equals(Arrays.copyOf(now, previous.length), previous),
                    "load() call " + call + " keeps the earlier registrations");
            previous = now;
        }

        Set<Long> distinct = new HashSet<>();
        for (long address : previous) {
            distinct.add(address);
        }
        check(distinct.size() == 1 + JAVA_LOADS && !distinct.contains(0L),
                "all registered extensions are distinct objects: " + Arrays.toString(previous));
        String[] names = RegistryProbe.extensionNames();
        check(names.length == previous.length, "one name per extension");
        for (String name : names) {
            check("RNNoise".equals(name), "every extension is named RNNoise, got " + name);
        }
        System.out.println("registry after loading and " + JAVA_LOADS + " load() calls: "
                + Arrays.toString(names));
    }

    private static void check(boolean condition, String what) {
        if (!condition) {
            throw new AssertionError(what);
        }
    }
}
