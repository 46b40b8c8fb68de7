/*
 * Runs an asio io_context on a pool of boost threads and keeps a registry of timers, keyed by id,
 * whose handlers run on those workers. Threading forwards to a shared ThreadingImpl, which pending
 * waits also hold, so it can outlive the front object. A timer is either one-shot, from
 * start_new_timer, or registered once and armed repeatedly through start_timer. Stopping is final:
 * it sets a flag that refuses new timers, drops the guard that keeps idle workers running, cancels
 * the timers and joins the workers.
 */
#include "helper/threading.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/chrono.hpp>
#include <boost/thread/future.hpp>

#include <atomic>
#include <chrono>
#include <limits>
#include <map>
#include <vector>

namespace VexoSrv {

namespace {

// Held while a ThreadingImpl constructor or an InterlockedCreateThread starts threads, and
// reachable from outside through load_library_mutex(). It is not recursive: constructing either on
// a thread that already holds it would deadlock.
boost::mutex load_library_mutex_;

using Timer = boost::asio::steady_timer;
using TimerClock = Timer::clock_type;
static_assert(std::is_same<TimerClock::duration, std::chrono::nanoseconds>::value,
              "expiry arithmetic below counts in nanoseconds");

// Saturating a * b for b > 0.
int64_t saturating_multiply(int64_t a, int64_t b) {
    const int64_t max = std::numeric_limits<int64_t>::max();
    const int64_t min = std::numeric_limits<int64_t>::min();
    // Dividing first avoids the very overflow being tested for. With b = 1000000, an a above
    // 9223372036854 gives the maximum.
    if (a > max / b) return max;
    if (a < min / b) return min;
    return a * b;
}

// now + delay, clamped to the clock's ends: a store loop configured with an
// absurd interval must wait "forever", not wrap around and fire at once.
TimerClock::time_point expiry_after(int64_t delay_ms) {
    const int64_t delay_ns = saturating_multiply(delay_ms, 1000000);
    const int64_t now_ns = TimerClock::now().time_since_epoch().count();
    const int64_t max = std::numeric_limits<int64_t>::max();
    const int64_t min = std::numeric_limits<int64_t>::min();
    // The sign test comes first because it keeps the subtraction itself in range.
    if (delay_ns > 0 && now_ns > max - delay_ns) return TimerClock::time_point::max();
    if (delay_ns < 0 && now_ns < min - delay_ns) return TimerClock::time_point::min();
    return TimerClock::time_point(std::chrono::nanoseconds(now_ns + delay_ns));
}

}  // namespace

boost::mutex& load_library_mutex() { return load_library_mutex_; }

// ---------------------------------------------------------------------------
// work

work::work_impl::work_impl(const std::shared_ptr<boost::asio::io_context>& io)
    : context(io), executor(boost::asio::make_work_guard(*io)) {}

work::work(const std::shared_ptr<boost::asio::io_context>& io)
    : impl(std::make_shared<work_impl>(io)) {}

bool work::owns_work() const { return impl->owns && impl->executor.owns_work(); }

// ---------------------------------------------------------------------------
// ThreadingImpl

class ThreadingImpl : public std::enable_shared_from_this<ThreadingImpl> {
public:
    explicit ThreadingImpl(uint64_t worker_count);

    uint64_t start_new_timer(int64_t delay_ms, Threading::TimerHandler handler);
    uint64_t register_new_timer();
    void start_timer(uint64_t id, int64_t delay_ms, Threading::TimerHandler handler);
    void cancel_timer(uint64_t id);
    void unregister_timer(uint64_t id);
    void add_threads(uint64_t count);
    bool stop(uint64_t timeout_ms, InterruptMode mode);
    void wait();
    bool stopped() const { return stopped_flag.load(); }
    std::shared_ptr<boost::asio::io_context> io_context() const { return io; }

private:
    static void callback_proxy(const std::shared_ptr<ThreadingImpl>& self,
                               const Threading::TimerHandler& handler, uint64_t id,
                               const boost::system::error_code& code);
    // Caller holds threads_mutex (or the construction lock).
    void start_worker();
    // Takes the handler over: a loop's handler carries the loop's whole state,
    // which a copy per wait would duplicate.
    void async_wait(Timer& timer, Threading::TimerHandler handler, uint64_t id);

    // Fulfilled at the end of the one stop() that does the work. A promise gives out its future
    // once, so wait() can be called once per service.
    boost::promise<void> stop_promise;
    boost::unique_lock<boost::mutex> construction_lock;

    // threads_mutex and timers_mutex are never held together.
    // Guards keep_alive, threads, the last phase of stop and taking the stop future.
    boost::mutex threads_mutex;
    // Guards timers and next_timer_id.
    boost::mutex timers_mutex;

