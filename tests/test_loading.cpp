/*
 * Tests Form_Activate against a RecordingRuntime: the exact call log, the start values of n, hl,
 * l, v1 and v2, and the final shown entry 0. It also covers ticks fired from inside each doEvents
 * call, a second activation after keys, ticks, a click and a move, which must reset only the start
 * values, and an emptied image slot, which must throw before the start state is set.
 */
#include "recordingruntime.h"

#include <gtest/gtest.h>

namespace
{

std::vector<std::string> loadingCalls()
{
    // The list is 4 opening calls, then 24 pairs of "image i" and "doEvents", then 2 closing
    // calls: 54 in all. The picture is hidden for the whole loop.
    std::vector<std::string> calls = {"visible 1", "image 0", "picture 0", "visible 0"};
    for (int i = 1; i <= 24; ++i) {
        calls.push_back("image " + std::to_string(i));
        calls.push_back("doEvents");
    }
    calls.insert(calls.end(), {"picture 0", "visible 1"});
    return calls;
}

// m and spe are checked by each test separately, because a second activation must leave them as
// they were.
void expectStartState(const DunEKo_Tazel &f)
{
    EXPECT_EQ(f.n, 1);
    EXPECT_EQ(f.hl, 0);
    EXPECT_EQ(f.l, 6);
    EXPECT_EQ(f.v1, 23);
    EXPECT_EQ(f.v2, 24);
}

TEST(Loading, FillsTheTableBehindAHiddenPictureAndSetsTheStartState)
{
    RecordingRuntime rt;
    DunEKo_Tazel form(rt);
    form.Form_Activate();

    EXPECT_EQ(rt.calls, loadingCalls());
    EXPECT_TRUE(rt.pictureVisible);
    EXPECT_EQ(rt.shown(), 0);
    expectStartState(form);
    EXPECT_EQ(form.m, 0);
    EXPECT_EQ(form.spe, 0);
}

class TicksDuringLoading : public ::testing::TestWithParam<int>
{
};

// Ticks that fall due while loading lets events run leave no trace.
TEST_P(TicksDuringLoading, EndInTheSameStateAsNone)
{
    RecordingRuntime rt;
    DunEKo_Tazel form(rt);
    std::vector<int> shownByTicks;
    // Runs GetParam() ticks inside each of the 24 doEvents calls and records rt.shown() after each
    // one.
    rt.onDoEvents = [&] {
        for (int i = 0; i < GetParam(); ++i) {
            form.Timer1_Timer();
            shownByTicks.push_back(rt.shown());
        }
    };
    form.Form_Activate();

    for (int shown : shownByTicks)
        EXPECT_EQ(shown, 1) << "a tick while loading shows entry 1, never an empty one";
    // For example, 3 ticks each time gives 72 recorded values.
    EXPECT_EQ(shownByTicks.size(), static_cast<std::size_t>(24 * GetParam()));
    EXPECT_EQ(rt.shown(), 0);
    EXPECT_TRUE(rt.pictureVisible);
    expectStartState(form);
    EXPECT_EQ(form.m, 0);
    EXPECT_EQ(form.mm, 0);
}

INSTANTIATE_TEST_SUITE_P(Loading, TicksDuringLoading, ::testing::Values(0, 1, 3),
                         [](const ::testing::TestParamInfo<int> &p) {
                             return std::to_string(p.param) + "TicksEachTime";
                         });

TEST(Loading, RunAgainResetsOnlyTheStartStateAndShowsTheRestView)
{
    LoadedForm f;
    f.keys(u"-");
    f.tick();
    f.tick();
    f.form.Picture1_Click();
    f.move(3.0f, 4.0f);
    f.key(u' ');
    // A snapshot taken before the second activation. Every field that expectStartState does not
    // cover must still equal it afterwards.
    const DunEKo_Tazel before = f.form;

    f.form.Form_Activate();

    expectStartState(f.form);
    EXPECT_EQ(f.rt.shown(), 0);
    EXPECT_EQ(f.form.m, before.m);
    EXPECT_EQ(f.form.mm, before.mm);
    EXPECT_EQ(f.form.spe, before.spe);
    EXPECT_EQ(f.form.nm, before.nm);
    EXPECT_EQ(f.form.n1, before.n1);
    EXPECT_EQ(f.form.mm1, before.mm1);
    EXPECT_EQ(f.form.m1, before.m1);
    EXPECT_EQ(f.form.XYold, before.XYold);
}

TEST(Loading, AMissingPictureStopsLoadingBeforeTheStartState)
{
    RecordingRuntime rt;
    // Emptying slot 5 must stop activation right after "image 5" is recorded, before v2 is set and
    // before the picture is made visible again.
    rt.images[5].reset();
    DunEKo_Tazel form(rt);
    EXPECT_THROW(form.Form_Activate(), RuntimeError);
    EXPECT_EQ(rt.calls.back(), "image 5");
    EXPECT_EQ(form.v2, 0);
    EXPECT_FALSE(rt.pictureVisible);
}

} // namespace
