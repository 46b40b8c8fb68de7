#include "stop_signals.h"

#include <atomic>
#include <csignal>

namespace VexoHost {
namespace {

// A handler may only touch lock-free atomics.
static_assert(ATOMIC_INT_LOCK_FREE == 2, "the stop flag must be lock-free");
std::atomic<int> received{0};

extern "C" void on_stop_signal(int signal) {
    // The default disposition back in place makes the next one of this kind
    // end the process at once (on Windows it is already back: a handler runs once).
    std::signal(signal, SIG_DFL);
    int none = 0;
    if (received.compare_exchange_strong(none, signal)) return;
    // The other kind after the first: end at once as well. On POSIX systems
    // the signal stays blocked until the handler returns, then it ends the process.
    std::raise(signal);
}

}  // namespace

StopSignals::StopSignals() {
    received = 0;
    previous_interrupt = std::signal(SIGINT, on_stop_signal);
    previous_terminate = std::signal(SIGTERM, on_stop_signal);
}

StopSignals::~StopSignals() {
    received = 0;
    std::signal(SIGINT, previous_interrupt == SIG_ERR ? SIG_DFL : previous_interrupt);
    std::signal(SIGTERM, previous_terminate == SIG_ERR ? SIG_DFL : previous_terminate);
}

int stop_signal() { return received.load(); }

const char* stop_signal_name(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "a signal";
    }
}

}  // namespace VexoHost
