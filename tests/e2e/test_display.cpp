#include "e2etest.h"

#include <algorithm>
#include <cstdint>

// The matching premise: a capture of one stored picture is far from every other one.
TEST(StoredPictures, EveryTwoDistinctPicturesAreTellableApart)
{
    const ReferencePictures *refs = E2eEnvironment::pictures();
    ASSERT_NE(refs, nullptr);
    EXPECT_EQ(refs->picture(0).rgb, refs->picture(1).rgb) << "the rest view is picture 1";
    double nearest = 1e9;
    for (int a = 1; a < ReferencePictures::count; ++a) {
        EXPECT_EQ(refs->identify(refs->picture(a)).picture, a);
        for (int b = a + 1; b < ReferencePictures::count; ++b)
            nearest =
                std::min(nearest, ReferencePictures::score(refs->picture(a), refs->picture(b)));
    }
    EXPECT_GE(nearest, 2 * ReferencePictures::otherMinimum);
}

// A capture that is half one picture and half another matches neither.
TEST(StoredPictures, FrameCaughtHalfDrawnMatchesNothing)
{
    const ReferencePictures *refs = E2eEnvironment::pictures();
    ASSERT_NE(refs, nullptr);
    RgbImage mixed = refs->picture(8);
    const RgbImage &next = refs->picture(9);
    const std::size_t half = mixed.rgb.size() / 2;
    std::copy(next.rgb.begin() + static_cast<std::ptrdiff_t>(half), next.rgb.end(),
              mixed.rgb.begin() + static_cast<std::ptrdiff_t>(half));
    EXPECT_FALSE(refs->identify(mixed).matched());

    RgbImage background = refs->picture(8);
    std::fill(background.rgb.begin(), background.rgb.end(), std::uint8_t{0xF0});
    EXPECT_FALSE(refs->identify(background).matched());
}

TEST_F(DesktopTest, StartsOnTheRestViewThenSpinsForwardFromEntry8)
{
    // The first tick comes half a second after the window is built; on a busy machine the
    // window may map later than that. Such a start shows the spin only, and is tried again.
    constexpr int attempts = 3;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        launch();
        ASSERT_TRUE(viewer().waitForWindow(10s)) << viewer().describeState();
        const Observation seen =
            viewer().watch(4s, [](const std::vector<int> &shown) { return shown.size() >= 4; });
        if (!seen.shown.empty() && seen.shown.front() == ReferencePictures::restView) {
            EXPECT_EQ(seen.shown, (std::vector<int>{ReferencePictures::restView, 8, 9, 10}))
                << seen.describe();
            return;
        }
        // Seen from the first tick on, the spin must still be right.
        const std::vector<int> late{8, 9, 10, 11};
        ASSERT_FALSE(seen.shown.empty()) << seen.describe();
        ASSERT_LE(seen.shown.size(), late.size()) << seen.describe();
        ASSERT_TRUE(std::equal(seen.shown.begin(), seen.shown.end(), late.begin()))
            << seen.describe();
        finishProgram();
    }
    FAIL() << "in " << attempts << " starts the window never mapped before the first tick";
}
