#include "casename.h"
#include "e2etest.h"

#include <string>
#include <vector>

namespace
{

// Watches over two ticks or more: the picture must not move.
void expectStands(Viewer &v, int entry, Millis duration = 1200ms)
{
    const Observation seen = v.watch(duration);
    EXPECT_EQ(seen.shown, std::vector<int>{entry}) << seen.describe();
}

// What is shown after `from`, until `count` more entries have appeared.
Observation nextEntries(Viewer &v, int from, std::size_t count)
{
    auto afterFrom = [from](const std::vector<int> &shown) {
        return shown.size() - (!shown.empty() && shown.front() == from ? 1 : 0);
    };
    // A tick every 500 ms; the deadline leaves room for a busy machine.
    const auto duration = Millis(1000 * static_cast<long>(count + 1));
    Observation seen =
        v.watch(duration, [&](const std::vector<int> &shown) { return afterFrom(shown) >= count; });
    if (!seen.shown.empty() && seen.shown.front() == from)
        seen.shown.erase(seen.shown.begin());
    return seen;
}

} // namespace

TEST_F(ViewerTest, PeriodStopsTheLoop)
{
    viewer().key("period");
    // The tick after the key still steps once; from then on the entry stays.
    const int entry = viewer().waitUntilSteady(1000ms, 5s);
    ASSERT_NE(entry, Identification::none);
    expectStands(viewer(), entry, 1600ms);
}

// A key typed while the loop stands, and what the next ticks show.
struct FromStanding {
    const char *name;
    std::vector<std::string> keys;
    std::vector<int> steps; // entries after the standing one, counted from it
    bool thenStands;
};

void PrintTo(const FromStanding &c, std::ostream *os)
{
    *os << c.name;
}

class KeyFromStanding : public ViewerTest, public ::testing::WithParamInterface<FromStanding>
{
};

TEST_P(KeyFromStanding, MovesTheLoop)
{
    const FromStanding &c = GetParam();
    const int standing = standStill();
    ASSERT_NE(standing, Identification::none);
    viewer().keys(c.keys);
    if (c.steps.empty()) {
        expectStands(viewer(), standing);
        return;
    }
    std::vector<int> expected;
    for (int step : c.steps)
        expected.push_back(entryAfter(standing, step));
    const Observation seen = nextEntries(viewer(), standing, expected.size());
    EXPECT_EQ(seen.shown, expected) << "standing on " << standing << ", " << seen.describe();
    if (c.thenStands)
        expectStands(viewer(), expected.back());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyFromStanding,
    ::testing::Values(FromStanding{"Comma", {"comma"}, {2, 3, 4}, false},
                      FromStanding{"Plus", {"plus"}, {2, 3, 4}, false},
                      FromStanding{"Minus", {"minus"}, {-2, -3, -4}, false},
                      FromStanding{"Period", {"period"}, {1}, true},
                      FromStanding{"Asterisk", {"asterisk"}, {1}, true},
                      FromStanding{"Slash", {"slash"}, {-1}, true},
                      FromStanding{"OtherCharacters", {"a", "Z", "5", "Return"}, {}, true}),
    ByName{});

// A spin started by a key, and the key that stops it.
struct StopInSpin {
    const char *name;
    const char *spinKey;
    const char *stopKey;
};

void PrintTo(const StopInSpin &c, std::ostream *os)
{
    *os << c.name;
}

class StopKeyInSpin : public ViewerTest, public ::testing::WithParamInterface<StopInSpin>
{
};

TEST_P(StopKeyInSpin, StopsOnTheShownEntry)
{
    const StopInSpin &c = GetParam();
    const int standing = standStill();
    ASSERT_NE(standing, Identification::none);
    viewer().key(c.spinKey);
    // Right after a tick the next one is half a second away: the key lands before it.
    const int shown = viewer().waitForChange(standing, 2s);
    ASSERT_NE(shown, Identification::none);
    viewer().key(c.stopKey);
    expectStands(viewer(), shown);
}

INSTANTIATE_TEST_SUITE_P(Keys, StopKeyInSpin,
                         ::testing::Values(StopInSpin{"CommaThenSlash", "comma", "slash"},
                                           StopInSpin{"CommaThenPeriod", "comma", "period"},
                                           StopInSpin{"MinusThenSlash", "minus", "slash"},
                                           StopInSpin{"MinusThenPeriod", "minus", "period"}),
                         ByName{});

// The loop's state when the rest view starts, and the entry shown when it ends.
struct RestCase {
    const char *name;
    std::vector<std::string> setup; // keys that set the state, typed while the loop stands
    bool fromStanding;
    std::vector<std::string> endKeys;
    int entryAfterRest;
};

void PrintTo(const RestCase &c, std::ostream *os)
{
    *os << c.name;
}

class RestView : public ViewerTest, public ::testing::WithParamInterface<RestCase>
{
};

TEST_P(RestView, SpaceShowsItAndEndingItResumesFromStep6)
{
    const RestCase &c = GetParam();
    if (c.fromStanding) {
        ASSERT_NE(standStill(), Identification::none);
        if (!c.setup.empty()) {
            const int from = viewer().shownPicture();
            viewer().keys(c.setup);
            ASSERT_NE(viewer().waitForChange(from, 2s), Identification::none);
        }
    }
    viewer().key("space");
    ASSERT_TRUE(viewer().waitForPicture(ReferencePictures::restView, 2s));
    // The rest view holds over the ticks.
    expectStands(viewer(), ReferencePictures::restView);
    viewer().keys(c.endKeys);
    const Observation seen = nextEntries(viewer(), ReferencePictures::restView, 1);
    EXPECT_EQ(seen.shown, std::vector<int>{c.entryAfterRest}) << seen.describe();
    if (seen.shown.empty())
        ADD_FAILURE() << "then " << viewer().watch(2s).describe();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RestView,
    ::testing::Values(RestCase{"StartUpSpinThenSpace", {}, false, {"space"}, 8},
                      RestCase{"CommaSpinThenSpace", {"comma"}, true, {"space"}, 8},
                      RestCase{"StandingThenSpace", {}, true, {"space"}, 7},
                      RestCase{"MinusSpinThenSpace", {"minus"}, true, {"space"}, 6},
                      RestCase{"StartUpSpinThenLetter", {}, false, {"a"}, 8},
                      RestCase{"StartUpSpinThenTab", {}, false, {"Tab"}, 8}),
    ByName{});
