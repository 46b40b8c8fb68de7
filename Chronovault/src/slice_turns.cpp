/*
 * Alternates loop ticks with slices: a slice's end marks the ticks begun so far, and the next
 * slice waits until those are over, while later ticks do not hold it back. Spare slices also rest
 * while loops run late.
 */
#include "chronovault/slice_turns.h"

#include <algorithm>
#include <chrono>

#include "helper/threading.h"

namespace VexoChronovault {

SliceTurns::Tick::Tick(SliceTurns& turns) : turns(turns)
{
    MutexLock lock(turns.mutex);
    number = turns.ticks_begun++;
    turns.ticks_under_way.insert(number);
}

SliceTurns::Tick::~Tick()
{
    MutexLock lock(turns.mutex);
    turns.ticks_under_way.erase(turns.ticks_under_way.find(number));
}

// Expects the mutex held. If ticks 0 to 4 had begun when a slice ended, the mark is 5: tick 3
// still running blocks, tick 5 does not.
bool SliceTurns::turn_taken()
{
    return ticks_under_way.empty() || *ticks_under_way.begin() >= began_before_last_slice;
}

bool SliceTurns::slice_may_begin()
{
    MutexLock lock(mutex);
    return turn_taken();
}

void SliceTurns::slice_ended(int64_t now_ms, int64_t took_ms)
{
    MutexLock lock(mutex);
    began_before_last_slice = ticks_begun;
    last_slice_end_ms = now_ms;
    last_slice_took_ms = std::max<int64_t>(took_ms, 0);
}

void SliceTurns::loop_fell_behind(int64_t now_ms)
{
    MutexLock lock(mutex);
    last_behind_ms = std::max(last_behind_ms, now_ms);
}

int64_t SliceTurns::wait_before_spare_slice(int64_t now_ms)
{
    MutexLock lock(mutex);
    if (!turn_taken()) {
        return poll_ms;
    }
    const int64_t until_kept_up = last_behind_ms + keep_up_ms - now_ms;
    // With factor 3 and floor 100, a 50 ms slice is followed by 150 ms of rest.
    const int64_t rest = std::max(rest_floor_ms, rest_factor * last_slice_took_ms);
    const int64_t until_paced = last_slice_end_ms + rest - now_ms;
    // The shorter wait wins: once no loop has been late for keep_up_ms, the rest is waived.
    return std::max<int64_t>(0, std::min(until_kept_up, until_paced));
}

void SliceTurns::set_rest(int64_t factor, int64_t floor_ms)
{
    MutexLock lock(mutex);
    rest_factor = factor;
    rest_floor_ms = floor_ms;
}

// Returns at the bound even without a turn, and does not tell the caller which.
void SliceTurns::wait_for_turn(int64_t bound_ms)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    while (!slice_may_begin() && std::chrono::steady_clock::now() < give_up) {
        VexoSrv::Algorithm::sleep_for(static_cast<uint64_t>(poll_ms));
    }
}

} // namespace VexoChronovault
