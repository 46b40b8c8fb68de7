#pragma once
// The worker-thread service of the extension: one Boost.Asio I/O context run
// by a fixed group of worker threads, numbered steady-clock timers whose
// handlers run on those workers, and a handle to the context for posting jobs.
//
// Thread safety: every member of Threading may be called from any thread,
// including from the handlers themselves (a store loop re-arms its own timer).
// The one exception is stop(), which must not run on a worker of the same
// service: a worker cannot join itself.
//
// Failures: a stopped service refuses new timers (ids 0) and ignores timer
// operations; unknown ids are ignored. Exceptions thrown by handlers or posted
// jobs are not caught and end the process; only the thread library's
// interruption ends a worker quietly.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <cstdint>
#include <functional>
#include <memory>

namespace VexoSrv {

// What stop() does with workers it had to interrupt after their deadline.
enum class InterruptMode : int {
    Join = 0,   // wait for every interrupted worker to end
    Leave = 1,  // leave them running; they are detached when the service goes
};

// Keep-alive guard: counts one unit of outstanding work on an I/O context so
// that its run calls do not return while the loop is idle. Copies share one
// unit, released when the last copy goes.
class work {
public:
    explicit work(const std::shared_ptr<boost::asio::io_context>& io);

    bool owns_work() const;

private:
    struct work_impl {
        explicit work_impl(const std::shared_ptr<boost::asio::io_context>& io);

        // Keeps the context alive for as long as the guard refers to it.
        std::shared_ptr<boost::asio::io_context> context;
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> executor;
        bool owns = true;
    };
    std::shared_ptr<work_impl> impl;
};

class ThreadingImpl;

class Threading {
public:
    using TimerHandler = std::function<void(const boost::system::error_code&)>;

    // Starts worker_count threads on one new I/O context at once.
    explicit Threading(uint64_t worker_count);
    // Stops the service with 5000 ms and InterruptMode::Join unless already stopped.
    ~Threading();

    Threading(const Threading&) = delete;
    Threading& operator=(const Threading&) = delete;

    // One-shot timer: the handler runs once on a worker after delay_ms, or
    // earlier with operation_aborted when cancelled. The id is forgotten
    // before the handler runs. Returns 0 when the service is stopped.
    uint64_t start_new_timer(int64_t delay_ms, TimerHandler handler);

    // Registers an idle timer for start_timer; it stays registered after firing.
    // Returns 0 when the service is stopped.
    uint64_t register_new_timer();
    // Arms (or re-arms, aborting the earlier wait) a registered timer.
    void start_timer(uint64_t id, int64_t delay_ms, TimerHandler handler);
    // Aborts a pending wait; the timer stays registered.
    void cancel_timer(uint64_t id);
    // Aborts a pending wait and forgets the timer.
    void unregister_timer(uint64_t id);

    // Starts more workers on the same context.
    void add_threads(uint64_t count);

    // Refuses new timers, drops the keep-alive, aborts every timer and joins
    // each worker with its own deadline of timeout_ms. Workers that miss it
    // get the context stopped under them and are interrupted (and, with
    // InterruptMode::Join, joined without limit). Returns true when a worker
    // missed its deadline; a second call returns false at once.
    bool stop(uint64_t timeout_ms, InterruptMode mode, bool unused = false);
    // Blocks until stop() has finished. Callable once per service.
    void wait();
    bool stopped() const;

    // Jobs posted here run once on a worker.
    std::shared_ptr<boost::asio::io_context> io_context() const;

private:
    std::shared_ptr<ThreadingImpl> impl;
};

// The process-wide mutex held while a service starts its workers.
boost::mutex& load_library_mutex();

// One thread started while the load-library mutex is held.
class InterlockedCreateThread {
public:
    explicit InterlockedCreateThread(std::function<void()> function);

    boost::thread& thread();
    // Joins when joinable; joining from the thread itself is an error of the thread library.
    void join();
    void detach();

private:
    boost::unique_lock<boost::mutex> construction_lock;
    boost::thread worker;
};

namespace Algorithm {
// Interruptible sleep: stop() of the threading service ends it with
// boost::thread_interrupted on an interrupted worker.
void sleep_for(uint64_t milliseconds);
}  // namespace Algorithm

}  // namespace VexoSrv
