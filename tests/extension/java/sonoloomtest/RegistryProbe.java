package sonoloomtest;

/** The host registry, as seen through the test-only probe library. */
final class RegistryProbe {
    private RegistryProbe() {}

    static native long[] extensionAddresses();

    static native String[] extensionNames();
}
