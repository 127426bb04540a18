// The console report of Google Benchmark that also keeps the median time of every benchmark
// (or its only run, without repetitions), so that a program can set them against a peer's at
// the end, in its Finalize.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if ((median || single) && !run.error_occurred)
                medians_[run.run_name.str()] = run.GetAdjustedRealTime();
        }
    }

protected:
    // Benchmark name → median real time, in the benchmark's unit.
    const std::map<std::string, double>& medians() const noexcept { return medians_; }

private:
    std::map<std::string, double> medians_;
};

} // namespace bench
