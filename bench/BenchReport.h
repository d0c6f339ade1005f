#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sonoloom::bench {

// Medians over the repetitions of one benchmark, per iteration.
struct Figure {
    std::size_t repetitions = 0;
    double wallNs = 0;
    double cpuNs = 0;
    // Coefficient of variation over the repetitions: how noisy the machine was.
    double wallCv = 0;
    double cpuCv = 0;
    std::map<std::string, double> counters;
};

// Keyed by benchmark name without the repetition suffix, for example "streams/16/threads:2".
using Figures = std::map<std::string, Figure>;

enum class Clock { Wall, Cpu };

// A measured value from the figures, or nothing when a benchmark it needs did not run.
using Measure = std::function<std::optional<double>(const Figures&)>;

// time(numerator) / time(denominator), each a median over the repetitions.
Measure timeRatio(std::string numerator, std::string denominator, Clock clock);
// A counter of one benchmark, median over the repetitions.
Measure counterOf(std::string benchmark, std::string counter);

// A target of the form  measure <op> bound.
struct Target {
    std::string label;
    Measure measure;
    enum class Op { AtMost, Below, AtLeast } op;
    double bound;
};

// How busy the rest of the machine was: CPU time that other processes used (from /proc/stat,
// less this process's and its waited-for children's own), per second of wall time since the
// snapshot. On a shared machine this tells a slow figure caused by load from a slow program.
class OtherLoad {
public:
    OtherLoad();
    // Average number of cores that other processes kept busy since construction; nothing when
    // /proc/stat cannot be read.
    std::optional<double> coresSince() const;

private:
    double busySeconds = -1;
    double ownSeconds = 0;
    double wallSeconds = 0;
};

// Console output as usual (aggregates only when there are repetitions), plus a Markdown report
// computed from the same run: every figure, the targets and any derived figures.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    explicit MedianReporter(std::string title);

    void addTarget(Target target) { targets.push_back(std::move(target)); }
    // Extra report lines computed from the figures once the run is over.
    void addDerived(std::function<std::vector<std::string>(const Figures&)> derive) {
        derived.push_back(std::move(derive));
    }
    void addNote(std::string line) { notes.push_back(std::move(line)); }

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

    std::string markdown() const;
    bool hadErrors() const { return !errors.empty(); }

private:
    std::string title;
    std::map<std::string, std::vector<Run>> runsByName;
    // Registration order (family, instance), whatever order the repetitions ran in.
    std::map<std::pair<std::int64_t, std::int64_t>, std::string> order;
    std::vector<std::string> errors;
    std::vector<Target> targets;
    std::vector<std::function<std::vector<std::string>(const Figures&)>> derived;
    std::vector<std::string> notes;
    OtherLoad load;
    std::optional<double> otherCores;

    Figures figures() const;
};

// Human-readable time, for example "41.3 µs".
std::string formatNs(double ns);

// Runs the registered benchmarks with `reporter` and writes its report to the file given as
// --report=FILE (an option of ours, taken out before Google Benchmark sees the arguments).
// `defaults` are Google Benchmark options that the command line may override.
// Returns non-zero when a benchmark reported an error.
int runSuite(int argc, char** argv, MedianReporter& reporter,
             const std::vector<std::string>& defaults);

}  // namespace sonoloom::bench
