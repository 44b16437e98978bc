#pragma once
// What every benchmark here times with: a piece of work's wall time, and the
// median of a set of such times (the upper middle one of an even set).

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace bench {

inline double Millis(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace bench
