/*
 * Turns Google Benchmark runs into a markdown report of medians. MedianReporter passes runs to the
 * console reporter while filing each plain run under a key built from name, arguments and threads.
 * figures reduces those runs to median per-iteration wall and CPU times, their coefficients of
 * variation and median counters. markdown prints rows in registration order, then targets, derived
 * lines, notes, the load other processes put on the machine (OtherLoad, from /proc/stat and
 * getrusage) and errors. runSuite joins default options, --report= and the reporter.
 */
#include "BenchReport.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace sonoloom::bench {

namespace {

// Sorts a copy of the values; an even count averages the middle two, e.g. {1, 3, 5, 7} gives 4. An
// empty set gives NaN, which prints as n/a.
double median(std::vector<double> values) {
    if (values.empty()) return std::nan("");
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

// Sample standard deviation over the mean: {90, 110} has mean 100, variance 200 and a CV of about
// 0.141, shown as 14 %. Fewer than two values, or a mean that is not positive, give 0.
double coefficientOfVariation(const std::vector<double>& values) {
    if (values.size() < 2) return 0.0;
    double mean = 0.0;
    for (double v : values) mean += v;
    mean /= static_cast<double>(values.size());
    double variance = 0.0;
    for (double v : values) variance += (v - mean) * (v - mean);
    variance /= static_cast<double>(values.size() - 1);
    return mean > 0.0 ? std::sqrt(variance) / mean : 0.0;
}

// E.g. function decode with args 4096 and no threads part gives decode/4096; this key joins the
// repetitions of one benchmark.
std::string keyOf(const benchmark::BenchmarkReporter::Run& run) {
    const benchmark::BenchmarkName& name = run.run_name;
    std::string key = name.function_name;
    for (const std::string* part : {&name.args, &name.threads}) {
        if (!part->empty()) key += "/" + *part;
    }
    return key;
}

std::string format(double value, int digits = 3) {
    if (std::isnan(value)) return "n/a";
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

// Three decimals near 1, where the targets sit; significant digits for small values.
std::string formatRatio(double value) {
    char text[64];
    std::snprintf(text, sizeof text, value < 0.1 ? "%.3g" : "%.3f", value);
    return text;
}

std::string opText(Target::Op op) {
    switch (op) {
        case Target::Op::AtMost:
            return "≤";
        case Target::Op::Below:
            return "<";
        case Target::Op::AtLeast:
            return "≥";
    }
    return "?";
}

// Cases match opText one to one; an op outside them never counts as met.
bool meets(double value, Target::Op op, double bound) {
    switch (op) {
        case Target::Op::AtMost:
            return value <= bound;
        case Target::Op::Below:
            return value < bound;
        case Target::Op::AtLeast:
            return value >= bound;
    }
    return false;
}

}  // namespace

// Scales to the largest unit the value reaches and keeps three significant digits: 1.5e6 gives
// "1.5 ms".
std::string formatNs(double ns) {
    if (std::isnan(ns)) return "n/a";
    const char* unit = "ns";
    double value = ns;
    if (ns >= 1e9) {
        value = ns / 1e9, unit = "s";
    } else if (ns >= 1e6) {
        value = ns / 1e6, unit = "ms";
    } else if (ns >= 1e3) {
        value = ns / 1e3, unit = "µs";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.3g %s", value, unit);
    return text;
}

namespace {

// Busy CPU seconds of the whole machine: everything but idle and iowait, steal included (time
// the hypervisor gave to someone else is not ours either).
double machineBusySeconds() {
    // Only the aggregate first line is read; dividing its tick counts by clock ticks per second
    // gives seconds. -1 marks a file that cannot be read or does not start with cpu.
    std::ifstream stat("/proc/stat");
    std::string cpu;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0,
                       steal = 0;
    if (!(stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal) ||
        cpu != "cpu") {
        return -1;
    }
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return static_cast<double>(user + nice + system + irq + softirq + steal) / ticks;
}

// User and system time of this process plus its waited-for children, so that its own work can be
// taken out of the machine total.
double ownCpuSeconds() {
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        for (const timeval& t : {usage.ru_utime, usage.ru_stime}) {
            total += static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
        }
    }
    return total;
}

// Steady clock: only differences between two readings carry meaning.
double wallNowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The snapshot is taken at construction; coresSince measures from here.
OtherLoad::OtherLoad()
    : busySeconds(machineBusySeconds()),
      ownSeconds(ownCpuSeconds()),
      wallSeconds(wallNowSeconds()) {}

std::optional<double> OtherLoad::coresSince() const {
    const double busy = machineBusySeconds();
    const double wall = wallNowSeconds() - wallSeconds;
    if (busySeconds < 0 || busy < 0 || wall <= 0) return std::nullopt;
    // Machine busy time minus this process's own, over elapsed wall time: 8 s busy and 6 s own in
    // 4 s of wall time gives 0.5 cores. The result is clamped at 0.
    const double others = (busy - busySeconds) - (ownCpuSeconds() - ownSeconds);
    return std::max(0.0, others / wall);
}

// Captures both names and the clock by value; the ratio is nullopt until both benchmarks have
// figures.
Measure timeRatio(std::string numerator, std::string denominator, Clock clock) {
    return [=](const Figures& figures) -> std::optional<double> {
        const auto num = figures.find(numerator);
        const auto den = figures.find(denominator);
        if (num == figures.end() || den == figures.end()) return std::nullopt;
        const auto time = [&](const Figure& f) {
            return clock == Clock::Wall ? f.wallNs : f.cpuNs;
        };
        return time(num->second) / time(den->second);
    };
}

Measure counterOf(std::string benchmark, std::string counter) {
    return [=](const Figures& figures) -> std::optional<double> {
        const auto figure = figures.find(benchmark);
        if (figure == figures.end()) return std::nullopt;
        const auto value = figure->second.counters.find(counter);
        if (value == figure->second.counters.end()) return std::nullopt;
        return value->second;
    };
}

MedianReporter::MedianReporter(std::string title)
    : benchmark::ConsoleReporter(OO_Tabular), title(std::move(title)) {}

// Each distinct error is recorded once and still shown. When the batch holds aggregates only those
// reach the console, otherwise the plain runs do; either way each plain run is filed for figures,
// and order maps family and instance index to the key so markdown rows follow registration order.
void MedianReporter::ReportRuns(const std::vector<Run>& runs) {
    std::vector<Run> shown;
    const bool anyAggregate = std::any_of(
        runs.begin(), runs.end(), [](const Run& run) { return run.run_type == Run::RT_Aggregate; });
    for (const Run& run : runs) {
        if (run.error_occurred) {
            const std::string error = keyOf(run) + ": " + run.error_message;
            if (std::find(errors.begin(), errors.end(), error) == errors.end()) {
                errors.push_back(error);
            }
            shown.push_back(run);
            continue;
        }
        if (run.run_type == Run::RT_Aggregate) {
            shown.push_back(run);
            continue;
        }
        if (!anyAggregate) shown.push_back(run);
        const std::string key = keyOf(run);
        order[{run.family_index, run.per_family_instance_index}] = key;
        runsByName[key].push_back(run);
    }
    ConsoleReporter::ReportRuns(shown);
}

Figures MedianReporter::figures() const {
    Figures result;
    for (const auto& [key, runs] : runsByName) {
        std::vector<double> wall, cpu;
        std::map<std::string, std::vector<double>> counters;
        for (const Run& run : runs) {
            // Iterations are clamped to 1 so a zero count cannot divide; accumulated seconds
            // become nanoseconds per iteration.
            const double iterations =
                static_cast<double>(std::max<std::int64_t>(run.iterations, 1));
            wall.push_back(run.real_accumulated_time * 1e9 / iterations);
            cpu.push_back(run.cpu_accumulated_time * 1e9 / iterations);
            for (const auto& [name, counter] : run.counters)
                counters[name].push_back(counter.value);
        }
        Figure& figure = result[key];
        figure.repetitions = runs.size();
        figure.wallNs = median(wall);
        figure.cpuNs = median(cpu);
        figure.wallCv = coefficientOfVariation(wall);
        figure.cpuCv = coefficientOfVariation(cpu);
        for (const auto& [name, values] : counters) figure.counters[name] = median(values);
    }
    return result;
}

std::string MedianReporter::markdown() const {
    const Figures all = figures();
    std::ostringstream out;
    out << "### " << title << "\n\n";
    out << "| benchmark | median wall | median CPU | CV wall / CPU | reps | counters (median) |\n";
    out << "| --- | ---: | ---: | ---: | ---: | --- |\n";
    for (const auto& [index, key] : order) {
        // at() cannot miss: every key in order was filed in runsByName at the same time.
        const Figure& f = all.at(key);
        std::string counters;
        for (const auto& [name, value] : f.counters) {
            if (!counters.empty()) counters += ", ";
            // Counters whose names end in _ns are shown as times; the others get four significant
            // digits.
            const bool nanoseconds =
                name.size() > 3 && name.compare(name.size() - 3, 3, "_ns") == 0;
            counters += name + " " + (nanoseconds ? formatNs(value) : format(value, 4));
        }
        out << "| `" << key << "` | " << formatNs(f.wallNs) << " | " << formatNs(f.cpuNs) << " | "
            << format(100 * f.wallCv, 2) << " % / " << format(100 * f.cpuCv, 2) << " % | "
            << f.repetitions << " | " << counters << " |\n";
    }

    if (!targets.empty()) {
        out << "\n| target | measured | bound | result |\n| --- | ---: | ---: | --- |\n";
        for (const Target& target : targets) {
            const std::optional<double> value = target.measure(all);
            out << "| " << target.label << " | "
                << (value ? formatRatio(*value) : std::string("not measured")) << " | "
                << opText(target.op) << " " << format(target.bound) << " | "
                << (!value                                   ? "not measured"
                    : meets(*value, target.op, target.bound) ? "met"
                                                             : "**missed**")
                << " |\n";
        }
    }

    std::vector<std::string> lines;
    // Derived lines come first, then the fixed notes, then the line on other processes' load.
    for (const auto& derive : derived) {
        for (std::string& line : derive(all)) lines.push_back(std::move(line));
    }
    lines.insert(lines.end(), notes.begin(), notes.end());
    if (otherCores) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Other processes kept %.2f of the machine's %ld cores busy on average "
                      "during this suite",
                      *otherCores, sysconf(_SC_NPROCESSORS_ONLN));
        lines.push_back(text);
    }
    if (!lines.empty()) out << "\n";
    for (const std::string& line : lines) out << "- " << line << "\n";

    if (!errors.empty()) {
        out << "\nErrors:\n\n";
        for (const std::string& error : errors) out << "- " << error << "\n";
    }
    return out.str();
}

void MedianReporter::Finalize() {
    // The load is measured here, at the end of the suite, so this markdown and the one runSuite
    // writes both report it.
    otherCores = load.coresSince();
    ConsoleReporter::Finalize();
    GetOutputStream() << "\n" << markdown() << std::flush;
}

int runSuite(int argc, char** argv, MedianReporter& reporter,
             const std::vector<std::string>& defaults) {
    std::string reportPath;
    // Defaults go first so that the same options given on the command line win.
    std::vector<std::string> defaultStorage = defaults;
    // arguments points into the strings of defaultStorage, which must stay alive through
    // Initialize; argv[0] stays first.
    std::vector<char*> arguments{argv[0]};
    for (std::string& argument : defaultStorage) arguments.push_back(argument.data());
    const std::string option = "--report=";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // --report= is taken out here, so Google Benchmark never sees it as an unrecognized
        // option.
        if (argument.rfind(option, 0) == 0) {
            reportPath = argument.substr(option.size());
        } else {
            arguments.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    // Leftover unknown options end the run with 2 before any benchmark starts.
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 2;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    if (!reportPath.empty()) {
        std::ofstream file(reportPath);
        file << reporter.markdown();
        if (!file) {
            std::cerr << "cannot write the report to " << reportPath << "\n";
            return 1;
        }
    }
    // A failed report write has already returned 1; otherwise an error in any run makes the exit
    // code 1.
    return reporter.hadErrors() ? 1 : 0;
}

}  // namespace sonoloom::bench
