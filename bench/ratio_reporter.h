#pragma once
// The benchmark library's console table, keeping each benchmark's time for the
// ratio lines printed after it: with repetitions the aggregate asked for
// ("median", "min"), without them the plain time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::string aggregate) : aggregate_(std::move(aggregate)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const std::string name = run.run_name.function_name;
            if (run.aggregate_name == aggregate_ || (run.aggregate_name.empty() && !aggregated_.count(name)))
                times_[name] = run.GetAdjustedRealTime();  // in the unit the benchmark runs in
            if (run.aggregate_name == aggregate_) aggregated_.insert(name);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // "label  ours  base  ratio  <=target" with the label padded to `width`
    // characters (Cyrillic letters take two bytes); nothing when either
    // benchmark did not run, no target when it is 0.
    void Line(int width, const std::string& label, const std::string& ours, const std::string& base,
              double target) const {
        if (!times_.count(ours) || !times_.count(base)) return;
        const double a = times_.at(ours), b = times_.at(base);
        std::size_t characters = 0;
        for (unsigned char c : label) characters += (c & 0xC0) != 0x80;
        const int pad = width - static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(width), characters));
        std::printf("%s%*s %10.2f %10.2f %6.2fx", label.c_str(), pad, "", a, b, a / b);
        if (target > 0) std::printf("  <=%.1fx", target);
        std::printf("\n");
    }

private:
    std::string aggregate_;
    std::map<std::string, double> times_;
    std::set<std::string> aggregated_;
};

}  // namespace bench
