#include "casename.h"
#include "e2etest.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <string>
#include <thread>

namespace
{

// Motif window manager hints: the flags word says which of the next words count.
constexpr unsigned long mwmHintsFunctions = 1;
constexpr unsigned long mwmHintsDecorations = 2;
constexpr unsigned long mwmFuncAll = 1;
constexpr unsigned long mwmFuncMinimize = 8;
constexpr unsigned long mwmFuncMaximize = 16;
constexpr unsigned long mwmFuncClose = 32;
constexpr unsigned long mwmDecorAll = 1;
constexpr unsigned long mwmDecorMenu = 16;
constexpr unsigned long mwmDecorMinimize = 32;
constexpr unsigned long mwmDecorMaximize = 64;

const std::string expectedTitle = std::string(18, ' ') + "velmarok QELT-Drovish" +
                                  std::string(2, ' ') + "Kelmarin Tazel" + std::string(39, ' ') +
                                  "Use: ESC , . /  Mouse SpaceBar";

std::vector<std::string> atomNames(VirtualDesktop &x, const std::vector<unsigned long> &atoms)
{
    std::vector<std::string> names;
    for (unsigned long a : atoms)
        names.push_back(x.atomName(a));
    return names;
}

} // namespace

TEST_F(ViewerTest, TitleIsTheFullNameAndKeyHelp)
{
    ASSERT_EQ(expectedTitle.size(), 124u);
    const auto wmName = x().property(viewer().window(), "WM_NAME");
    ASSERT_TRUE(wmName.has_value());
    EXPECT_EQ(wmName->bytes, expectedTitle);
    const auto netName = x().property(viewer().window(), "_NET_WM_NAME");
    ASSERT_TRUE(netName.has_value());
    EXPECT_EQ(netName->bytes, expectedTitle);
}

TEST_F(ViewerTest, ClientAreaIs634By482AndCannotBeResized)
{
    const Rect client = viewer().clientRect();
    EXPECT_EQ(client.width, 634);
    EXPECT_EQ(client.height, 482);

    const auto limits = x().sizeLimits(viewer().window());
    ASSERT_TRUE(limits.has_value()) << "no WM_NORMAL_HINTS";
    EXPECT_EQ(limits->minimum, std::pair(634, 482));
    EXPECT_EQ(limits->maximum, std::pair(634, 482));
}

TEST_F(ViewerTest, MotifHintsOfferNoCloseMinimizeOrMaximize)
{
    const auto hints = x().property(viewer().window(), "_MOTIF_WM_HINTS");
    ASSERT_TRUE(hints.has_value()) << "no _MOTIF_WM_HINTS";
    ASSERT_EQ(hints->format, 32);
    ASSERT_EQ(hints->values.size(), 5u);
    const unsigned long flags = hints->values[0];
    const unsigned long functions = hints->values[1];
    const unsigned long decorations = hints->values[2];

    ASSERT_TRUE(flags & mwmHintsFunctions) << "the functions word is not in force";
    EXPECT_FALSE(functions & mwmFuncAll);
    EXPECT_FALSE(functions & mwmFuncClose);
    EXPECT_FALSE(functions & mwmFuncMinimize);
    EXPECT_FALSE(functions & mwmFuncMaximize);
    if (flags & mwmHintsDecorations) {
        EXPECT_FALSE(decorations & mwmDecorAll);
        EXPECT_FALSE(decorations & mwmDecorMenu);
        EXPECT_FALSE(decorations & mwmDecorMinimize);
        EXPECT_FALSE(decorations & mwmDecorMaximize);
    }
    // Qt 6.4 writes these words for Qt::CustomizeWindowHint | Qt::WindowTitleHint: functions
    // only (move and resize), the decorations left to the window manager.
    EXPECT_EQ(hints->values, (std::vector<unsigned long>{1, 6, 0, 0, 0}));

    // The window manager read them: it offers neither minimizing nor maximizing.
    const auto allowed = x().property(viewer().window(), "_NET_WM_ALLOWED_ACTIONS");
    ASSERT_TRUE(allowed.has_value());
    const std::vector<std::string> actions = atomNames(x(), allowed->values);
    for (const char *refused : {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                                "_NET_WM_ACTION_MAXIMIZE_VERT"})
        EXPECT_EQ(std::count(actions.begin(), actions.end(), refused), 0) << refused;
}

