// Qt's messages as the program sees them: which start-up failures end it with one line of its
// own, and which messages go out or wait.
#include "casename.h"
#include "qtmessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Action = QtMessages::Action;

// One message of a case, given to the judge in sequence, with the action expected for it.
struct Message {
    QtMsgType type;
    const char *category;
    const char *text;
    Action action; // what the program does with it
};

// All messages of a case share one judge, so held warnings can change the line the final fatal
// message ends with: the same fatal text gives different lines in different cases.
struct MessageCase {
    const char *name;
    std::vector<Message> messages;
    std::string endLine; // the line of the message that ends the program; empty if none does
};

// gtest calls this to describe a parameter, so only the case name is printed, not the messages.
void PrintTo(const MessageCase &c, std::ostream *os)
{
    *os << c.name;
}

// Qt 6.4's words for its fatal start-up failure.
const char *const noPlatform =
    "This application failed to start because no Qt platform plugin could be initialized. "
    "Reinstalling the application may fix this problem.\n\nAvailable platform plugins are: "
    "minimal, linuxfb, offscreen, xcb.\n";

// Qt's note when the xcb plugin is there but cannot start.
const char *const xcbNotLoaded =
    "Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found.";

class Messages : public testing::TestWithParam<MessageCase>
{
};

// A fresh judge per case keeps held warnings from carrying over into the next case.
TEST_P(Messages, EachGetsItsActionAndTheEndItsLine)
{
    QtMessages judge;
    const MessageCase &c = GetParam();
    for (const Message &m : c.messages) {
        // Each failure is traced with the text of the message that produced it.
        SCOPED_TRACE(m.text);
        const QtMessages::Verdict verdict = judge.judge(m.type, m.category, m.text);
        EXPECT_EQ(verdict.action, m.action);
        // Only an End verdict carries a line; Hold and Pass must leave it empty.
        if (verdict.action == Action::End)
            EXPECT_EQ(verdict.line, c.endLine);
        else
            EXPECT_EQ(verdict.line, "");
    }
}

// Warnings about the display or a plugin are held. When the fatal no-platform text follows, the
// line names the reason found in them, such as display :57, or says DISPLAY is not set when the
// display name is empty. After an unknown platform and then a display failure, the display reason
// is used. With no warning first, a general line is printed. A thread creation error keeps the
// reason in parentheses, another fatal message keeps its first line, and everyday notes and other
// critical messages pass.
INSTANTIATE_TEST_SUITE_P(
    QtMessages, Messages,
    testing::Values(
        MessageCase{"DisplayThatCannotBeOpened",
                    {{QtWarningMsg, "qt.qpa.xcb", "could not connect to display :57", Action::Hold},
                     {QtWarningMsg, "qt.qpa.plugin", xcbNotLoaded, Action::Hold},
                     {QtFatalMsg, "default", noPlatform, Action::End}},
                    "turntable: cannot open display :57"},
        MessageCase{"DisplayNotSet",
                    {{QtWarningMsg, "qt.qpa.xcb", "could not connect to display ", Action::Hold},
                     {QtWarningMsg, "qt.qpa.plugin", xcbNotLoaded, Action::Hold},
                     {QtFatalMsg, "default", noPlatform, Action::End}},
                    "turntable: cannot open a display: DISPLAY is not set"},
        MessageCase{"UnknownPlatform",
                    {{QtWarningMsg, "qt.qpa.plugin",
                      "Could not find the Qt platform plugin \"nosuch\" in \"\"", Action::Hold},
                     {QtFatalMsg, "default", noPlatform, Action::End}},
                    "turntable: the window system \"nosuch\" is not available"},
        MessageCase{
            "UnknownPlatformThenNoDisplay",
            {{QtWarningMsg, "qt.qpa.plugin",
              "Could not find the Qt platform plugin \"nosuch\" in \"\"", Action::Hold},
             {QtWarningMsg, "qt.qpa.xcb", "could not connect to display :3.0", Action::Hold},
             {QtWarningMsg, "qt.qpa.plugin", xcbNotLoaded, Action::Hold},
             {QtFatalMsg, "default", noPlatform, Action::End}},
            "turntable: cannot open display :3.0"},
        MessageCase{"PlatformThatFailsForLackOfMemory",
                    {{QtWarningMsg, "qt.core.plugin.loader",
                      "/usr/lib/qt6/plugins/platforms/libqlinuxfb.so: failed to map to memory: "
                      "Cannot allocate memory",
                      Action::Hold},
                     {QtWarningMsg, "qt.qpa.plugin", xcbNotLoaded, Action::Hold},
                     {QtFatalMsg, "default", noPlatform, Action::End}},
                    "turntable: the window system \"xcb\" could not be started"},
        MessageCase{"NoPlatformWithoutAWarningFirst",
                    {{QtFatalMsg, "default", noPlatform, Action::End}},
                    "turntable: no window system could be started"},
        MessageCase{"ThreadThatCannotStart",
                    {{QtCriticalMsg, "default",
                      "QThread::start: Thread creation error (Resource temporarily unavailable)",
                      Action::End}},
                    "turntable: cannot start a thread: Resource temporarily unavailable"},
        MessageCase{"OtherFatalMessage",
                    {{QtFatalMsg, "default", "Out of memory\nin QImage", Action::End}},
                    "turntable: Out of memory"},
        MessageCase{
            "OrdinaryNotesGoOut",
            {{QtWarningMsg, "default",
              "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-u'",
              Action::Pass},
             {QtWarningMsg, "qt.qpa.xcb",
              "QXcbConnection: XCB error: 3 (BadWindow), sequence: 1, resource id: 2",
              Action::Pass},
             {QtDebugMsg, "qt.core.plugin.loader", "checking directory path", Action::Pass},
             {QtCriticalMsg, "default", "QThread::start: Thread stack size error", Action::Pass}},
            ""}),
    ByName{});

} // namespace
