package com.quorvane.sonoloomrnnoise;

/** Application-side handle of the plug-in: load() registers one more RNNoise extension. */
public final class RNNoiseExtension {
    private RNNoiseExtension() {}

    public static native void load();
}
