// Soak run (on demand, not in CI; see scripts/soak): many nodes from the dlopened plug-in's
// factory process a long stretch of audio each on worker threads while another thread keeps
// toggling "enabled".
// Passes when every block came out finite and in range and the resident set stayed flat after
// warm-up.
//
// Usage: SonoloomSoak [--nodes N] [--audio-seconds S] [--threads T] [--toggle-us U]
//                     [--rss-slack-kib K] [--rss-log FILE]

#include "signal/SeededRandom.h"
#include "support/BlockSignal.h"

#include <sonoloom/ExtensionManager.h>
#include <sonoloom/Logger.h>
#include <sonoloom/SingleBusAudioProcessorNode.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace sonoloom;
using namespace sonoloom::hardening;

// Run parameters with their defaults; parse overrides them. audioSeconds is per node,
// toggleMicroseconds is the toggler's sleep between changes, and rssSlackKib is the largest
// resident-set growth after warm-up that still passes.
struct Settings {
    int nodes = 64;
    long audioSeconds = 3600;
    // hardware_concurrency() may return 0 when it is unknown, so the default is at least one
    // thread.
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    long toggleMicroseconds = 2000;
    long rssSlackKib = 4096;
    std::string rssLog;
};

void usage() {
    std::fprintf(stderr,
                 "usage: SonoloomSoak [--nodes N] [--audio-seconds S] [--threads T] "
                 "[--toggle-us U] [--rss-slack-kib K] [--rss-log FILE]\n");
}

// Options come in pairs, so an option at the end with no value fails. A numeric value must be a
// whole positive decimal: "8" passes, but "0", "-3" or "8x" fail, and so does any unknown option;
// main then prints usage and exits with 2. --rss-log takes its value as a file name, with no
// number check.
bool parse(int argc, char** argv, Settings& settings) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        char* end = nullptr;
        const long number = std::strtol(value.c_str(), &end, 10);
        // end at the start of the string means no digits were read, and a non-null *end means
        // there are trailing characters.
        const bool isNumber = end != value.c_str() && *end == '\0' && number > 0;
        if (option == "--rss-log") {
            settings.rssLog = value;
        } else if (!isNumber) {
            return false;
        } else if (option == "--nodes") {
            settings.nodes = static_cast<int>(number);
        } else if (option == "--audio-seconds") {
            settings.audioSeconds = number;
        } else if (option == "--threads") {
            settings.threads = static_cast<int>(number);
        } else if (option == "--toggle-us") {
            settings.toggleMicroseconds = number;
        } else if (option == "--rss-slack-kib") {
            settings.rssSlackKib = number;
        } else {
            return false;
        }
    }
    return true;
}

// /proc/self/statm gives sizes in pages, and its second field is the resident set; with 4096-byte
// pages each page counts as 4 KiB. If the file cannot be read, both values stay 0 and so does the
// result.
long residentKib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// State shared by the workers, the toggler and main. nodes is filled before any thread starts and
// is not resized until all have joined, so threads index it without a lock.
struct Shared {
    std::vector<std::unique_ptr<Node>> nodes;
    std::atomic<std::uint64_t> blocksDone{0};
    std::atomic<std::uint64_t> badBlocks{0};
    std::atomic<std::uint64_t> toggles{0};
    std::atomic<bool> running{true};
};

// Worker `index` of `count` processes every count-th node, block by block, for the whole run.
void work(Shared& shared, int index, int count, std::uint64_t blocksPerNode) {
    // main checked each node with dynamic_cast before storing it, so this static_cast holds. For
    // example, 64 nodes on 8 workers give worker 3 the nodes 3, 11, ..., 59.
    std::vector<SingleBusAudioProcessorNode*> mine;
    for (std::size_t n = index; n < shared.nodes.size(); n += count) {
        mine.push_back(static_cast<SingleBusAudioProcessorNode*>(shared.nodes[n].get()));
    }
    HostBlock io;
    for (std::uint64_t block = 0; block < blocksPerNode; ++block) {
        for (std::size_t k = 0; k < mine.size(); ++k) {
            // index + k * count is the node's own index, so each node gets its own seed and the
            // same samples on every run, whatever the thread count.
            fillVoiceLikeBlock(io.in.samples.data(), block,
                               static_cast<std::uint32_t>(index + k * count));
            if (!mine[k]->process(io.inputs, io.outputs) ||
                !finiteAndInRange(io.out.samples.data(), kFrames)) {
                shared.badBlocks.fetch_add(1, std::memory_order_relaxed);
            }
        }
        // Counted once per pass over this worker's nodes, so main's progress moves in steps of
        // mine.size().
        shared.blocksDone.fetch_add(mine.size(), std::memory_order_relaxed);
    }
}

