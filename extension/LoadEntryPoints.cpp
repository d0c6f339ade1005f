// How the host reaches the plug-in: the loader's static initialiser, the Java entry and two plain
// symbols that hosts may look up. None of them keeps state: the registry owns what
// RNNoiseExtension::load() makes.

#include "PluginExport.h"
#include "RNNoiseExtension.h"

#if defined(__ANDROID__)
#include <jni.h>
#endif

namespace {

#if defined(__ANDROID__)
using JavaEnvironment = JNIEnv*;
using JavaClass = jclass;
#else
// Elsewhere the build needs no JDK header; both JNI arguments are plain pointers in the ABI.
using JavaEnvironment = void*;
using JavaClass = void*;
#endif

// The library's only static initialiser: loading the library registers the extension before
// dlopen or System.load returns. There is deliberately no matching finaliser.
__attribute__((constructor)) void registerOnLibraryLoad() {
    sonoloom::extensions::rnnoise::RNNoiseExtension::load();
}

}  // namespace

extern "C" {

// static native void load() of com.quorvane.sonoloomrnnoise.RNNoiseExtension, bound by name.
SONOLOOM_RNNOISE_EXPORT void Java_com_quorvane_sonoloomrnnoise_RNNoiseExtension_load(
    JavaEnvironment /*environment*/, JavaClass /*javaClass*/) {
    sonoloom::extensions::rnnoise::RNNoiseExtension::load();
}

// Plain-named symbols that hosts may look for; they only have to exist.
SONOLOOM_RNNOISE_EXPORT void sl_extension_load() {}

SONOLOOM_RNNOISE_EXPORT void sl_extension_anchor_UnknownSonoloomExtension() {}

}  // extern "C"
