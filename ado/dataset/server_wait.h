#pragma once
// Waiting for a database server without freezing the program. A provider
// that talks to a server runs each exchange on a thread of its own and waits
// for its answer through WaitForServer on the thread that asked; the program
// installs a waiter that keeps its windows answering meanwhile and lets the
// user stop waiting (vcl installs one). Without a waiter, the asking thread
// simply blocks until the answer or the deadline.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace ado {

// The answer to one exchange, awaited on one thread and given on another.
class PendingAnswer {
public:
    // Called once, by the thread doing the exchange, when it has its answer.
    void Finish();
    bool Finished() const;
    // Blocks until Finish or `until`; whether the answer came.
    bool WaitUntil(std::chrono::steady_clock::time_point until) const;
    // `notify` runs on the finishing thread at Finish (at once, here, if the
    // answer is in already). An empty function takes it back: a waiter does
    // so before what its notify touches goes.
    void OnFinished(std::function<void()> notify);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable finished_;
    bool done_ = false;
    std::function<void()> notify_;
};

enum class WaitOutcome { Answered, GivenUp, PastDeadline };

// `server` names the server in what the user reads; past `deadline` the wait
// ends by itself. Runs on the thread that asked.
using ServerWaiter = std::function<WaitOutcome(const std::string& server, PendingAnswer& answer,
                                               std::chrono::steady_clock::time_point deadline)>;

// Installs the waiter (an empty one restores plain blocking).
void SetServerWaiter(ServerWaiter waiter);

// Waits for `answer` through the installed waiter.
WaitOutcome WaitForServer(const std::string& server, PendingAnswer& answer,
                          std::chrono::steady_clock::time_point deadline);

}  // namespace ado
