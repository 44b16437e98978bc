#include "pricelists/in_parts.h"

#include <algorithm>
#include <exception>
#include <future>
#include <thread>
#include <vector>

namespace pricelists {

void InParts(std::size_t count, const std::function<void(std::size_t part, std::size_t begin, std::size_t end)>& work) {
    constexpr std::size_t kLeast = 4096;  // items of a part, at least: fewer are not worth a thread
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxParts);
    const std::size_t parts = std::clamp<std::size_t>(count / kLeast, 1, threads);
    const auto bound = [&](std::size_t part) { return count * part / parts; };
    // Deferred as well: where no thread can be had, a part runs at its get().
    std::vector<std::future<void>> others;
    for (std::size_t part = 1; part < parts; ++part)
        others.push_back(std::async(std::launch::async | std::launch::deferred, work, part, bound(part), bound(part + 1)));
    std::exception_ptr failure;
    try {
        work(0, 0, bound(1));
    } catch (...) {
        failure = std::current_exception();
    }
    for (auto& other : others) {
        try {
            other.get();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace pricelists
