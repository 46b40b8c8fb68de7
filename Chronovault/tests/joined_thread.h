#pragma once
// A test's helper threads, stopped and joined however the test body ends: a
// failed ASSERT returns from the body at once, and a std::thread destroyed
// while still joinable would end the whole run (std::terminate) instead of
// reporting the failure and going on with the next test.

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace CoreTest {

// Runs `work` once on a thread of its own; join(), or the end of the scope,
// waits for it to end.
class JoinedThread {
public:
    explicit JoinedThread(std::function<void()> work) : thread(std::move(work)) {}
    ~JoinedThread() { join(); }
    JoinedThread(const JoinedThread&) = delete;
    JoinedThread& operator=(const JoinedThread&) = delete;

    void join()
    {
        if (thread.joinable()) {
            thread.join();
        }
    }

private:
    std::thread thread;
};

// Runs `work` over and over on a thread of its own, handing it the number
// of the round, until stop() or the end of the scope; either waits for the
// round under way to end.
class Repeating {
public:
    explicit Repeating(std::function<void(uint64_t)> work)
        : thread([this, work = std::move(work)] {
              for (uint64_t round = 0; !stopping.load(); ++round) {
                  work(round);
              }
          })
    {
    }
    ~Repeating() { stop(); }
    Repeating(const Repeating&) = delete;
    Repeating& operator=(const Repeating&) = delete;

    void stop()
    {
        stopping.store(true);
        thread.join();
    }

private:
    // Declared before the thread: initialised before the thread reads it.
    std::atomic<bool> stopping{false};
    JoinedThread thread;
};

} // namespace CoreTest
