#include "chronovault/slice_turns.h"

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

bool SliceTurns::slice_may_begin()
{
    MutexLock lock(mutex);
    return ticks_under_way.empty() || *ticks_under_way.begin() >= began_before_last_slice;
}

void SliceTurns::slice_ended()
{
    MutexLock lock(mutex);
    began_before_last_slice = ticks_begun;
}

void SliceTurns::wait_for_turn(int64_t bound_ms)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    while (!slice_may_begin() && std::chrono::steady_clock::now() < give_up) {
        VexoSrv::Algorithm::sleep_for(static_cast<uint64_t>(poll_ms));
    }
}

} // namespace VexoChronovault
