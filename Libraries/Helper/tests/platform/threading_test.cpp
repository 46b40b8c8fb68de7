/*
 * Checks a service that runs timer handlers and posted jobs on its own worker threads. Handlers
 * report to a locked Recorder or fulfil a promise; the test waits for that and then compares tags,
 * error codes or thread ids. A table covers one-shot timers, which are forgotten after one
 * outcome, and registered ones, which can be armed again. The stop tests then check that pending
 * handlers run with an aborted code, that a sleeping one is interrupted, and that timers armed
 * meanwhile are not left behind.
 */
#include "helper/threading.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/thread/exceptions.hpp>
#include <boost/thread/future.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using VexoSrv::InterruptMode;
using VexoSrv::Threading;

// Deadlines only keep a broken build from hanging; no test measures time.
constexpr auto kGenerous = std::chrono::seconds(60);
constexpr int64_t kNever = 3600 * 1000;  // one hour: fires only if something is wrong

// Collects what timer handlers receive, in arrival order.
class Recorder {
public:
    // The handler keeps pointers to the recorder and to the tag's text, so both must outlive the
    // timers armed with it.
    Threading::TimerHandler handler(const char* tag) {
        return [this, tag](const boost::system::error_code& code) { record(tag, code); };
    }

    void record(const char* tag, const boost::system::error_code& code) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({tag, code, std::this_thread::get_id()});
        changed.notify_all();
    }

    // Returns false at the deadline instead of failing, and accepts more calls than asked for;
    // callers that need an exact number compare it afterwards.
    bool wait_for_calls(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kGenerous, [&] { return calls.size() >= count; });
    }

    struct Call {
        std::string tag;
        boost::system::error_code code;
        std::thread::id thread;
    };

    // A copy taken under the lock, so the caller can walk it while handlers still append.
    std::vector<Call> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Call> calls;
};

// Runs a delay-0 timer and waits for it. With a single worker every handler
// queued before it has run once this returns.
void drain(Threading& service) {
    // The handler refers to this local promise, which is why the function waits for it before
    // returning. A failed ASSERT leaves only this function; the calling test goes on.
    boost::promise<void> done;
    auto future = done.get_future();
    ASSERT_NE(service.start_new_timer(0, [&](const boost::system::error_code&) { done.set_value(); }), 0u);
    ASSERT_EQ(future.wait_for(boost::chrono::seconds(60)), boost::future_status::ready);
}

const boost::system::error_code kSuccess{};
const boost::system::error_code kAborted = boost::asio::error::operation_aborted;

// Ids start at 1, which leaves 0 free to mean that no timer was made.
TEST(ThreadingTimers, IdsComeFromOneCounterForBothTimerKinds) {
    Threading service(1);
    EXPECT_EQ(service.register_new_timer(), 1u);
    EXPECT_EQ(service.start_new_timer(kNever, [](const boost::system::error_code&) {}), 2u);
    EXPECT_EQ(service.register_new_timer(), 3u);
    EXPECT_EQ(service.start_new_timer(kNever, [](const boost::system::error_code&) {}), 4u);
}

struct TimerCase {
    const char* name;
    // Arms timers on the service; the handlers report to the recorder.
    std::function<void(Threading&, Recorder&)> arm;
    // In order of arrival, aborted calls included. An empty list means that no handler may run.
    std::vector<std::pair<std::string, boost::system::error_code>> expected;
};

// 9223372036854 ms, the longest delay that still fits into int64_t as nanoseconds. It overflows
// only once the current time is added, whereas the int64_t maximum in milliseconds already
// overflows in the conversion.
const int64_t kMaxNsAsMs = std::numeric_limits<int64_t>::max() / 1000000;