TEST_F(ViewerTest, WindowIsCentredOnTheScreen)
{
    const auto extents = x().property(viewer().window(), "_NET_FRAME_EXTENTS");
    ASSERT_TRUE(extents.has_value());
    ASSERT_EQ(extents->values.size(), 4u);
    const auto left = static_cast<int>(extents->values[0]);
    const auto right = static_cast<int>(extents->values[1]);
    const auto top = static_cast<int>(extents->values[2]);
    const auto bottom = static_cast<int>(extents->values[3]);

    const auto frame = x().geometry(x().topLevelOf(viewer().window()));
    ASSERT_TRUE(frame.has_value());
    const Rect client = viewer().clientRect();
    EXPECT_EQ(frame->width, client.width + left + right);
    EXPECT_EQ(frame->height, client.height + top + bottom);

    // The frame's centre lies on the screen's centre, give or take the frame's own width.
    const int dx = frame->x + frame->width / 2 - VirtualDesktop::screenWidth / 2;
    const int dy = frame->y + frame->height / 2 - VirtualDesktop::screenHeight / 2;
    EXPECT_LE(std::abs(dx), std::max(left, right) + 2)
        << "frame at " << frame->x << "," << frame->y;
    EXPECT_LE(std::abs(dy), std::max(top, bottom) + 2)
        << "frame at " << frame->x << "," << frame->y;
}

TEST_F(ViewerTest, TwoPixelBorderOnLeftAndTopThenTheFrame)
{
    const auto shot = viewer().captureClient();
    ASSERT_TRUE(shot.has_value());
    ASSERT_EQ(shot->width, 634);
    ASSERT_EQ(shot->height, 482);
    auto colour = [&](int px, int py) {
        const std::uint8_t *p = shot->pixel(px, py);
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    // Each of the two lines is one colour along its whole length.
    for (int y = 0; y < 482; ++y)
        ASSERT_EQ(colour(0, y), colour(0, 0)) << "left outer line at y " << y;
    for (int x0 = 0; x0 < 634; ++x0)
        ASSERT_EQ(colour(x0, 0), colour(0, 0)) << "top outer line at x " << x0;
    for (int y = 1; y < 482; ++y)
        ASSERT_EQ(colour(1, y), colour(1, 1)) << "left inner line at y " << y;
    for (int x1 = 1; x1 < 634; ++x1)
        ASSERT_EQ(colour(x1, 1), colour(1, 1)) << "top inner line at x " << x1;

    const Identification seen = viewer().look();
    ASSERT_TRUE(seen.matched()) << "best " << seen.best << ", second " << seen.second;
    // Drawn unscaled at (2, 2): the capture there is the stored picture to the pixel.
    EXPECT_LE(seen.best, 1.0);
}

// ---- A window forced larger ----

namespace
{

// Picture1 is 1017 x 769; the window shows its top-left 634 x 482.
constexpr int boxWidth = 1017;
constexpr int boxHeight = 769;
constexpr int windowWidth = 634;
constexpr int windowHeight = 482;

// Qt's default window colour, behind everything the window shows but the picture.
constexpr std::uint32_t background = 0xEFEFEF;

// What a window of the client's size shows at (px, py), outside the picture: Picture1's sunken
// border (dark grey then black on the left and top, white then light grey on the right and
// bottom, the later lines over the earlier ones at the corners), its inside, and beyond it the
// window's background.
std::uint32_t expectedColour(int px, int py)
{
    if (px >= boxWidth || py >= boxHeight)
        return background;
    if (px == boxWidth - 1 || py == boxHeight - 1)
        return 0xFFFFFF;
    if ((py == boxHeight - 2 && px >= 1) || (px == boxWidth - 2 && py >= 1))
        return 0xC0C0C0;
    if (px == 0 || py == 0)
        return 0x808080;
    if (px == 1 || py == 1)
        return 0x000000;
    return background;
}

// The pixels of `shot` outside the picture's area that differ from what they should be.
struct Misses {
    int count = 0;
    std::string first;
};

Misses checkAroundThePicture(const RgbImage &shot)
{
    Misses misses;
    const Rect frame = Viewer::frameArea;
    for (int y = 0; y < shot.height; ++y)
        for (int x0 = 0; x0 < shot.width; ++x0) {
            if (x0 >= frame.x && x0 < frame.x + frame.width && y >= frame.y &&
                y < frame.y + frame.height) {
                x0 = frame.x + frame.width - 1;
                continue;
            }
            const std::uint8_t *p = shot.pixel(x0, y);
            const std::uint32_t seen = (p[0] << 16) | (p[1] << 8) | p[2];
            const std::uint32_t expected = expectedColour(x0, y);
            if (seen == expected)
                continue;
            if (misses.count++ == 0) {
                std::ostringstream text;
                text << std::hex << std::setfill('0') << "(" << std::dec << x0 << "," << y
                     << std::hex << ") is " << std::setw(6) << seen << " instead of "
                     << std::setw(6) << expected;
                misses.first = text.str();
            }
        }
    return misses;
}

enum class Pace { HalfSecond, Millisecond };

struct ForcedSizeCase {
    const char *name;
    Pace pace;
};

void PrintTo(const ForcedSizeCase &c, std::ostream *os)
{
    *os << c.name;
}

} // namespace

class ForcedSize : public ViewerTest, public testing::WithParamInterface<ForcedSizeCase>
{
  protected:
    // Asks the window manager for full screen on or off, as a pager or a key binding does,
    // and waits until the window has the size that follows.
    ::testing::AssertionResult fullScreen(bool on)
    {
        x().sendToManager(
            viewer().window(), "_NET_WM_STATE",
            {on ? 1 : 0, static_cast<long>(x().atom("_NET_WM_STATE_FULLSCREEN")), 0, 2});
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            const Rect client = viewer().clientRect();
            const bool done = on ? client.width > boxWidth && client.height > boxHeight
                                 : client.width == windowWidth && client.height == windowHeight;
            if (done)
                return ::testing::AssertionSuccess();
            if (std::chrono::steady_clock::now() >= deadline)
                return ::testing::AssertionFailure()
                       << "full screen " << (on ? "on" : "off") << ": the client stayed "
                       << client.width << " x " << client.height;
            std::this_thread::sleep_for(5ms);
        }
    }

    // Waits until everything around the picture shows as it should; the last misses if never.
    Misses waitUntilPainted()
    {
        const auto deadline = std::chrono::steady_clock::now() + 1s;
        Misses misses;
        for (;;) {
            const auto shot = viewer().captureClient();
            if (!shot)
                return {1, "the window could not be captured"};
            misses = checkAroundThePicture(*shot);
            if (misses.count == 0 || std::chrono::steady_clock::now() >= deadline)
                return misses;
            std::this_thread::sleep_for(20ms);
        }
    }
};

