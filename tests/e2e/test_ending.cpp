/*
 * Checks the three ways the viewer ends cleanly (ESC, a double click on the picture, and a
 * window-manager close request), each expecting a normal exit with status 0 within a deadline. The
 * last case ends the program from the rest view while in stepping mode.
 */
#include "e2etest.h"

TEST_F(ViewerTest, EscapeEndsWithStatus0WithinASecond)
{
    viewer().key("Escape");
    const auto status = viewer().waitExit(1s);
    ASSERT_TRUE(status.has_value()) << "still running a second after ESC";
    EXPECT_TRUE(status->success()) << status->describe();
}

TEST_F(ViewerTest, DoubleClickEndsWithStatus0)
{
    viewer().pointTo(300, 200);
    viewer().doubleClick();
    const auto status = viewer().waitExit(3s);
    ASSERT_TRUE(status.has_value()) << "still running after a double click";
    EXPECT_TRUE(status->success()) << status->describe();
}

TEST_F(ViewerTest, WindowManagerCloseEndsWithStatus0)
{
    // As a pager asks: _NET_CLOSE_WINDOW to the root window, source indication 2.
    x().sendToManager(viewer().window(), "_NET_CLOSE_WINDOW", {0, 2});
    const auto status = viewer().waitExit(3s);
    ASSERT_TRUE(status.has_value()) << "still running after the window manager's close";
    EXPECT_TRUE(status->success()) << status->describe();
}

TEST_F(ViewerTest, EscapeEndsInTheRestViewAndInStepping)
{
    viewer().key("space");
    ASSERT_TRUE(viewer().waitForPicture(ReferencePictures::restView, 2s));
    viewer().pointTo(300, 200);
    // The click enters stepping mode, so ESC is tested with both the rest view and stepping mode
    // in force.
    viewer().click();
    viewer().key("Escape");
    const auto status = viewer().waitExit(1s);
    ASSERT_TRUE(status.has_value()) << "still running a second after ESC";
    EXPECT_TRUE(status->success()) << status->describe();
}
