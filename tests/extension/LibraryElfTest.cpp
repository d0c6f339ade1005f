// libSonoloomRNNoise.so as the dynamic loader sees it: exported symbols, identity, needed
// libraries, hardening and initialisers.

#include "ElfFile.h"

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sonoloom::extensions::rnnoise::test {
namespace {

const ElfFile& library() {
    static const ElfFile file(SONOLOOM_RNNOISE_LIBRARY);
    return file;
}

// Demangled, without ABI tags such as [abi:cxx11], which not every compiler adds.
std::string readableName(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
    std::string readable = status == 0 ? demangled.get() : name;
    for (std::size_t tag; (tag = readable.find("[abi:")) != std::string::npos;) {
        readable.erase(tag, readable.find(']', tag) - tag + 1);
    }
    return readable;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string classSymbols(const std::string& qualifiedClass, std::set<std::string>& into) {
    into.insert("vtable for " + qualifiedClass);
    into.insert("typeinfo for " + qualifiedClass);
    into.insert("typeinfo name for " + qualifiedClass);
    return qualifiedClass + "::";
}

// Everything hosts need from the plug-in: the three classes with their operations, virtual tables
// and type information, and the entry points.
std::set<std::string> requiredExports() {
    std::set<std::string> names = {
        "Java_com_quorvane_sonoloomrnnoise_RNNoiseExtension_load",
        "sl_extension_load",
        "sl_extension_anchor_UnknownSonoloomExtension",
    };
    const std::string extension =
        classSymbols("sonoloom::extensions::rnnoise::RNNoiseExtension", names);
    names.insert({extension + "load()", extension + "getName()", extension + "getDescription()",
                  extension + "getNodeFactory()", extension + "~RNNoiseExtension()"});
    const std::string factory =
        classSymbols("sonoloom::extensions::rnnoise::RNNoiseNodeFactory", names);
    names.insert({factory + "RNNoiseNodeFactory()", factory + "getNodeTypePrefix()",
                  factory + "~RNNoiseNodeFactory()"});
    const std::string node = classSymbols("sonoloom::extensions::rnnoise::NoiseFilterNode", names);
    names.insert({node + "NoiseFilterNode()", node + "~NoiseFilterNode()",
                  node + "setBusFormat(sonoloom::AudioBusFormat&, sonoloom::AudioBusFormat&)",
                  node + "process(sonoloom::AudioBus&, sonoloom::AudioBus&)",
                  node + "getIsEnabled() const", node + "setIsEnabled(bool)",
                  node + "getVadProbability() const"});
    return names;
}

// Emitted or not depending on the compiler and the optimisation level.
const std::set<std::string> kOptionalExports = {
    "sonoloom::extensions::rnnoise::RNNoiseExtension::RNNoiseExtension()",
    "sonoloom::extensions::rnnoise::NoiseFilterNode::getNodeTypeInfo()",  // defined inline
};

TEST(LibraryElfTest, ExportsExactlyWhatHostsNeed) {
    const std::set<std::string> required = requiredExports();
    std::set<std::string> exported;
    std::vector<std::string> unexpected;
    for (const ElfFile::Symbol& symbol : library().dynamicSymbols()) {
        if (!symbol.defined || symbol.binding == STB_LOCAL) continue;
        const std::string name = readableName(symbol.name);
        exported.insert(name);
        if (required.count(name) != 0 || kOptionalExports.count(name) != 0) continue;
        // Header-inline operations of host classes are emitted here as weak definitions; a strong
        // one would be a second definition of something the host library owns.
        const bool hostInline = startsWith(name, "sonoloom::") &&
                                !startsWith(name, "sonoloom::extensions::") &&
                                symbol.binding == STB_WEAK;
        if (!hostInline) unexpected.push_back(name);
    }

    EXPECT_TRUE(unexpected.empty()) << "unexpected exports:\n  " << [&] {
        std::string list;
        for (const auto& name : unexpected) list += name + "\n  ";
        return list;
    }();
    for (const std::string& name : required) {
        EXPECT_EQ(exported.count(name), 1u) << "missing export: " << name;
    }
}

TEST(LibraryElfTest, IdentifiesItselfByItsFileName) {
    EXPECT_EQ(library().soname(), std::optional<std::string>("libSonoloomRNNoise.so"));
}

TEST(LibraryElfTest, NeedsTheHostFirstThenRNNoiseAndTheSystemRuntime) {
    std::vector<std::string> needed;
    for (const std::string& name : library().needed()) {
        // Sanitizer builds add their runtimes; they are not part of the shipped library.
        if (SONOLOOM_SANITIZED && (startsWith(name, "libasan") || startsWith(name, "libubsan") ||
                                   startsWith(name, "libtsan"))) {
            continue;
        }
        needed.push_back(name);
    }
    std::vector<std::string> expected = {"libSonoloomSDK.so", "librnnoise.so.0", "libm.so.6"};
#ifdef _LIBCPP_VERSION
    // LLVM's runtime, in the order of Debian's libc++.so linker script: libc++, its unwinder and
    // libc++abi. On Android all of it is libc++_shared.so.
    expected.insert(expected.end(), {"libc++.so.1", "libunwind.so.1", "libc++abi.so.1"});
#else
    expected.push_back("libstdc++.so.6");
#endif
    // libgcc_s (the GNU unwinder and arithmetic helpers): whether it is listed is the driver's.
    if (std::find(needed.begin(), needed.end(), "libgcc_s.so.1") != needed.end()) {
        expected.push_back("libgcc_s.so.1");
    }
    expected.push_back("libc.so.6");
    EXPECT_EQ(needed, expected);
}

TEST(LibraryElfTest, IsLinkedWithFullRelroAndABuildId) {
    EXPECT_TRUE(library().hasSegment(PT_GNU_RELRO));
    const auto flags = library().dynamicValues(DT_FLAGS);
    const auto flags1 = library().dynamicValues(DT_FLAGS_1);
    const bool bindNow = (!flags.empty() && (flags.front() & DF_BIND_NOW) != 0) ||
                         (!flags1.empty() && (flags1.front() & DF_1_NOW) != 0);
    EXPECT_TRUE(bindNow) << "lazy binding leaves the GOT writable";

    const auto buildId = library().buildId();
    ASSERT_TRUE(buildId.has_value());
    EXPECT_GE(buildId->size(), 16u);
}

// Android 15+ devices may run with 16 KB pages, where a library whose LOAD segments are aligned for
// less cannot be mapped; Google Play refuses to ship one.
TEST(LibraryElfTest, LoadSegmentsAreAlignedFor16KbPages) {
    constexpr std::uint64_t kPage = 16384;
    int loadSegments = 0;
    for (const Elf64_Phdr& segment : library().segments()) {
        if (segment.p_type != PT_LOAD) continue;
        ++loadSegments;
        std::ostringstream where;
        where << "LOAD segment at file offset 0x" << std::hex << segment.p_offset;
        EXPECT_GE(segment.p_align, kPage) << where.str();
        // The loader maps file pages to memory pages: both addresses must share their page offset.
        EXPECT_EQ(segment.p_vaddr % kPage, segment.p_offset % kPage) << where.str();
    }
    EXPECT_GT(loadSegments, 0);
}

TEST(LibraryElfTest, HasNoTextRelocationsAndNoExecutableStack) {
    // Text relocations make the loader write to code pages; Android refuses them from API 23 on.
    EXPECT_TRUE(library().dynamicValues(DT_TEXTREL).empty());
    const auto flags = library().dynamicValues(DT_FLAGS);
    EXPECT_TRUE(flags.empty() || (flags.front() & DF_TEXTREL) == 0);

    // Without a GNU_STACK header the loader falls back to an executable stack.
    const auto segments = library().segments();
    const auto stack = std::find_if(segments.begin(), segments.end(),
                                    [](const Elf64_Phdr& s) { return s.p_type == PT_GNU_STACK; });
    ASSERT_NE(stack, segments.end()) << "no GNU_STACK header";
    EXPECT_EQ(stack->p_flags & PF_X, 0u) << "the stack is executable";
}

// C library functions the plug-in may import. Each is in bionic's libc at API 24: all of them are
// in the LIBC version node of bionic's libc/libc.map.txt without an "introduced=" tag, that is
// since the first NDK levels. Any other C library symbol may be glibc's alone, as libstdc++'s
// inline code's __libc_single_threaded (GLIBC_2.32) is.
const std::set<std::string> kBionicFunctions = {"__cxa_finalize", "memcpy", "strcmp", "strlen"};

// Weak references of the toolchain's start files (crtbeginS.o), left unresolved where nothing
// defines them.
const std::set<std::string> kStartFileWeakReferences = {
    "_ITM_deregisterTMCloneTable", "_ITM_registerTMCloneTable", "__gmon_start__"};

// What the host, RNNoise and the C++ runtime with its unwinder define: the files in
// SONOLOOM_IMPORT_PROVIDERS, separated by ':'.
std::set<std::string> providedSymbols() {
    std::set<std::string> provided;
    const std::string paths = SONOLOOM_IMPORT_PROVIDERS;
    for (std::size_t start = 0; start <= paths.size();) {
        const std::size_t end = std::min(paths.find(':', start), paths.size());
        for (const ElfFile::Symbol& symbol :
             ElfFile(paths.substr(start, end - start)).dynamicSymbols()) {
            if (symbol.defined && symbol.binding != STB_LOCAL) provided.insert(symbol.name);
        }
        start = end + 1;
    }
    return provided;
}

// On Android the plug-in finds the host, RNNoise and libc++_shared.so, and bionic for the rest.
// Only the libc++ tree builds what Android builds; libstdc++ brings glibc imports of its own.
TEST(LibraryElfTest, ImportsOnlyFromTheHostRNNoiseTheCxxRuntimeAndBionicsLibc) {
#ifndef _LIBCPP_VERSION
    GTEST_SKIP() << "libstdc++ imports glibc's own symbols; the libcxx tree checks the imports";
#endif
    const std::set<std::string> provided = providedSymbols();
    std::vector<std::string> unexpected;
    for (const ElfFile::Symbol& symbol : library().dynamicSymbols()) {
        if (symbol.defined || symbol.binding == STB_LOCAL) continue;
        const bool startFileReference =
            symbol.binding == STB_WEAK && kStartFileWeakReferences.count(symbol.name) != 0;
        if (provided.count(symbol.name) == 0 && kBionicFunctions.count(symbol.name) == 0 &&
            !startFileReference) {
            unexpected.push_back(symbol.name);
        }
    }
    EXPECT_EQ(unexpected, std::vector<std::string>()) << "imports that Android may not have";
}

// The toolchain's start files contribute frame_dummy and __do_global_dtors_aux; anything else in
// the two arrays comes from the plug-in's own code.
std::vector<std::string> ownEntries(const std::vector<std::uint64_t>& addresses,
                                    const std::string& toolchainEntry) {
    const auto symbols = library().symbols();
    std::vector<std::string> own;
    for (std::uint64_t address : addresses) {
        std::string name = "<unnamed>";
        for (const ElfFile::Symbol& symbol : symbols) {
            if (symbol.type == STT_FUNC && symbol.defined && symbol.value == address) {
                name = readableName(symbol.name);
                break;
            }
        }
        if (name != toolchainEntry) own.push_back(name);
    }
    return own;
}

TEST(LibraryElfTest, HasOneStaticInitialiserAndNoFinaliser) {
    if (SONOLOOM_SANITIZED) {
        GTEST_SKIP() << "sanitizers add module constructors and destructors of their own";
    }
    ASSERT_FALSE(library().symbols().empty()) << "the test needs an unstripped library";
    const auto initialisers = ownEntries(library().initArray(), "frame_dummy");
    EXPECT_EQ(initialisers.size(), 1u) << ::testing::PrintToString(initialisers);
    EXPECT_EQ(ownEntries(library().finiArray(), "__do_global_dtors_aux"),
              std::vector<std::string>());
    // Objects with destructors at namespace or function scope would register them at run time.
    for (const ElfFile::Symbol& symbol : library().dynamicSymbols()) {
        EXPECT_NE(symbol.name, "__cxa_atexit");
    }
}

}  // namespace
}  // namespace sonoloom::extensions::rnnoise::test
