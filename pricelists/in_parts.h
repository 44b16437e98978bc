#pragma once
// Work on a long list, in parts on threads.

#include <cstddef>
#include <functional>

namespace pricelists {

// Threads InParts runs on, at most.
inline constexpr std::size_t kMaxParts = 8;

// Runs work(part, begin, end) over [0, count) in consecutive parts numbered
// from 0, on threads for a long list (one part per thread, the calling one
// among them; a short list is one part, here), and waits for them all. The
// first part's exception, or else another's, is raised here once all have
// ended.
void InParts(std::size_t count, const std::function<void(std::size_t part, std::size_t begin, std::size_t end)>& work);

}  // namespace pricelists
