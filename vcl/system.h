#pragma once

#include <functional>

namespace vcl {

// Pauses the calling thread for `milliseconds`, handling no events meanwhile.
void Sleep(unsigned milliseconds);
// Replaces the pause (tests count pauses instead of waiting); empty restores it.
void SetSleepFunction(std::function<void(unsigned)> sleeper);

}  // namespace vcl
