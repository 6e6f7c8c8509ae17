// The main of the programs built on the benchmark library: the smoke mode of Smoke.h, and
// the figures of a run, each benchmark's median time over its reference's against the goal,
// printed last. A benchmark that reports an error fails the program in either mode.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lumeyard_bench/Smoke.h"

namespace lumeyard_bench {

// One figure: the subject's time per iteration over the reference's, at most `goal`.
struct Ratio {
    std::string subject;
    std::string reference;
    double goal;
    // Wall-clock time where other threads do the work (streams); the calling thread's CPU
    // time otherwise, which a loaded machine disturbs less.
    bool realTime = false;
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With --benchmark_report_aggregates_only the median stands for the runs.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) {
                continue;
            }
            const std::string name = run.run_name.str();
            if (median) {
                if (real_.count(name) == 0) {
                    real_[name] = {run.real_accumulated_time / static_cast<double>(run.iterations)};
                    cpu_[name] = {run.cpu_accumulated_time / static_cast<double>(run.iterations)};
                    StoreCounters(name, run);
                }
                continue;
            }
            if (run.error_occurred || run.iterations <= 0) {
                failures_.push_back(name + ": " + (run.error_occurred ? run.error_message : "no iteration"));
                continue;
            }
            const double n = static_cast<double>(run.iterations);
            real_[name].push_back(run.real_accumulated_time / n);
            cpu_[name].push_back(run.cpu_accumulated_time / n);
            StoreCounters(name, run);
        }
    }

    // The median time per iteration of one benchmark, 0 when it did not run.
    double MedianSeconds(const std::string& name, bool realTime = false) const
    {
        const auto& times = realTime ? real_ : cpu_;
        const auto found = times.find(name);
        return found == times.end() ? 0.0 : Median(found->second);
    }

    // A counter the benchmark set, as it stood after its last run; 0 when it has none.
    double CounterOf(const std::string& name, const std::string& counter) const
    {
        const auto found = counters_.find(name);
        if (found == counters_.end()) {
            return 0.0;
        }
        const auto value = found->second.find(counter);
        return value == found->second.end() ? 0.0 : value->second;
    }

    // Prints the figures; false when a benchmark failed or, unless a filter left benchmarks
    // out, a figure has no measurement.
    bool Finish(const std::vector<Ratio>& ratios, bool smoke, bool filtered)
    {
        Checks checks;
        for (const std::string& failure : failures_) {
            checks.Expect(false, failure);
        }
        checks.Expect(!real_.empty() || !failures_.empty(), "no benchmark ran");
        if (!ratios.empty()) {
            std::printf("\n%s (median of each benchmark's runs):\n",
                        smoke ? "figures, smoke run: not a measurement" : "figures");
        }
        for (const Ratio& ratio : ratios) {
            const auto& times = ratio.realTime ? real_ : cpu_;
            const auto subject = times.find(ratio.subject);
            const auto reference = times.find(ratio.reference);
            if (filtered && (subject == times.end() || reference == times.end())) {
                continue;
            }
            if (!checks.Expect(subject != times.end() && reference != times.end(),
                               "no time for " + ratio.subject + " or " + ratio.reference)) {
                continue;
            }
            const double s = Median(subject->second);
            const double r = Median(reference->second);
            if (!checks.Expect(r > 0, "no time for " + ratio.reference)) {
                continue;
            }
            std::printf("  %s %.3f ms / %s %.3f ms = %.2f, goal at most %.2f: %s\n", ratio.subject.c_str(), s * 1e3,
                        ratio.reference.c_str(), r * 1e3, s / r, ratio.goal, s / r <= ratio.goal ? "met" : "NOT met");
        }
        return checks.Failures() == 0;
    }

private:
    void StoreCounters(const std::string& name, const Run& run)
    {
        for (const auto& counter : run.counters) {
            counters_[name][counter.first] = counter.second.value;
        }
    }

    static double Median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const std::size_t mid = values.size() / 2;
        return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
    }

    std::map<std::string, std::vector<double>> real_;
    std::map<std::string, std::vector<double>> cpu_;
    std::map<std::string, std::map<std::string, double>> counters_;
    std::vector<std::string> failures_;
};

// Figures beyond the ratios, printed after them; a failed check fails the program.
using MoreFigures = std::function<void(const RatioReporter&, bool smoke, Checks&)>;

// True when the arguments choose the benchmarks to run.
inline bool HasFilterArgument(int argc, char** argv)
{
    const std::string flag = "--benchmark_filter=";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).compare(0, flag.size(), flag) == 0) {
            return true;
        }
    }
    return false;
}

// Runs the benchmarks the arguments select; with "--smoke" each once and, given
// `smokeFilter`, only those it matches. `defaults` come before the arguments, which may
// override them. Returns the program's exit code.
inline int RunBenchmarks(int argc, char** argv, const std::vector<Ratio>& ratios, const char* smokeFilter = nullptr,
                         const MoreFigures& more = nullptr, const std::vector<std::string>& defaults = {})
{
    const bool smoke = TakeSmokeFlag(argc, argv);
    // A figure whose benchmarks a filter left out is not missing.
    const bool filtered = (smoke && smokeFilter != nullptr) || HasFilterArgument(argc, argv);
    std::vector<std::string> defaultArgs = defaults;
    std::vector<char*> args(argv, argv + 1);
    for (std::string& arg : defaultArgs) {
        args.push_back(arg.data());
    }
    args.insert(args.end(), argv + 1, argv + argc);
    std::string minTime = "--benchmark_min_time=0.000000001";
    std::string filter = std::string("--benchmark_filter=") + (smokeFilter ? smokeFilter : ".");
    if (smoke) {
        args.push_back(minTime.data());
        args.push_back(filter.data());
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bool passed = reporter.Finish(ratios, smoke, filtered);
    if (more) {
        Checks checks;
        more(reporter, smoke, checks);
        passed = passed && checks.Failures() == 0;
    }
    return passed ? 0 : 1;
}

}  // namespace lumeyard_bench
