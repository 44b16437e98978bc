// The start-up gate: work started ahead waits while the program holds it,
// and goes on once the gate opens or its result is asked for. The waits here
// are an hour long: a wait that is not ended as it should be hangs the test.

#include "rtl/startup_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(StartUpGate, AWaitEndsWhenTheGateOpensOrTheWorkIsWanted) {
    std::atomic<bool> wanted{false};
    // Open, as for a program that holds nothing: no wait at all.
    rtl::WaitForStartUp(wanted, 1h);

    rtl::HoldStartUp();
    std::atomic<bool> waited{false};
    std::thread released([&] {
        rtl::WaitForStartUp(wanted, 1h);
        waited = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(waited) << "the wait went on while the gate was held";
    rtl::ReleaseStartUp();
    released.join();
    EXPECT_TRUE(waited);

    rtl::HoldStartUp();
    std::thread asked([&] { rtl::WaitForStartUp(wanted, 1h); });
    wanted = true;
    rtl::WakeStartUpWaiters();
    asked.join();
    rtl::ReleaseStartUp();
}

}  // namespace
