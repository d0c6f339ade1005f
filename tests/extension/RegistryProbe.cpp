// Test-only JNI library: lets the JVM test observe the host's extension registry without going
// through the plug-in.

#include <sonoloom/ExtensionManager.h>

#include <jni.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Returns a copy of the registry's shared pointers, which keeps every extension alive while the
// JNI arrays are built.
std::vector<std::shared_ptr<sonoloom::Extension>> registered() {
    return sonoloom::ExtensionManager::getInstance().getExtensions();
}

}  // namespace

extern "C" JNIEXPORT jlongArray JNICALL
Java_sonoloomtest_RegistryProbe_extensionAddresses(JNIEnv* env, jclass) {
    const auto extensions = registered();
    std::vector<jlong> addresses;
    for (const auto& extension : extensions) {
        // Each address goes through uintptr_t into a jlong, giving Java one identity per extension
        // in registry order.
        addresses.push_back(static_cast<jlong>(reinterpret_cast<std::uintptr_t>(extension.get())));
    }
    // A null array from NewLongArray is returned unchanged, leaving its pending Java exception.
    jlongArray result = env->NewLongArray(static_cast<jsize>(addresses.size()));
    if (result != nullptr) {
        env->SetLongArrayRegion(result, 0, static_cast<jsize>(addresses.size()), addresses.data());
    }
    return result;
}

extern "C" JNIEXPORT jobjectArray JNICALL
Java_sonoloomtest_RegistryProbe_extensionNames(JNIEnv* env, jclass) {
    const auto extensions = registered();
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return nullptr;
    jobjectArray result =
        env->NewObjectArray(static_cast<jsize>(extensions.size()), stringClass, nullptr);
    for (jsize i = 0; result != nullptr && i < static_cast<jsize>(extensions.size()); ++i) {
        jstring name =
            env->NewStringUTF(extensions[static_cast<std::size_t>(i)]->getName().c_str());
        // When NewStringUTF fails it returns null with a Java exception pending, and the method
        // returns null.
        if (name == nullptr) return nullptr;
        env->SetObjectArrayElement(result, i, name);
        // Releasing each local reference keeps the count of local references flat, however many
        // extensions there are.
        env->DeleteLocalRef(name);
    }
    return result;
}
