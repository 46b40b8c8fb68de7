#pragma once
// Ctrl-C (SIGINT) and SIGTERM as a request to stop: while a StopSignals
// lives, the first of them is only noted, so that the scenario runner can end
// the timeline and shut the plug-in down as at the scenario's end; a second
// one ends the process at once, as it would without this object.
//
// Thread safety: one StopSignals at a time, made and destroyed by the main
// thread; stop_signal() may be read from any thread. The handler touches
// nothing but a lock-free atomic and the signal's own disposition, which is
// all a handler may portably do.

namespace VexoHost {

class StopSignals {
public:
    // Installs the handler for both signals and forgets any earlier one.
    StopSignals();
    // Puts back the handlers found at construction and forgets the signal.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    using Handler = void (*)(int);
    Handler previous_interrupt;
    Handler previous_terminate;
};

// The number of the first stop signal received under a StopSignals, 0 while none.
int stop_signal();

// What a person reads for it: "SIGINT", "SIGTERM".
const char* stop_signal_name(int signal);

}  // namespace VexoHost