const TimerCase kTimerCases[] = {
    {"delay 0 fires with success",
     [](Threading& s, Recorder& r) { s.start_new_timer(0, r.handler("a")); },
     {{"a", kSuccess}}},
    {"negative delay fires with success",
     [](Threading& s, Recorder& r) { s.start_new_timer(-50, r.handler("a")); },
     {{"a", kSuccess}}},
    {"cancelled one-shot is aborted once and forgotten",
     [](Threading& s, Recorder& r) {
         const uint64_t id = s.start_new_timer(kNever, r.handler("a"));
         s.cancel_timer(id);
         // Must find nothing to cancel; a second aborted call would make the count 2 instead of 1.
         s.cancel_timer(id);
     },
     {{"a", kAborted}}},
    {"cancel of a fired one-shot does nothing",
     [](Threading& s, Recorder& r) {
         const uint64_t id = s.start_new_timer(0, r.handler("a"));
         // Makes sure that the timer has fired; without this the cancel could still abort it.
         drain(s);
         s.cancel_timer(id);
         // The id is gone after firing, so "b" must not run.
         s.start_timer(id, 0, r.handler("b"));
     },
     {{"a", kSuccess}}},
    {"re-arming a pending registered timer aborts the earlier wait",
     [](Threading& s, Recorder& r) {
         const uint64_t id = s.register_new_timer();
         s.start_timer(id, kNever, r.handler("first"));
         // Arming again queues the aborted handler first, so the single worker delivers "first"
         // before "second".
         s.start_timer(id, 0, r.handler("second"));
     },
     {{"first", kAborted}, {"second", kSuccess}}},
    {"registered timer stays registered after firing",
     [](Threading& s, Recorder& r) {
         const uint64_t id = s.register_new_timer();
         s.start_timer(id, 0, r.handler("first"));
         drain(s);
         s.start_timer(id, 0, r.handler("second"));
     },
     {{"first", kSuccess}, {"second", kSuccess}}},
    {"cancelled registered timer is aborted once and stays registered",
     [](Threading& s, Recorder& r) {
         const uint64_t id = s.register_new_timer();
         s.start_timer(id, kNever, r.handler("first"));
         s.cancel_timer(id);
         // Lets the aborted handler run, so that the next cancel meets a registered but idle timer
         // and must not cause another call.
         drain(s);
         s.cancel_timer(id);
         s.start_timer(id, 0, r.handler("second"));
     },
     {{"first", kAborted}, {"second", kSuccess}}},
    {"unregistered timer is aborted once and forgotten",
     [](Threading& s, Recorder& r) {
         const uint64_t id = s.register_new_timer();
         s.start_timer(id, kNever, r.handler("first"));
         s.unregister_timer(id);
         s.start_timer(id, 0, r.handler("second"));
     },
     {{"first", kAborted}}},
    {"unknown ids are ignored",
     [](Threading& s, Recorder& r) {
         s.start_timer(999, 0, r.handler("a"));
         s.cancel_timer(999);
         s.unregister_timer(999);
     },
     {}},
    // A delay whose sum with the clock's now overflows must clamp to the far
    // end instead of wrapping into the past; the sentinel timer armed after
    // it would otherwise not be the first to fire.
    {"huge delays are clamped instead of wrapping",
     [](Threading& s, Recorder& r) {
         const uint64_t ns_fits = s.start_new_timer(kMaxNsAsMs, r.handler("huge"));
         const uint64_t ns_overflows =
             s.start_new_timer(std::numeric_limits<int64_t>::max(), r.handler("huge"));
         const uint64_t registered = s.register_new_timer();
         s.start_timer(registered, kMaxNsAsMs, r.handler("huge"));
         s.start_new_timer(20, r.handler("sentinel"));
         // Cancelling only after the first call proves the order: a delay that wrapped into the
         // past would have put a "huge" with success in front of the sentinel.
         r.wait_for_calls(1);
         s.cancel_timer(ns_fits);
         s.cancel_timer(ns_overflows);
         s.cancel_timer(registered);
     },
     {{"sentinel", kSuccess}, {"huge", kAborted}, {"huge", kAborted}, {"huge", kAborted}}},
};

TEST(ThreadingTimers, HandlersReceiveTheirWaitOutcome) {
    for (const auto& c : kTimerCases) {
        SCOPED_TRACE(c.name);
        // One worker keeps the order of arrival deterministic.
        Threading service(1);
        Recorder recorder;
        c.arm(service, recorder);
        // Waiting covers the calls that must come, the drain after it the ones that must not: a
        // surplus handler already queued gets recorded and breaks the size check.
        ASSERT_TRUE(recorder.wait_for_calls(c.expected.size()));
        drain(service);

        const auto calls = recorder.snapshot();
        ASSERT_EQ(calls.size(), c.expected.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].tag, c.expected[i].first) << "call " << i;
            EXPECT_EQ(calls[i].code, c.expected[i].second) << "call " << i;
            // Handlers run on a worker, never inside the call that arms them, even with a delay of
            // 0.
            EXPECT_NE(calls[i].thread, std::this_thread::get_id()) << "call " << i;
        }
        // False means that the workers ended in time. The recorder is declared after the service
        // and so is destroyed first; stopping here ends the workers while it still exists.
        EXPECT_FALSE(service.stop(60000, InterruptMode::Join));
    }
}

