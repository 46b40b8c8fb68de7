#pragma once
// Whose turn it is between the slices of a deletion or a trim and the store
// loops' ticks. Every tick of every loop and every slice wait for the same
// write mutex, which is not fair: a worker that takes slice after slice,
// each as long as some hundred units of the loops, keeps a tick of many
// symbols waiting for one slice per unit it writes (at 2000 symbols read
// every 100 ms, a deletion of every entry kept each loop's ticks apart by a
// second). So a slice begins only once every tick that was under way when
// the last slice ended is over: a tick waits for the one slice it met at
// most, and the slices still come once per round of the loops, however
// many loops overlap.
//
// Thread safety: internally synchronised; its mutex is taken alone, for one
// access at a time, never across a slice or a tick.

#include <cstdint>
#include <set>

#include "chronovault/checked_mutex.h"

namespace VexoChronovault {

class SliceTurns {
public:
    // How soon a slice that waits for its turn looks again.
    static constexpr int64_t poll_ms = 2;

    // One tick of a loop, from its read to its last write; scoped.
    class Tick {
    public:
        explicit Tick(SliceTurns& turns);
        ~Tick();
        Tick(const Tick&) = delete;
        Tick& operator=(const Tick&) = delete;

    private:
        SliceTurns& turns;
        uint64_t number;
    };

    // Whether a slice may begin now: no tick under way began before the
    // last slice ended.
    bool slice_may_begin() EXCLUDES(mutex);
    // A slice ended (whatever it took): the ticks under way now are over
    // before the next one begins.
    void slice_ended() EXCLUDES(mutex);
    // For a slice on a thread that must not wait for the loops for good (a
    // host's notification, which a host may let no read pass until it
    // returns): waits for its turn up to `bound_ms`, then takes it.
    void wait_for_turn(int64_t bound_ms);

private:
    Mutex mutex;
    // Ticks numbered as they began; those under way.
    uint64_t ticks_begun GUARDED_BY(mutex) = 0;
    std::multiset<uint64_t> ticks_under_way GUARDED_BY(mutex);
    // ticks_begun when the last slice ended.
    uint64_t began_before_last_slice GUARDED_BY(mutex) = 0;
};

} // namespace VexoChronovault
