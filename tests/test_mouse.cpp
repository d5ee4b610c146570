/*
 * Checks the form's mouse handlers through a LoadedForm, looking at the form's fields and at
 * rt.calls after clicks, pointer motions, double clicks and played scripts. Clicks toggle stepping
 * mode, and a second click must put n, m and mm back as they stood before the first. In speed mode
 * each motion records one interval call, set by X times Y. In stepping mode a motion records
 * nothing; it leaves n at 2 or -2 by comparing X + Y with XYold, and the next tick consumes that.
 * Faulty positions must throw RuntimeError, with no call recorded and n unchanged.
 */
#include "scenario.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace
{

// Right after loading, the click must record no call, so entering stepping mode leaves the tick
// interval untouched.
TEST(Click, FirstClickSavesTheStartUpSpinAndEntersSteppingMode)
{
    LoadedForm f;
    f.form.Picture1_Click();
    EXPECT_EQ(f.form.nm, 1);
    EXPECT_EQ(f.form.n1, 1);
    EXPECT_EQ(f.form.mm1, 0);
    EXPECT_EQ(f.form.m1, 0);
    EXPECT_TRUE(f.rt.calls.empty());
}

// The parameter is a script played before the first click, so each case enters stepping mode from
// a different motion state.
class TwoClicks : public ::testing::TestWithParam<std::u16string_view>
{
};

// Whatever keys, motions and ticks do in stepping mode, leaving it puts the motion back.
TEST_P(TwoClicks, PutBackTheMotionStateOfTheFirst)
{
    LoadedForm f;
    play(f, GetParam());
    // Copied before the click; only n, m and mm are compared at the end, because the stepping-mode
    // events in between may change other fields.
    const DunEKo_Tazel before = f.form;
    f.form.Picture1_Click();
    // Motions and ticks between the two clicks may alter the motion fields in stepping mode; the
    // second click has to undo all of that.
    f.move(1.0f, 1.0f);
    play(f, u"|-|");
    f.move(0.5f, 0.5f);
    play(f, u"|.");
    f.form.Picture1_Click();
    EXPECT_EQ(f.form.nm, 0);
    EXPECT_EQ(f.form.n, before.n);
    EXPECT_EQ(f.form.m, before.m);
    EXPECT_EQ(f.form.mm, before.mm);
}

INSTANTIATE_TEST_SUITE_P(Click, TwoClicks,
                         ::testing::Values(u"", u",|", u"-|", u".|", u",", u"/", u".| "),
                         ByScript{});

TEST(Click, ChangesNothingElse)
{
    LoadedForm f;
    play(f, u"|| ");
    f.move(3.0f, 2.0f);
    // Cleared after the setup so only calls made by the two clicks are checked.
    f.rt.calls.clear();
    const DunEKo_Tazel before = f.form;
    f.form.Picture1_Click();
    f.form.Picture1_Click();
    EXPECT_EQ(f.form.l, before.l);
    EXPECT_EQ(f.form.spe, before.spe);
    EXPECT_EQ(f.form.XYold, before.XYold);
    EXPECT_TRUE(f.rt.calls.empty());
}

TEST(Click, LeavingSteppingModeResumesAStoppedSpinFromTheShownFrame)
{
    LoadedForm f;
    EXPECT_EQ(play(f, u",|"), std::vector<int>{9});
    f.form.Picture1_Click();
    f.move(2.0f, 2.0f);
    EXPECT_EQ(f.tick(), 9) << "the first motion stops the spin";
    f.move(3.0f, 3.0f);
    // X + Y rose from 4 to 6, so this tick steps forward one entry, from 9 to 10.
    EXPECT_EQ(f.tick(), 10);
    f.form.Picture1_Click();
    // Leaving stepping mode resumes the spin from the entry last shown in it, 10, showing 11 and
    // 12, not from the 9 shown before entering.
    EXPECT_EQ(play(f, u"||"), (std::vector<int>{11, 12}));
}

// The number in each row's name is X times Y.
struct IntervalRow {
    const char *name;
    float X, Y;
    std::int32_t interval;
};

class SpeedMode : public ::testing::TestWithParam<IntervalRow>
{
};

TEST_P(SpeedMode, MotionSetsTheTickInterval)
{
    const IntervalRow row = GetParam();
    LoadedForm f;
    f.move(row.X, row.Y);
    EXPECT_EQ(f.rt.calls, std::vector<std::string>{"interval " + std::to_string(row.interval)});
    EXPECT_EQ(f.form.XYold, row.X + row.Y);
    EXPECT_EQ(f.form.n, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Motion, SpeedMode,
    ::testing::Values(IntervalRow{"TopLeftInsideTheBorder", 0.0f, 0.0f, 1},
                      IntervalRow{"BottomRightOfTheArea", 14.955f, 14.925f, 1},
                      IntervalRow{"LastShownPixel", 9.3155f, 9.3452f, 1},
                      IntervalRow{"Product250", 20.0f, 12.5f, 2},  // 250: v = 1.5, to the even 2
                      IntervalRow{"Product750", 25.0f, 30.0f, 2},  // 750: v = 2.5, to the even 2
                      IntervalRow{"Product1250", 25.0f, 50.0f, 4}, // 1250: v = 3.5, to the even 4
                      IntervalRow{"Product1750", 35.0f, 50.0f, 4}, // 1750: v = 4.5, to the even 4
                      IntervalRow{"Product900", 30.0f, 30.0f, 3},  // 900
                      IntervalRow{"ProductMinus250", -20.0f, 12.5f, 0}, // -250: v = 0.5, no ticks
                      IntervalRow{"ProductMinus750", -25.0f, 30.0f, 0}, // -750: v = -0.5, no ticks
                      IntervalRow{"ProductBelowMinus750", -30.0f, 30.0f,
                                  0}, // below -750 also stops the ticks
                      IntervalRow{"FarOutside", -1000.0f, 1000.0f, 0}),
    ByName{});

// Each motion records its interval call even when the value is unchanged, here 1 twice.
TEST(SpeedMode, EveryMotionSetsTheIntervalAgain)
{
    LoadedForm f;
    f.move(1.0f, 1.0f);
    f.move(2.0f, 1.0f);
    EXPECT_EQ(f.rt.calls, (std::vector<std::string>{"interval 1", "interval 1"}));
}

struct StepRow {
    const char *name;
    float XYold; // left by the motion before
    float X, Y;
    std::int16_t n;
};

class SteppingMode : public ::testing::TestWithParam<StepRow>
{
};

// XYold is forced before the motion so each row fixes the previous sum; the expected n is 2 when X
// + Y is at least XYold and -2 when it is lower.
TEST_P(SteppingMode, MotionLeavesAStopOrStepCommand)
{
    const StepRow row = GetParam();
    LoadedForm f;
    f.form.Picture1_Click();
    f.form.XYold = row.XYold;
    f.move(row.X, row.Y);
    EXPECT_EQ(f.form.n, row.n);
    EXPECT_EQ(f.form.XYold, row.X + row.Y);
    EXPECT_TRUE(f.rt.calls.empty()) << "stepping mode keeps the interval";
}

// FirstMotionAboveTheArea: 3 + (-4) = -1 is below 0, so -2; Equal: 2.5 + 2.5 = 5 equals XYold 5
// and counts as rising, so 2.
INSTANTIATE_TEST_SUITE_P(Motion, SteppingMode,
                         ::testing::Values(StepRow{"FirstMotionFromZero", 0.0f, 0.0f, 0.0f, 2},
                                           StepRow{"FirstMotionAboveTheArea", 0.0f, 3.0f, -4.0f,
                                                   -2},
                                           StepRow{"Falling", 5.0f, 2.0f, 2.0f, -2},
                                           StepRow{"Rising", 5.0f, 3.0f, 3.0f, 2},
                                           StepRow{"Equal", 5.0f, 2.5f, 2.5f, 2}),
                         ByName{});

TEST(SteppingMode, OnlyTheLastMotionBeforeATickCounts)
{
    LoadedForm f;
    play(f, u".|"); // standing on entry 8
    f.form.Picture1_Click();
    // Sums 2, 4 then 3: only the last motion, a fall from 4 to 3, decides the tick, so it steps
    // back from 8 to 7.
    f.move(1.0f, 1.0f);
    f.move(2.0f, 2.0f);
    f.move(1.5f, 1.5f);
    EXPECT_EQ(f.tick(), 7);
    EXPECT_EQ(f.tick(), 7) << "no motion since the last tick leaves the frame alone";
    // 4 after 3 is a rise, so the next tick steps forward again.
    f.move(2.0f, 2.0f);
    EXPECT_EQ(f.tick(), 8);
}

// The script leaves the form resting; the tick shows 0, drops the pending step and keeps l at 6,
// as the tick tests require of every resting tick.
TEST(SteppingMode, RestingConsumesTheCommandAndKeepsTheRestView)
{
    LoadedForm f;
    play(f, u".| |");
    f.form.Picture1_Click();
    f.move(1.0f, 1.0f);
    EXPECT_EQ(f.tick(), 0);
    EXPECT_EQ(f.form.n, 0);
    EXPECT_EQ(f.form.l, 6);
}

struct FaultRow {
    const char *name;
    // When true, the fault is hit after a click, in stepping mode.
    bool stepping;
    float X, Y;
};

class MotionFault : public ::testing::TestWithParam<FaultRow>
{
};

// Positions no pointer can report: a fault, never a wrong interval or a silent pass.
TEST_P(MotionFault, IsARunTimeError)
{
    const FaultRow row = GetParam();
    LoadedForm f;
    if (row.stepping)
        f.form.Picture1_Click();
    const DunEKo_Tazel before = f.form;
    EXPECT_THROW(f.move(row.X, row.Y), RuntimeError);
    EXPECT_TRUE(f.rt.calls.empty());
    EXPECT_EQ(f.form.n, before.n);
}

// IntervalBeyond32Bits: 1e7 times 1e7 is 1e14, beyond a 32-bit interval;
// SumOverflowsWhileStepping: FLT_MAX + FLT_MAX is infinite in float.
INSTANTIATE_TEST_SUITE_P(
    Motion, MotionFault,
    ::testing::Values(FaultRow{"NotANumber", false, std::numeric_limits<float>::quiet_NaN(), 1.0f},
                      FaultRow{"Infinite", false, std::numeric_limits<float>::infinity(), 1.0f},
                      FaultRow{"IntervalBeyond32Bits", false, 1.0e7f, 1.0e7f},
                      FaultRow{"SumOverflowsWhileStepping", true, FLT_MAX, FLT_MAX},
                      FaultRow{"NotANumberWhileStepping", true,
                               std::numeric_limits<float>::quiet_NaN(), 1.0f}),
    ByName{});

class DoubleClick : public ::testing::TestWithParam<bool>
{
};

// Either way the double click must throw ProgramEnd after recording exactly one end call.
TEST_P(DoubleClick, EndsTheProgramInEitherMode)
{
    LoadedForm f;
    if (GetParam())
        f.form.Picture1_Click();
    EXPECT_THROW(f.form.Picture1_DblClick(), ProgramEnd);
    EXPECT_EQ(f.rt.calls, std::vector<std::string>{"end"});
}

INSTANTIATE_TEST_SUITE_P(Mouse, DoubleClick, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &p) {
                             return p.param ? "SteppingMode" : "SpeedMode";
                         });

} // namespace
