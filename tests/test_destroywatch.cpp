// The window system's DestroyNotify for the program's windows, on the offscreen platform: the
// events are built here as the X server sends them.
#include "casename.h"
#include "destroywatch.h"
#include "formwindow.h"
#include "picturebox.h"
#include "qtruntime.h"
#include "storedpictures.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The stored pictures are decoded once, on first use, and shared by every case.
const StoredPictures::Pictures &decoded()
{
    static const StoredPictures::Pictures pictures = PictureDecoder().take();
    return pictures;
}

// Picks the window the event names: the form, its Picture1 child, or a third id built from the
// two.
enum class Target { Window, Picture1, Other };

// eventType is the string passed to nativeEventFilter as the event type, and ends tells whether
// the watch must end the program.
struct EventCase {
    const char *name;
    const char *eventType;
    std::uint8_t responseType;
    Target target;
    bool ends;
};

// GoogleTest prints a failing case by its name instead of its bytes.
void PrintTo(const EventCase &c, std::ostream *os)
{
    *os << c.name;
}

class DestroyEvents : public testing::TestWithParam<EventCase>
{
};

// The filter must return false in every case, leaving the event to be processed as usual. Only an
// ending case may exit: once, with status 1 and the message.
TEST_P(DestroyEvents, OnlyTheServersDestroyNotifyForOurWindowsEnds)
{
    const EventCase &c = GetParam();
    FormWindow window(decoded());
    QtRuntime runtime(window);
    std::vector<int> statuses;
    runtime.setExitHook([&](int status) { statuses.push_back(status); });
    DestroyWatch watch(window, runtime);

    const auto windowId = static_cast<std::uint32_t>(window.winId());
    const auto pictureId = static_cast<std::uint32_t>(window.picture1()->winId());
    ASSERT_NE(windowId, 0u);
    ASSERT_NE(pictureId, 0u);
    ASSERT_NE(windowId, pictureId);

    xcb_destroy_notify_event_t event{};
    event.response_type = c.responseType;
    event.event = windowId;
    event.window = c.target == Target::Window     ? windowId
                   : c.target == Target::Picture1 ? pictureId
                                                  : windowId + pictureId + 1;
    // Captures stderr, so the check can show that cases which do not end print nothing.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(watch.nativeEventFilter(c.eventType, &event, nullptr));
    const std::string printed = testing::internal::GetCapturedStderr();
    if (c.ends) {
        EXPECT_EQ(statuses, std::vector<int>{1});
        EXPECT_EQ(printed, "turntable: the window was destroyed\n");
        EXPECT_TRUE(runtime.hasEnded());
    } else {
        EXPECT_TRUE(statuses.empty());
        EXPECT_EQ(printed, "");
    }
}

constexpr std::uint8_t destroyNotify = 17; // X11 protocol event code
constexpr std::uint8_t unmapNotify = 18;
// The high bit of response_type marks an event sent by a client with SendEvent instead of by the
// server.
constexpr std::uint8_t sentByAClient = 0x80;

// Covers both of the program's windows, a window that is not the program's, a client-sent copy,
// another event code and another window system's event type.
INSTANTIATE_TEST_SUITE_P(DestroyWatch, DestroyEvents,
                         testing::Values(EventCase{"WindowDestroyed", "xcb_generic_event_t",
                                                   destroyNotify, Target::Window, true},
                                         EventCase{"Picture1Destroyed", "xcb_generic_event_t",
                                                   destroyNotify, Target::Picture1, true},
                                         EventCase{"AnotherWindowDestroyed", "xcb_generic_event_t",
                                                   destroyNotify, Target::Other, false},
                                         EventCase{
                                             "DestroyNotifySentByAClient", "xcb_generic_event_t",
                                             destroyNotify | sentByAClient, Target::Window, false},
                                         EventCase{"WindowUnmapped", "xcb_generic_event_t",
                                                   unmapNotify, Target::Window, false},
                                         EventCase{"OtherWindowSystem", "windows_generic_MSG",
                                                   destroyNotify, Target::Window, false}),
                         ByName{});

} // namespace
