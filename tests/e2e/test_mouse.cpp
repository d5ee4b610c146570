#include "casename.h"
#include "e2etest.h"

#include <thread>

namespace
{

// Pixels per unit of the picture's scale, counted from client pixel (2, 2).
constexpr double pixelsPerUnitAcross = 1013.0 / 14.955;
constexpr double pixelsPerUnitDown = 765.0 / 14.925;

// Far more changes than the 500 ms ticks give in that time.
constexpr int fastChanges = 6;
constexpr Millis fastWindow{1000};

Observation watchForFastTurning(Viewer &v)
{
    return v.watch(fastWindow, [](const std::vector<int> &shown) {
        return static_cast<int>(shown.size()) > fastChanges;
    });
}

} // namespace

TEST_F(ViewerTest, MotionOverThePictureInSpeedModeTurnsTheLoopFast)
{
    viewer().pointTo(300, 200);
    const Observation seen = watchForFastTurning(viewer());
    EXPECT_GE(seen.changes(), fastChanges) << seen.describe();
}

TEST_F(ViewerTest, ClickThenMotionsStepTheLoopInTheirDirection)
{
    viewer().pointTo(300, 200);
    viewer().click(); // stepping mode; the spin goes on until the first motion
    viewer().pointTo(310, 210);
    int entry = viewer().waitUntilSteady(400ms, 3s);
    ASSERT_NE(entry, Identification::none) << "the first motion did not stop the spin\n"
                                           << viewer().watch(1s).describe() << "\n"
                                           << viewer().describeState();

    // Each motion steps once: forward when x + y grows, back when it falls.
    struct Motion {
        int x;
        int y;
        int step;
    };
    for (const Motion m : {Motion{330, 230, 1}, Motion{350, 220, 1}, Motion{330, 200, -1},
                           Motion{320, 200, -1}, Motion{300, 170, -1}, Motion{310, 175, 1}}) {
        viewer().pointTo(m.x, m.y);
        const int expected = entryAfter(entry, m.step);
        const int shown = viewer().waitForChange(entry, 2s);
        ASSERT_EQ(shown, expected) << "motion to " << m.x << "," << m.y << " from entry " << entry;
        // Without further motion the loop stays.
        const Observation after = viewer().watch(200ms);
        ASSERT_EQ(after.shown, std::vector<int>{expected}) << after.describe();
        entry = expected;
    }
}

TEST_F(ViewerTest, SecondClickReturnsToSpeedMode)
{
    viewer().pointTo(300, 200);
    viewer().click();
    const auto firstClick = std::chrono::steady_clock::now();
    viewer().pointTo(310, 210);
    const int entry = viewer().waitUntilSteady(400ms, 3s);
    ASSERT_NE(entry, Identification::none) << "the first motion did not stop the spin\n"
                                           << viewer().watch(1s).describe() << "\n"
                                           << viewer().describeState();

    // Far from the first click in place and time: not a double click.
    viewer().pointTo(360, 260);
    ASSERT_EQ(viewer().waitForChange(entry, 2s), entryAfter(entry, 1));
    while (std::chrono::steady_clock::now() - firstClick < 700ms)
        std::this_thread::sleep_for(10ms);
    viewer().click();
    viewer().pointTo(380, 280);
    const Observation seen = watchForFastTurning(viewer());
    EXPECT_GE(seen.changes(), fastChanges) << seen.describe();
    EXPECT_TRUE(viewer().alive());
}

// Client columns 0 and 1 are the picture's border, not part of the picture.
TEST_F(ViewerTest, TheBorderTakesNoMotionAndNoClick)
{
    // Speed mode: motion over the border leaves the 500 ms ticks alone.
    viewer().pointTo(1, 200);
    const Observation onBorder = viewer().watch(1200ms);
    EXPECT_LE(onBorder.changes(), 3) << "motion over the border set the interval\n"
                                     << onBorder.describe();

    // A click on the border does not enter stepping mode: motion over the picture still turns
    // the loop fast.
    viewer().click();
    viewer().pointTo(300, 200);
    const Observation fast = watchForFastTurning(viewer());
    ASSERT_GE(fast.changes(), fastChanges) << "the click on the border changed the mouse mode\n"
                                           << fast.describe();

    // Stepping mode: motion onto the border, where x + y is smaller, does not step back.
    viewer().click();
    viewer().pointTo(310, 210);
    const int entry = viewer().waitUntilSteady(400ms, 3s);
    ASSERT_NE(entry, Identification::none) << "the first motion did not stop the spin\n"
                                           << viewer().watch(1s).describe();
    struct Point {
        int x;
        int y;
    };
    for (const Point p : {Point{1, 100}, Point{0, 300}, Point{200, 1}}) {
        viewer().pointTo(p.x, p.y);
        const Observation held = viewer().watch(500ms);
        EXPECT_EQ(held.shown, std::vector<int>{entry}) << "motion to " << p.x << "," << p.y << "\n"
                                                       << held.describe();
    }
    // Back over the picture: compared with the last motion over it, one step forward.
    viewer().pointTo(330, 230);
    EXPECT_EQ(viewer().waitForChange(entry, 2s), entryAfter(entry, 1));
}

// A point on the screen, far enough left of or above the picture to stop the ticks.
struct FarPoint {
    const char *name;
    int screenX;
    int screenY;
};

void PrintTo(const FarPoint &p, std::ostream *os)
{
    *os << p.name;
}

class DragOutside : public ViewerTest, public ::testing::WithParamInterface<FarPoint>
{
};

TEST_P(DragOutside, StopsTheTicksUntilTheNextMotionOverThePicture)
{
    const FarPoint &p = GetParam();
    const Rect client = viewer().clientRect();
    const int clientX = p.screenX - client.x;
    const int clientY = p.screenY - client.y;
    const double x = (clientX - 2) / pixelsPerUnitAcross;
    const double y = (clientY - 2) / pixelsPerUnitDown;
    ASSERT_LE(x * y, -300.0) << "the screen leaves too little room around the window";

    viewer().pointTo(300, 200);
    viewer().pressButton();
    viewer().pointTo(clientX, clientY);
    const int entry = viewer().waitUntilSteady(300ms, 3s);
    ASSERT_NE(entry, Identification::none) << "the drag did not stop the ticks";
    const Observation held = viewer().watch(1200ms);
    EXPECT_EQ(held.shown, std::vector<int>{entry}) << held.describe();

    // Released outside the picture: no click.
    viewer().releaseButton();
    const Observation released = viewer().watch(600ms);
    EXPECT_EQ(released.shown, std::vector<int>{entry}) << released.describe();
    EXPECT_TRUE(viewer().alive()) << viewer().errorOutput();
    EXPECT_TRUE(viewer().unexpectedErrorLines().empty()) << viewer().errorOutput();

    viewer().pointTo(300, 200);
    const Observation seen = watchForFastTurning(viewer());
    EXPECT_GE(seen.changes(), fastChanges) << seen.describe();
}

INSTANTIATE_TEST_SUITE_P(
    Mouse, DragOutside,
    ::testing::Values(FarPoint{"ToBottomLeftCorner", 0, VirtualDesktop::screenHeight - 1},
                      FarPoint{"ToTopRightCorner", VirtualDesktop::screenWidth - 1, 0}),
    ByName{});
