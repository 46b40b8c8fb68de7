// The turns between the loops' ticks and the slices, driven with times of
// the test's own: a slice of set-aside rows waits for the ticks under way
// since the last slice, and while the loops fall behind it waits for them
// to keep up, each slice meanwhile resting a multiple of its own time.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "chronovault/slice_turns.h"

using VexoChronovault::SliceTurns;

namespace {

constexpr int64_t keep_up = SliceTurns::keep_up_ms;
constexpr int64_t factor = SliceTurns::rest_factor_default;

struct Step {
    enum Kind { SliceEnded, FellBehind, TickBegins, TickEnds } kind;
    int64_t at_ms;
    int64_t took_ms = 0;  // of a slice
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    int64_t asked_at_ms;
    int64_t wait_ms;
};

TEST(SliceTurns, SetAsideRowsTakeWhatTheLoopsLeave)
{
    const Case cases[] = {
        {"first slice, loops keeping up", {}, 5000, 0},
        {"loops keeping up, right after a slice", {{Step::SliceEnded, 5000, 50}}, 5000, 0},
        {"a tick under way when the slice ended", {{Step::TickBegins, 4990}, {Step::SliceEnded, 5000, 50}}, 5002,
         SliceTurns::poll_ms},
        {"that tick over", {{Step::TickBegins, 4990}, {Step::SliceEnded, 5000, 50}, {Step::TickEnds, 5010}}, 5010, 0},
        {"a tick begun since the slice ended goes on beside the next",
         {{Step::SliceEnded, 5000, 50}, {Step::TickBegins, 5001}}, 5002, 0},
        {"behind, no slice yet: one goes at once", {{Step::FellBehind, 5000}}, 5000, 0},
        {"behind, a slice just ended: it rests its time 19 times",
         {{Step::FellBehind, 5000}, {Step::SliceEnded, 5000, 50}}, 5000, factor * 50},
        {"behind: the rest counts from the slice's end",
         {{Step::SliceEnded, 5000, 40}, {Step::FellBehind, 5100}}, 5300, factor * 40 - 300},
        {"a slice that took no time rests none",
         {{Step::FellBehind, 5000}, {Step::SliceEnded, 5000, 0}}, 5000, 0},
        {"behind again and again: the next slice still comes",
         {{Step::SliceEnded, 5000, 50}, {Step::FellBehind, 5500}, {Step::FellBehind, 5900}}, 6000, 0},
        {"kept up since the last fall behind: free again before the rest is over",
         {{Step::FellBehind, 5000}, {Step::SliceEnded, 5500, 100}}, 5000 + keep_up, 0},
        {"kept up a while, not long enough",
         {{Step::FellBehind, 5000}, {Step::SliceEnded, 5700, 100}}, 5900, keep_up - 900},
        {"the rest over, but a tick under way since before the slice ended",
         {{Step::TickBegins, 4990}, {Step::FellBehind, 5000}, {Step::SliceEnded, 5000, 50}}, 6000,
         SliceTurns::poll_ms},
    };
    for (const Case& c : cases) {
        SliceTurns turns;
        std::vector<std::unique_ptr<SliceTurns::Tick>> ticks;
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::SliceEnded: turns.slice_ended(step.at_ms, step.took_ms); break;
            case Step::FellBehind: turns.loop_fell_behind(step.at_ms); break;
            case Step::TickBegins: ticks.push_back(std::make_unique<SliceTurns::Tick>(turns)); break;
            case Step::TickEnds: ticks.pop_back(); break;
            }
        }
        EXPECT_EQ(turns.wait_before_spare_slice(c.asked_at_ms), c.wait_ms) << c.name;
    }
}

// A trim runs on a host's thread: the turns alone hold it, however far
// behind the loops are.
TEST(SliceTurns, TrimsKeepTheTurnsAlone)
{
    SliceTurns turns;
    {
        const SliceTurns::Tick tick(turns);
        turns.slice_ended(5000, 50);
        turns.loop_fell_behind(5000);
        EXPECT_FALSE(turns.slice_may_begin());
    }
    EXPECT_TRUE(turns.slice_may_begin());
    turns.slice_ended(5001, 50);
    EXPECT_TRUE(turns.slice_may_begin());
}

} // namespace