    std::shared_ptr<boost::asio::io_context> io;
    // Non-null until the first stop() resets it, which is how later calls find that nothing is
    // left to do.
    std::shared_ptr<work> keep_alive;
    boost::thread_group workers;
    // Incremented before use, so real ids begin at 1. That leaves 0 to mean "not started" to
    // callers and "leave it registered" to callback_proxy.
    uint64_t next_timer_id = 0;
    std::atomic<bool> stopped_flag{false};
    std::map<uint64_t, std::shared_ptr<Timer>> timers;
    std::map<boost::thread::id, boost::thread*> threads;
};

ThreadingImpl::ThreadingImpl(uint64_t worker_count)
    : construction_lock(load_library_mutex_),
      io(std::make_shared<boost::asio::io_context>(static_cast<int>(worker_count))),
      keep_alive(std::make_shared<work>(io)) {
    // keep_alive already exists here; without its guard a worker would find no work and return
    // from run() at once.
    for (uint64_t i = 0; i < worker_count; ++i) start_worker();
    construction_lock.unlock();
}

void ThreadingImpl::start_worker() {
    // Each worker holds the context itself, so a detached worker never runs
    // on a context that the service has already destroyed.
    std::shared_ptr<boost::asio::io_context> context = io;
    boost::thread* worker = workers.create_thread([context] { context->run(); });
    threads[worker->get_id()] = worker;
}

void ThreadingImpl::async_wait(Timer& timer, Threading::TimerHandler handler, uint64_t id) {
    // The pending wait shares ownership of the service, so the registry and its mutex still exist
    // when the handler runs. This needs the object to be held by a shared_ptr, as Threading does.
    std::shared_ptr<ThreadingImpl> self = shared_from_this();
    timer.async_wait([self, handler = std::move(handler), id](const boost::system::error_code& code) {
        callback_proxy(self, handler, id, code);
    });
}

// Arms a one-shot timer and returns its id, or 0 once the service is stopping. With a very short
// or negative delay the handler may run on a worker before the caller has stored the id.
uint64_t ThreadingImpl::start_new_timer(int64_t delay_ms, Threading::TimerHandler handler) {
    if (stopped_flag) return 0;
    std::shared_ptr<Timer> timer;
    {
        boost::lock_guard<boost::mutex> lock(threads_mutex);
        timer = std::make_shared<Timer>(*io, expiry_after(delay_ms));
    }
    // Held through async_wait as well: a timer object does not allow concurrent use, so later
    // calls on registered timers are made under this mutex too.
    boost::lock_guard<boost::mutex> lock(timers_mutex);
    // stop() sets the flag before it sweeps the registry under this mutex; a
    // timer registered after the sweep would never be cancelled and would keep
    // the workers from ever returning.
    if (stopped_flag) return 0;
    const uint64_t id = ++next_timer_id;
    timers[id] = timer;
    async_wait(*timer, std::move(handler), id);
    return id;
}

// The timer stays idle until start_timer gives it an expiry, and registered until unregister_timer
// or stop().
uint64_t ThreadingImpl::register_new_timer() {
    if (stopped_flag) return 0;
    boost::lock_guard<boost::mutex> lock(timers_mutex);
    if (stopped_flag) return 0;
    const uint64_t id = ++next_timer_id;
    timers[id] = std::make_shared<Timer>(*io);
    return id;
}

void ThreadingImpl::start_timer(uint64_t id, int64_t delay_ms, Threading::TimerHandler handler) {
    if (stopped_flag) return;
    boost::lock_guard<boost::mutex> lock(timers_mutex);
    if (stopped_flag) return;
    auto found = timers.find(id);
    if (found == timers.end()) return;
    // expires_at cancels a pending wait: its handler runs with operation_aborted.
    found->second->expires_at(expiry_after(delay_ms));
    // Id 0: firing must not unregister a timer that its owner re-arms.
    async_wait(*found->second, std::move(handler), 0);
}

// A cancelled handler still runs, with operation_aborted; one already queued by its expiry runs
// with a success code. A registered timer can be started again afterwards, while a one-shot one
// leaves the registry through callback_proxy.
void ThreadingImpl::cancel_timer(uint64_t id) {
    if (stopped_flag) return;
    boost::lock_guard<boost::mutex> lock(timers_mutex);
    auto found = timers.find(id);
    if (found != timers.end()) found->second->cancel();
}

void ThreadingImpl::unregister_timer(uint64_t id) {
    if (stopped_flag) return;
    boost::lock_guard<boost::mutex> lock(timers_mutex);
    auto found = timers.find(id);
    if (found == timers.end()) return;
    found->second->cancel();
    timers.erase(found);
}

void ThreadingImpl::callback_proxy(const std::shared_ptr<ThreadingImpl>& self,
                                   const Threading::TimerHandler& handler, uint64_t id,
                                   const boost::system::error_code& code) {
    if (id != 0) {
        boost::lock_guard<boost::mutex> lock(self->timers_mutex);
        self->timers.erase(id);
    }
    // No service lock is held here, so the handler may arm timers itself.
    handler(code);
}

void ThreadingImpl::add_threads(uint64_t count) {
    boost::lock_guard<boost::mutex> lock(threads_mutex);
    for (uint64_t i = 0; i < count; ++i) start_worker();
}

// Returns true when some worker missed its deadline. Only the first call does the work: a later or
// concurrent one returns false at once, perhaps before the first has finished.
bool ThreadingImpl::stop(uint64_t timeout_ms, InterruptMode mode) {
    // Set before any lock so that no handler running from now on can arm a timer.
    stopped_flag = true;

    std::map<boost::thread::id, boost::thread*> to_join;
    {
        boost::lock_guard<boost::mutex> lock(threads_mutex);
        if (!keep_alive || !keep_alive->owns_work()) return false;
        keep_alive.reset();
        // The timed joins use this copy without the mutex, so a handler calling add_threads()
        // meanwhile can finish instead of blocking until its worker's deadline has passed.
        to_join = threads;
    }
    {
        boost::lock_guard<boost::mutex> lock(timers_mutex);
        // Without the cancel, a pending wait would keep run() from returning until its expiry.
        for (auto& entry : timers) entry.second->cancel();
        timers.clear();
    }

    bool late = false;
    for (auto& entry : to_join) {
        // Taken anew for each worker, so the waits add up: 4 stuck workers at 5000 ms take about
        // 20 seconds.
        const auto deadline =
            boost::chrono::steady_clock::now() + boost::chrono::milliseconds(timeout_ms);
        if (!entry.second->try_join_until(deadline)) late = true;
    }

    boost::lock_guard<boost::mutex> lock(threads_mutex);
    if (late) {
        // Makes run() return after the handler in progress, leaving queued ones uncalled. The
        // interruption below acts only at boost interruption points, so with Join a handler that
        // neither reaches one nor returns holds stop() for ever.
        io->stop();
        workers.interrupt_all();
        if (mode == InterruptMode::Join) workers.join_all();
    }
    stop_promise.set_value();
    return late;
}

void ThreadingImpl::wait() {
    // The lock covers only the taking of the future. Held during the wait, it would keep stop()
    // from its last phase, which fulfils the promise, and both would block.
    auto done = [this] {
        boost::lock_guard<boost::mutex> lock(threads_mutex);
        return stop_promise.get_future();
    }();
    done.wait();
}

// ---------------------------------------------------------------------------
// Threading

Threading::Threading(uint64_t worker_count)
    : impl(std::make_shared<ThreadingImpl>(worker_count)) {}

Threading::~Threading() {
    if (!impl->stopped()) impl->stop(5000, InterruptMode::Join);
}

uint64_t Threading::start_new_timer(int64_t delay_ms, TimerHandler handler) {
    return impl->start_new_timer(delay_ms, std::move(handler));
}

uint64_t Threading::register_new_timer() { return impl->register_new_timer(); }

void Threading::start_timer(uint64_t id, int64_t delay_ms, TimerHandler handler) {
    impl->start_timer(id, delay_ms, std::move(handler));
}

void Threading::cancel_timer(uint64_t id) { impl->cancel_timer(id); }

void Threading::unregister_timer(uint64_t id) { impl->unregister_timer(id); }

void Threading::add_threads(uint64_t count) { impl->add_threads(count); }

bool Threading::stop(uint64_t timeout_ms, InterruptMode mode, bool) {
    return impl->stop(timeout_ms, mode);
}

void Threading::wait() { impl->wait(); }

bool Threading::stopped() const { return impl->stopped(); }

std::shared_ptr<boost::asio::io_context> Threading::io_context() const { return impl->io_context(); }

// ---------------------------------------------------------------------------
// InterlockedCreateThread

InterlockedCreateThread::InterlockedCreateThread(std::function<void()> function)
    : construction_lock(load_library_mutex_), worker(std::move(function)) {
    // Released once the thread exists: the lock is a member and would otherwise hold
    // load_library_mutex_ for as long as the object lives.
    construction_lock.unlock();
}

boost::thread& InterlockedCreateThread::thread() { return worker; }

void InterlockedCreateThread::join() {
    if (worker.joinable()) worker.join();
}

void InterlockedCreateThread::detach() { worker.detach(); }

namespace Algorithm {
void sleep_for(uint64_t milliseconds) {
    // This is an interruption point: interrupt_all() in stop() ends the sleep early by making it
    // throw boost::thread_interrupted.
    boost::this_thread::sleep_for(boost::chrono::milliseconds(milliseconds));
}
}  // namespace Algorithm

}  // namespace VexoSrv
