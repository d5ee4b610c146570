/*
 * Runs 4000 seeded random sequences of 200 events each against a LoadedForm. After every event it
 * checks the bounds and relations in expectInvariants, and that each tick shows 1 + l, or 0 with l
 * at 6 when spe is set.
 */
#include "recordingruntime.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

// Every event sequence keeps the state inside what the tick relies on.
void expectInvariants(const LoadedForm &f)
{
    const DunEKo_Tazel &s = f.form;
    ASSERT_GE(s.l, 0);
    ASSERT_LE(s.l, 23);
    ASSERT_TRUE(s.m == 0 || s.m == 1);
    ASSERT_TRUE(s.mm == 0 || s.mm == 1);
    ASSERT_FALSE(s.m == 1 && s.mm == 1);
    ASSERT_GE(s.n, -2);
    ASSERT_LE(s.n, 3);
    if (s.n == 0) {
        ASSERT_EQ(s.m, 0);
        ASSERT_EQ(s.mm, 0);
    }
    ASSERT_TRUE(s.nm == 0 || s.nm == 1);
    ASSERT_TRUE(s.spe == 0 || s.spe == 1);
    ASSERT_EQ(s.hl, 0);
    ASSERT_EQ(s.v1, 23);
    ASSERT_EQ(s.v2, 24);
    ASSERT_GE(f.rt.interval, 0);
}

// Three picks in four take a key from a common set, otherwise any 16-bit code; 27 is turned into
// 'x' because the escape code ends the program and would cut the run short.
std::int16_t randomKey(std::mt19937 &rng)
{
    static const std::int16_t common[] = {'-', '+', ',', '/', '*', '.', ' ', ' ', 'a', 13, 8, 9};
    std::uniform_int_distribution<int> pick(0, 3);
    std::int16_t code = 0;
    if (pick(rng) > 0)
        code = common[std::uniform_int_distribution<std::size_t>(0, std::size(common) - 1)(rng)];
    else
        code = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(rng));
    return code == 27 ? std::int16_t{'x'} : code;
}

TEST(RandomEvents, KeepTheInvariantsAndShowOnlyValidEntries)
{
    constexpr unsigned baseSeed = 20261214;
    for (unsigned run = 0; run < 4000; ++run) {
        const unsigned seed = baseSeed + run;
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        // Kinds 0 to 2 press a key, 3 clicks, 4 and 5 move, 6 to 9 tick: 30, 10, 20 and 40
        // percent.
        std::uniform_int_distribution<int> kind(0, 9);
        std::uniform_real_distribution<float> coordinate(-40.0f, 40.0f);
        LoadedForm f;
        for (int event = 0; event < 200; ++event) {
            switch (kind(rng)) {
            case 0:
            case 1:
            case 2:
                f.form.Picture1_KeyPress(randomKey(rng));
                break;
            case 3:
                f.form.Picture1_Click();
                break;
            case 4:
            case 5:
                f.move(coordinate(rng), coordinate(rng));
                break;
            default: {
                const int shown = f.tick();
                if (f.form.spe == 0) {
                    ASSERT_EQ(shown, 1 + f.form.l);
                } else {
                    ASSERT_EQ(shown, 0);
                    ASSERT_EQ(f.form.l, 6);
                }
            }
            }
            expectInvariants(f);
            // An ASSERT failing inside expectInvariants returns only from that helper, so the
            // fatal failure is checked here to stop the run at the first broken event.
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

} // namespace
