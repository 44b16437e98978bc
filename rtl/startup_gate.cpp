/*
 * A process-wide flag under a mutex, with a condition variable, lets background work sleep until
 * start-up is released, its result is wanted or its time runs out.
 */
#include "rtl/startup_gate.h"

#include <condition_variable>
#include <mutex>

namespace rtl {

namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
};

Gate& TheGate() {
    static Gate gate;
    return gate;
}

}  // namespace

void HoldStartUp() {
    Gate& g = TheGate();
    const std::lock_guard lock(g.mutex);
    g.held = true;
}

void ReleaseStartUp() {
    Gate& g = TheGate();
    {
        const std::lock_guard lock(g.mutex);
        g.held = false;
    }
    g.changed.notify_all();
}

void WaitForStartUp(const std::atomic<bool>& wanted, std::chrono::milliseconds limit) {
    Gate& g = TheGate();
    std::unique_lock lock(g.mutex);
    g.changed.wait_for(lock, limit, [&] { return !g.held || wanted.load(); });
}

void WakeStartUpWaiters() {
    // Passing through the mutex first ensures that a waiter which has just read `wanted` as false
    // is asleep before the notification, which it would otherwise miss.
    Gate& g = TheGate();
    { const std::lock_guard lock(g.mutex); }
    g.changed.notify_all();
}

}  // namespace rtl
