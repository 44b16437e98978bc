#pragma once
// Work that a program starts ahead of its use while it starts (a table read
// ahead for a window not yet shown) need not compete with the first window
// for the processor and the memory map: it waits at this gate until the
// program opens it (the first window has been drawn), until its result is
// asked for, or at most a fixed time. The gate is open unless a program
// holds it: a command-line tool or a test that holds nothing never waits.

#include <atomic>
#include <chrono>

namespace rtl {

// Holds the gate (at the toolkit's start) until ReleaseStartUp.
void HoldStartUp();
// Opens the gate for good: everything waiting goes on.
void ReleaseStartUp();

// Waits while the gate is held, at most `limit`, and returns early once
// `wanted` is set (whoever sets it calls WakeStartUpWaiters). Returns at once
// when the gate is open.
void WaitForStartUp(const std::atomic<bool>& wanted, std::chrono::milliseconds limit);
void WakeStartUpWaiters();

}  // namespace rtl
