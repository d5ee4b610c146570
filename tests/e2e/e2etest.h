#pragma once

#include "referencepictures.h"
#include "viewer.h"
#include "virtualdesktop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace std::chrono_literals;

// One X server with its window manager and the decoded pictures, for the whole run.
class E2eEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override;
    void TearDown() override;

    static VirtualDesktop *desktop();
    static const ReferencePictures *pictures();
};

// A test with the X server; starts no program by itself.
class DesktopTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    VirtualDesktop &x() { return *E2eEnvironment::desktop(); }
    Viewer &viewer() { return *program; }

    // Starts the program with the pointer parked away from where its window will be.
    void launch(const Launch &how = {});
    // Starts the program and waits until its window has the focus and the first tick has come.
    void launchAndWaitReady(const Launch &how = {});
    // Ends the program if it runs and checks its error output.
    void finishProgram();

    std::unique_ptr<Viewer> program;
};

// A test with a running program whose window has the focus.
class ViewerTest : public DesktopTest
{
  protected:
    void SetUp() override;

    // Stops the start-up spin with "." and returns the entry it stands on, or none.
    int standStill();
};
