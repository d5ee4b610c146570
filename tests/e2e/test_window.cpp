#include "e2etest.h"

#include <algorithm>
#include <cstdlib>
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

TEST_F(ViewerTest, AWindowForcedLargerShowsTheBackgroundBeyondPicture1)
{
    // The window manager's menu offers full screen even to a fixed-size window; ask as a pager
    // does: _NET_WM_STATE, add (1), source indication 2.
    x().sendToManager(viewer().window(), "_NET_WM_STATE",
                      {1, static_cast<long>(x().atom("_NET_WM_STATE_FULLSCREEN")), 0, 2});
    constexpr int pictureWidth = 1017;
    constexpr int pictureHeight = 769;
    Rect client;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    do {
        std::this_thread::sleep_for(20ms);
        client = viewer().clientRect();
    } while ((client.width <= pictureWidth || client.height <= pictureHeight) &&
             std::chrono::steady_clock::now() < deadline);
    ASSERT_GT(client.width, pictureWidth) << "the window manager kept the window's size";
    ASSERT_GT(client.height, pictureHeight) << "the window manager kept the window's size";
    // Give a program that paints late its chance before the pixels are judged.
    std::this_thread::sleep_for(300ms);

    // Right of Picture1 and below it: the platform's default window colour, Qt's light grey.
    const Rect beyond[] = {{pictureWidth, 0, client.width - pictureWidth, client.height},
                           {0, pictureHeight, pictureWidth, client.height - pictureHeight}};
    for (const Rect &area : beyond) {
        SCOPED_TRACE(testing::Message() << "area at " << area.x << "," << area.y);
        const auto shot = x().capture(viewer().window(), area);
        ASSERT_TRUE(shot.has_value());
        int wrong = 0;
        std::string first;
        for (int y = 0; y < shot->height; ++y)
            for (int x0 = 0; x0 < shot->width; ++x0) {
                const std::uint8_t *p = shot->pixel(x0, y);
                if (p[0] == 0xEF && p[1] == 0xEF && p[2] == 0xEF)
                    continue;
                if (wrong++ == 0)
                    first = std::to_string(area.x + x0) + "," + std::to_string(area.y + y) +
                            " is " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                            std::to_string(p[2]);
            }
        EXPECT_EQ(wrong, 0) << "pixels other than the background; first at " << first;
    }
    // Picture1 still shows a frame where it did.
    EXPECT_TRUE(viewer().look().matched());
}