// A window manager can force the fixed-size window to full screen (xfwm4's window menu offers
// it): Picture1's hidden part comes into view. A repaint that leaves part of it unpainted shows
// in about one toggle in three, so one toggle is no test.
TEST_P(ForcedSize, EveryPixelIsPaintedAfterEveryToggle)
{
    if (GetParam().pace == Pace::Millisecond) {
        // Speed mode at start: motion over the picture sets the fastest pace.
        viewer().pointTo(300, 200);
        const Observation fast =
            viewer().watch(1000ms, [](const std::vector<int> &shown) { return shown.size() > 6; });
        ASSERT_GE(fast.changes(), 6) << "not turning fast: " << fast.describe();
    }
    constexpr int toggles = 24;
    for (int toggle = 1; toggle <= toggles; ++toggle) {
        SCOPED_TRACE(testing::Message() << "toggle " << toggle << " of " << toggles);
        ASSERT_TRUE(fullScreen(true));
        const Misses large = waitUntilPainted();
        ASSERT_EQ(large.count, 0) << "full screen " << viewer().clientRect().width << " x "
                                  << viewer().clientRect().height
                                  << ": pixels around the picture wrong; first " << large.first;
        const Identification seenLarge = viewer().look();
        ASSERT_TRUE(seenLarge.matched())
            << "full screen: the picture shows no loop entry; best " << seenLarge.best;

        ASSERT_TRUE(fullScreen(false));
        const Misses small = waitUntilPainted();
        ASSERT_EQ(small.count, 0) << "back to its size: pixels around the picture wrong; first "
                                  << small.first;
        const Identification seenSmall = viewer().look();
        ASSERT_TRUE(seenSmall.matched())
            << "back to its size: the picture shows no loop entry; best " << seenSmall.best;
    }
}

INSTANTIATE_TEST_SUITE_P(Window, ForcedSize,
                         testing::Values(ForcedSizeCase{"HalfSecondTicks", Pace::HalfSecond},
                                         ForcedSizeCase{"MillisecondTicks", Pace::Millisecond}),
                         ByName{});
