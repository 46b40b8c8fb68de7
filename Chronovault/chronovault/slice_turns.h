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
// The turns bound each tick's wait, not the share the slices take: where
// the loops are at the machine's capacity (2000 symbols read every 100 ms
// on two cores), a slice between two ticks delays the next, and the loops
// skip readings. Rows a deletion set aside are unreachable and can wait,
// the readings cannot: their slices take only the time the loops leave.
// Once a loop's tick began more than an interval past its due time, they
// wait until the loops have kept up for keep_up_ms again; meanwhile each
// slice rests rest_factor times as long as it took before the next, so
// that they take a twentieth of the time and never stop for good (a slice
// of 2000 records that took 50 ms at 2000 symbols rests about a second; a
// test's slice of ten records, a millisecond or two). The trims keep the
// turns alone: a host waits for them.
//
// Times are steady-clock milliseconds given by the caller, so that tests
// drive the pacing without waiting.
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
    // While the loops fall behind: a slice's rest against the time it
    // took; and how long the loops keep up before the slices go at their
    // own pace again.
    static constexpr int64_t rest_factor_default = 19;
    static constexpr int64_t keep_up_ms = 1000;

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
    // A slice ended (whatever it took: `took_ms`): the ticks under way now
    // are over before the next one begins.
    void slice_ended(int64_t now_ms, int64_t took_ms) EXCLUDES(mutex);
    // A loop's tick began more than an interval past its due time.
    void loop_fell_behind(int64_t now_ms) EXCLUDES(mutex);
    // For a slice of rows nobody reads: 0 when it may begin now, else how
    // long to wait before asking again (the turn, or the rest while the
    // loops fall behind).
    int64_t wait_before_spare_slice(int64_t now_ms) EXCLUDES(mutex);
    // Tests lengthen the rest, then shorten it, to see the slices wait and
    // go on while the loops stay behind: the longer of `floor_ms` and
    // `factor` times the slice's own time.
    void set_rest(int64_t factor, int64_t floor_ms) EXCLUDES(mutex);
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
    bool turn_taken() REQUIRES(mutex);
    // "Never" for both times: far enough back that no pace or keep-up
    // period reaches now.
    static constexpr int64_t never_ms = INT64_MIN / 4;
    int64_t last_slice_end_ms GUARDED_BY(mutex) = never_ms;
    int64_t last_slice_took_ms GUARDED_BY(mutex) = 0;
    int64_t last_behind_ms GUARDED_BY(mutex) = never_ms;
    int64_t rest_factor GUARDED_BY(mutex) = rest_factor_default;
    int64_t rest_floor_ms GUARDED_BY(mutex) = 0;
};

} // namespace VexoChronovault
