/*
 * Checks the timer handler one tick at a time through a LoadedForm. It looks at how far l moves
 * and what n, m and mm become from each start state, with spe set and clear. It also checks that
 * shown entries wrap between 1 and 24, that every tick sets exactly one picture, and that
 * impossible states throw before any picture is set.
 */
#include "recordingruntime.h"

#include <gtest/gtest.h>

#include <tuple>

namespace
{

struct TickRow {
    const char *name;
    std::int16_t n, m, mm; // at the start
    int move;              // steps l moves by
    std::int16_t nAfter, mAfter, mmAfter;
};

// One tick, from every motion state and pending command that can occur. m = mm = 0 is the
// start-up spin or standing.
const TickRow tickRows[] = {
    {"StartUpSpin", 1, 0, 0, +1, 1, 0, 0},
    {"ForwardSpin", 1, 0, 1, +1, 1, 0, 1},
    {"BackwardSpin", 1, 1, 0, -1, 1, 1, 0},
    {"Standing", 0, 0, 0, 0, 0, 0, 0},
    {"SpinBackwardFromStill", -1, 0, 0, -2, 1, 1, 0},
    {"SpinBackwardInForwardSpin", -1, 0, 1, -2, 1, 1, 0},
    {"SpinBackwardInBackwardSpin", -1, 1, 0, -2, 1, 1, 0},
    {"SpinForwardFromStill", 3, 0, 0, +2, 1, 0, 1},
    {"SpinForwardInForwardSpin", 3, 0, 1, +2, 1, 0, 1},
    {"SpinForwardInBackwardSpin", 3, 1, 0, +2, 1, 0, 1},
    // Stop or step: steps when not spinning by command, and stops a spin on the frame it shows.
    {"StepBackFromStill", -2, 0, 0, -1, 0, 0, 0},
    {"StopBackInForwardSpin", -2, 0, 1, 0, 0, 0, 0},
    {"StopBackInBackwardSpin", -2, 1, 0, 0, 0, 0, 0},
    {"StepForwardFromStill", 2, 0, 0, +1, 0, 0, 0},
    {"StopForwardInForwardSpin", 2, 0, 1, 0, 0, 0, 0},
    {"StopForwardInBackwardSpin", 2, 1, 0, 0, 0, 0, 0},
};

// Each of the 16 rows runs with l at 0, 11 and 23 and with spe clear and set, 96 cases in all,
// covering wraps at both ends.
class OneTick : public ::testing::TestWithParam<std::tuple<TickRow, std::int16_t, bool>>
{
};

TEST_P(OneTick, MovesTheLoopAndShowsItsEntry)
{
    const auto [row, l, resting] = GetParam();
    LoadedForm f;
    f.form.l = l;
    f.form.n = row.n;
    f.form.m = row.m;
    f.form.mm = row.mm;
    f.form.spe = resting ? 1 : 0;

    const int shown = f.tick();

    // The double modulo keeps the expected l in 0..23 for negative moves: l 0 with move -2 gives
    // (-2 % 24 + 24) % 24 = 22.
    const int moved = ((l + row.move) % 24 + 24) % 24;
    // When resting, l ends at 6 and picture 0 is shown whatever the row, but n, m and mm still
    // change as in the showing case.
    EXPECT_EQ(f.form.l, resting ? 6 : moved);
    EXPECT_EQ(shown, resting ? 0 : 1 + moved);
    EXPECT_EQ(f.form.n, row.nAfter);
    EXPECT_EQ(f.form.m, row.mAfter);
    EXPECT_EQ(f.form.mm, row.mmAfter);
    EXPECT_EQ(f.form.spe, resting ? 1 : 0);
    EXPECT_EQ(f.rt.calls.size(), 1u) << "one picture set, nothing else";
}

INSTANTIATE_TEST_SUITE_P(EveryMotionState, OneTick,
                         ::testing::Combine(::testing::ValuesIn(tickRows),
                                            ::testing::Values<std::int16_t>(0, 11, 23),
                                            ::testing::Bool()),
                         [](const auto &p) {
                             return std::string(std::get<0>(p.param).name) + "AtStep" +
                                    std::to_string(std::get<1>(p.param)) +
                                    (std::get<2>(p.param) ? "Resting" : "Showing");
                         });

// From l 6 the spin shows 1 + l after each step: 8 first, up to 24, then l wraps from 23 to 0 and
// shows 1.
TEST(Tick, StartUpSpinShowsEntriesFromEightAndWrapsAround)
{
    LoadedForm f;
    std::vector<int> shown;
    for (int i = 0; i < 20; ++i)
        shown.push_back(f.tick());
    const std::vector<int> expected = {8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                       18, 19, 20, 21, 22, 23, 24, 1,  2,  3};
    EXPECT_EQ(shown, expected);
}

TEST(Tick, BackwardSpinWrapsFromEntryOneToTwentyFour)
{
    LoadedForm f;
    // l 1 moves back two to 23, showing 24; after that the form spins back one per tick, to 22,
    // showing 23; from l 0 it wraps to 23 again.
    f.form.l = 1;
    f.form.n = -1;
    EXPECT_EQ(f.tick(), 24); // two steps back on the command tick
    EXPECT_EQ(f.tick(), 23);
    f.form.l = 0;
    EXPECT_EQ(f.tick(), 24);
}

// Standing shows 1 + l = 7 on each tick; with spe set it shows 0; either way there is one picture
// call per tick.
TEST(Tick, SetsThePictureOnEveryTickAlsoWhenStandingOrResting)
{
    LoadedForm f;
    f.form.n = 0;
    f.tick();
    f.tick();
    f.form.spe = 1;
    f.tick();
    f.tick();
    EXPECT_EQ(f.rt.calls,
              (std::vector<std::string>{"picture 7", "picture 7", "picture 0", "picture 0"}));
}

TEST(Tick, RestingConsumesAPendingCommandAndResumesFromStepSix)
{
    LoadedForm f;
    f.form.n = 0;
    f.form.spe = 1;
    // The resting tick consumes this -2: n becomes 0 and l 6, so the next showing tick stands and
    // shows 7.
    f.form.n = -2; // a stop-or-step command left by the mouse
    EXPECT_EQ(f.tick(), 0);
    EXPECT_EQ(f.form.n, 0);
    EXPECT_EQ(f.form.l, 6);
    f.form.spe = 0;
    EXPECT_EQ(f.tick(), 7);
}

TEST(Tick, TwoCommandsBetweenTicksApplyOnlyTheLast)
{
    LoadedForm f;
    f.form.l = 10;
    // 3 is overwritten by -2 before the tick; with m = mm = 0 that steps back one, l 10 to 9,
    // shown as 10.
    f.form.n = 3;
    f.form.n = -2;
    EXPECT_EQ(f.tick(), 10); // one step back from the start-up spin
}

struct ForcedState {
    const char *name;
    std::int16_t l, n, hl, v2;
};

class ImpossibleState : public ::testing::TestWithParam<ForcedState>
{
};

// States no event sequence reaches: the tick fails before it touches the frame table.
TEST_P(ImpossibleState, IsARunTimeErrorAndShowsNothing)
{
    const ForcedState s = GetParam();
    LoadedForm f;
    f.form.l = s.l;
    f.form.n = s.n;
    f.form.hl = s.hl;
    f.form.v2 = s.v2;
    // The handler is called directly and must throw before recording any picture call.
    EXPECT_THROW(f.form.Timer1_Timer(), RuntimeError);
    EXPECT_TRUE(f.rt.calls.empty());
}

// StepPastTheTable forces l 24, one past the 0..23 the random test keeps; Overflow has l 32767
// with a forward step pending, and one more step no longer fits in 16 bits.
INSTANTIATE_TEST_SUITE_P(Tick, ImpossibleState,
                         ::testing::Values(ForcedState{"StepPastTheTable", 24, 0, 0, 24},
                                           ForcedState{"NegativeStep", -2, 0, 0, 24},
                                           ForcedState{"SecondBank", 6, 0, 1, 24},
                                           ForcedState{"Overflow", 32767, 1, 0, 24},
                                           ForcedState{"CommandBeforeTheLoopLength", 6, 3, 0, 0}),
                         ByName{});

} // namespace
