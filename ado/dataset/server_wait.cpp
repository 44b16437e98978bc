/*
 * Passes word that an exchange has its answer from the thread running it to the thread waiting,
 * through an installed waiter or a plain timed block.
 */
#include "ado/dataset/server_wait.h"

namespace ado {

namespace {

ServerWaiter& Waiter() {
    static ServerWaiter waiter;
    return waiter;
}

}  // namespace

void PendingAnswer::Finish() {
    const std::lock_guard lock(mutex_);
    done_ = true;
    finished_.notify_all();
    // Run under the lock: OnFinished({}) returns only once no notify that it
    // takes back is running.
    if (notify_) notify_();
}

bool PendingAnswer::Finished() const {
    const std::lock_guard lock(mutex_);
    return done_;
}

bool PendingAnswer::WaitUntil(std::chrono::steady_clock::time_point until) const {
    std::unique_lock lock(mutex_);
    // The predicate absorbs spurious wakeups and returns at once when the answer is already in.
    return finished_.wait_until(lock, until, [&] { return done_; });
}

// `notify` runs with the mutex held, here or in Finish, so it must not call back into this
// PendingAnswer: std::mutex is not recursive.
void PendingAnswer::OnFinished(std::function<void()> notify) {
    const std::lock_guard lock(mutex_);
    notify_ = std::move(notify);
    if (done_ && notify_) notify_();
}

void SetServerWaiter(ServerWaiter waiter) { Waiter() = std::move(waiter); }

WaitOutcome WaitForServer(const std::string& server, PendingAnswer& answer,
                          std::chrono::steady_clock::time_point deadline) {
    if (Waiter()) return Waiter()(server, answer, deadline);
    return answer.WaitUntil(deadline) ? WaitOutcome::Answered : WaitOutcome::PastDeadline;
}

}  // namespace ado