// Sets "enabled" on a node picked by a fixed-seed generator, so the picks repeat from run to run.
// value flips on every attempt, whichever node was picked, so one node can receive the same value
// twice in a row; only accepted sets count as toggles. running is checked once per pass, so
// stopping can take up to one interval.
void toggle(Shared& shared, long intervalMicroseconds) {
    sonoloom::signal::SeededRandom pick(12345);
    bool value = false;
    while (shared.running.load()) {
        Node& node = *shared.nodes[pick.below(static_cast<unsigned>(shared.nodes.size()))];
        if (node.setValue("enabled", SLAny(value)).isSuccess()) shared.toggles.fetch_add(1);
        value = !value;
        std::this_thread::sleep_for(std::chrono::microseconds(intervalMicroseconds));
    }
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!parse(argc, argv, settings)) {
        usage();
        return 2;
    }
    // Installed before the plug-in loads, so its log lines reach stderr from loading onwards.
    Logger::setSink([](Logger::Level level, const std::string& line) {
        std::fprintf(stderr, "[%s] %s\n", Logger::levelName(level), line.c_str());
    });

    // Loaded as a host loads it; it stays loaded until the process ends.
    if (dlopen(SONOLOOM_RNNOISE_LIBRARY, RTLD_NOW | RTLD_LOCAL) == nullptr) {
        std::fprintf(stderr, "soak: %s\n", dlerror());
        return 1;
    }
    // Looked up only after dlopen, since loading is what registered the extension.
    auto extension = ExtensionManager::getInstance().findExtension("RNNoise");
    if (!extension) {
        std::fprintf(stderr, "soak: the plug-in registered no \"RNNoise\" extension\n");
        return 1;
    }
    auto factory = extension->getNodeFactory();
    Shared shared;
    for (int i = 0; i < settings.nodes; ++i) {
        std::unique_ptr<Node> node(factory->createNode("RNNoise.NoiseFilter", SLAnyMap()));
        auto* audio = dynamic_cast<SingleBusAudioProcessorNode*>(node.get());
        // A node that is not a single-bus audio node, or that refuses the mono block format, ends
        // the run before any thread starts.
        if (audio == nullptr || !acceptMonoBlockFormat(*audio)) {
            std::fprintf(stderr, "soak: node %d could not be made ready\n", i);
            return 1;
        }
        shared.nodes.push_back(std::move(node));
    }

    // Integer division drops any final partial block of each node's audio.
    const std::uint64_t blocksPerNode =
        static_cast<std::uint64_t>(settings.audioSeconds) * kSampleRate / kFrames;
    const std::uint64_t totalBlocks = blocksPerNode * shared.nodes.size();
    // There are never more workers than nodes, so no worker starts with an empty share.
    const int workers = std::min(settings.threads, settings.nodes);
    std::printf(
        "soak: %d nodes x %ld s of audio (%llu blocks) on %d threads, toggling every %ld us\n",
        settings.nodes, settings.audioSeconds, static_cast<unsigned long long>(totalBlocks),
        workers, settings.toggleMicroseconds);

    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        // std::ref makes every thread work on the one Shared rather than on a copy.
        threads.emplace_back(work, std::ref(shared), w, workers, blocksPerNode);
    }
    std::thread toggler(toggle, std::ref(shared), settings.toggleMicroseconds);

    // The resident set is judged from the end of warm-up (the first tenth of the blocks, when
    // allocator pools and thread stacks have settled) to the end.
    std::FILE* log = settings.rssLog.empty() ? nullptr : std::fopen(settings.rssLog.c_str(), "w");
    if (log) std::fprintf(log, "seconds,blocks,rss_kib\n");
    const auto start = std::chrono::steady_clock::now();
    long baseline = -1;
    long peakAfterWarmUp = 0;
    // -30 puts the first pass in a different 30-second bucket (-30 / 30 is -1, while 0 / 30 is 0),
    // so a progress line prints at once; after a report at 31 s, the next comes at 60 s.
    long lastReport = -30;
    for (;;) {
        const std::uint64_t done = shared.blocksDone.load();
        const long rss = residentKib();
        const long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                                   std::chrono::steady_clock::now() - start)
                                                   .count());
        // The baseline is the first sample taken once a tenth of the blocks are done; with 1000
        // blocks in all, that is the first pass that sees done at 100 or more. The loop cannot end
        // without setting it, because done >= totalBlocks also meets this test.
        if (baseline < 0 && done * 10 >= totalBlocks) baseline = rss;
        if (baseline >= 0) peakAfterWarmUp = std::max(peakAfterWarmUp, rss);
        if (log)
            std::fprintf(log, "%ld,%llu,%ld\n", seconds, static_cast<unsigned long long>(done),
                         rss);
        if (seconds / 30 != lastReport / 30) {
            std::printf("soak: %3llu%%  %ld s  RSS %ld KiB  toggles %llu\n",
                        static_cast<unsigned long long>(done * 100 / totalBlocks), seconds, rss,
                        static_cast<unsigned long long>(shared.toggles.load()));
            std::fflush(stdout);
            lastReport = seconds;
        }
        // Sampled once a second, so the finish is noticed up to a second late.
        if (done >= totalBlocks) break;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // Workers join before running is cleared, so the toggler keeps changing "enabled" for the
    // whole of the processing.
    for (std::thread& thread : threads) thread.join();
    shared.running.store(false);
    toggler.join();
    if (log) std::fclose(log);

    const long end = residentKib();
    // Takes both a passing peak and the final level into account: a baseline of 50000 KiB, a peak
    // of 52000 and an end of 51000 give 2000 KiB of growth, within the default 4096.
    const long growth = std::max(end, peakAfterWarmUp) - baseline;
    std::printf(
        "soak: %llu blocks, %llu bad, %llu toggles; RSS after warm-up %ld KiB, peak %ld KiB, "
        "end %ld KiB (growth %ld KiB, allowed %ld)\n",
        static_cast<unsigned long long>(totalBlocks),
        static_cast<unsigned long long>(shared.badBlocks.load()),
        static_cast<unsigned long long>(shared.toggles.load()), baseline, peakAfterWarmUp, end,
        growth, settings.rssSlackKib);

    // toggles > 0 requires at least one successful setValue, so the run really exercised "enabled"
    // while audio was flowing.
    const bool ok =
        shared.badBlocks.load() == 0 && shared.toggles.load() > 0 && growth <= settings.rssSlackKib;
    // Nodes are destroyed only after every thread that touched them has joined, and while the
    // plug-in is still loaded.
    shared.nodes.clear();
    std::printf("soak: %s\n", ok ? "PASSED" : "FAILED");
    return ok ? 0 : 1;
}