// Each handler arms the next timer, 50 in a row. A service that held its lock while calling a
// handler would block here.
TEST(ThreadingTimers, HandlerMayArmTimersWithoutDeadlock) {
    Threading service(2);
    boost::promise<int> done;
    auto future = done.get_future();
    std::function<void(int)> step = [&](int remaining) {
        if (remaining == 0) return done.set_value(0);
        // The handler runs after this call of step may have returned, so the number is captured by
        // value; step itself lives in the test.
        service.start_new_timer(0, [&, remaining](const boost::system::error_code&) { step(remaining - 1); });
    };
    step(50);
    EXPECT_EQ(future.wait_for(boost::chrono::seconds(60)), boost::future_status::ready);
}

// A store loop's handler carries the loop's whole state (its symbols and
// windows): arming a timer must hand the handler on, never copy it.
struct CopyCounter {
    // Shared by all copies, so the test can still read the count after the object has moved into
    // the handler.
    std::shared_ptr<std::atomic<int>> copies = std::make_shared<std::atomic<int>>(0);
    CopyCounter() = default;
    CopyCounter(const CopyCounter& other) : copies(other.copies) { ++*copies; }
    CopyCounter(CopyCounter&&) = default;
};

TEST(ThreadingTimers, ArmingATimerDoesNotCopyItsHandler) {
    const struct {
        const char* name;
        bool registered;  // a registered timer re-armed by start_timer, else start_new_timer
    } cases[] = {{"new timer", false}, {"registered timer", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Threading service(1);
        CopyCounter counter;
        const std::shared_ptr<std::atomic<int>> copies = counter.copies;
        boost::promise<void> fired;
        auto future = fired.get_future();
        Threading::TimerHandler handler = [state = std::move(counter), &fired](const boost::system::error_code&) {
            fired.set_value();
        };
        // Read once the handler is built, so that only copies made by arming and firing count.
        const int64_t before = copies->load();
        if (c.registered) {
            const uint64_t id = service.register_new_timer();
            ASSERT_NE(id, 0u);
            service.start_timer(id, 0, std::move(handler));
        } else {
            ASSERT_NE(service.start_new_timer(0, std::move(handler)), 0u);
        }
        // Waiting until it fires includes copies made on the way from the timer to the call.
        ASSERT_EQ(future.wait_for(boost::chrono::seconds(60)), boost::future_status::ready);
        EXPECT_EQ(copies->load(), before);
        EXPECT_FALSE(service.stop(60000, InterruptMode::Join));
    }
}

TEST(ThreadingService, PostedJobsRunOnAddedWorkers) {
    // Starts without workers, so the job can run only on those added next.
    Threading service(0);
    service.add_threads(2);
    boost::promise<std::thread::id> ran_on;
    auto future = ran_on.get_future();
    boost::asio::post(*service.io_context(), [&] { ran_on.set_value(std::this_thread::get_id()); });
    ASSERT_EQ(future.wait_for(boost::chrono::seconds(60)), boost::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
}

TEST(ThreadingStop, IdleWorkersAbortEveryPendingHandlerOnce) {
    Threading service(3);
    Recorder recorder;
    for (int i = 0; i < 5; ++i) ASSERT_NE(service.start_new_timer(kNever, recorder.handler("one-shot")), 0u);
    const uint64_t registered = service.register_new_timer();
    service.start_timer(registered, kNever, recorder.handler("registered"));
    service.register_new_timer();  // idle: no handler to abort

    std::atomic<bool> waited{false};
    // Blocks in wait() on a thread of its own to show that stop releases a waiter.
    std::thread waiter([&] {
        service.wait();
        waited = true;
    });

    EXPECT_FALSE(service.stop(60000, InterruptMode::Join));
    waiter.join();
    EXPECT_TRUE(waited);

    const auto calls = recorder.snapshot();
    // Five one-shots and the armed registered timer; the idle one adds nothing.
    EXPECT_EQ(calls.size(), 6u);
    for (const auto& call : calls) EXPECT_EQ(call.code, kAborted) << call.tag;

    EXPECT_TRUE(service.stopped());
    EXPECT_FALSE(service.stop(60000, InterruptMode::Join)) << "a second stop does nothing";
    EXPECT_TRUE(service.stopped());
    // After a stop both ways of making a timer return 0, and a handler passed in is not armed.
    EXPECT_EQ(service.start_new_timer(0, recorder.handler("late")), 0u);
    EXPECT_EQ(service.register_new_timer(), 0u);
    // The result behind wait() can be taken only once, and the waiter thread already took it.
    EXPECT_THROW(service.wait(), boost::future_already_retrieved);
}

TEST(ThreadingStop, SleepingHandlerIsInterrupted) {
    Threading service(2);
    boost::promise<void> sleeping;
    auto sleeping_future = sleeping.get_future();
    std::atomic<bool> interrupted{false};
    service.start_new_timer(0, [&](const boost::system::error_code&) {
        // Signals from inside the handler, so stop meets a worker that is really busy.
        sleeping.set_value();
        try {
            VexoSrv::Algorithm::sleep_for(kNever);
        } catch (const boost::thread_interrupted&) {
            interrupted = true;
            // Passed on after being noted, so the interruption also reaches the worker that runs
            // the handler.
            throw;
        }
    });
    ASSERT_EQ(sleeping_future.wait_for(boost::chrono::seconds(60)), boost::future_status::ready);

    // True means that the 10 ms deadline was missed and the worker had to be interrupted.
    EXPECT_TRUE(service.stop(10, InterruptMode::Join)) << "the sleeping worker misses its deadline";
    // With InterruptMode::Join stop returns only after the worker has ended.
    EXPECT_TRUE(interrupted);
    service.wait();
}

// Handlers keep arming timers while stop runs, as store loops re-arm at the
// end of every tick. A timer registered after stop swept the registry would
// never be cancelled: its worker would never return and stop would run into
// its deadline. Every timer that got an id must also see its handler run.
TEST(ThreadingStop, TimersArmedDuringStopCannotOutliveIt) {
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        Threading service(4);
        std::atomic<uint64_t> armed{0};
        std::atomic<uint64_t> handled{0};
        std::mutex progress_mutex;
        std::condition_variable progress;

        // Each run arms one timer that stays pending and one that fires at once, so a chain
        // carries on by itself while pending timers pile up. When stop aborts those, they run this
        // same code and try to arm again, which is the race under test. An id of 0 is a refusal
        // and is not counted.
        std::function<void(const boost::system::error_code&)> tick = [&](const boost::system::error_code&) {
            if (service.start_new_timer(kNever, tick) != 0) ++armed;
            if (service.start_new_timer(0, tick) != 0) ++armed;
            ++handled;
            progress.notify_all();
        };
        for (int chain = 0; chain < 4; ++chain) {
            if (service.start_new_timer(0, tick) != 0) ++armed;
        }
        {
            std::unique_lock<std::mutex> lock(progress_mutex);
            // Waits for 200 runs so that stop begins with all this in full motion.
            ASSERT_TRUE(progress.wait_for(lock, kGenerous, [&] { return handled >= 200; }));
        }

        EXPECT_FALSE(service.stop(20000, InterruptMode::Join));
        // Compared only after stop has joined the workers, when neither counter can change any
        // more. A smaller handled would mean a lost handler, a larger one a handler run twice.
        EXPECT_EQ(armed.load(), handled.load());
    }
}

TEST(ThreadingService, DestroyingARunningServiceStopsIt) {
    // Declared outside the block because the service's destructor still lets the aborted handler
    // report to it.
    Recorder recorder;
    {
        Threading service(2);
        service.start_new_timer(kNever, recorder.handler("pending"));
    }
    const auto calls = recorder.snapshot();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, kAborted);
}

TEST(ThreadingService, InterlockedThreadRunsItsFunction) {
    std::atomic<bool> ran{false};
    VexoSrv::InterlockedCreateThread thread([&] { ran = true; });
    thread.join();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(thread.thread().joinable());
    thread.join();  // no longer joinable: nothing to do
}

}  // namespace
