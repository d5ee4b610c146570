/*
 * Provides the shared gtest scaffolding for the end-to-end tests. One global environment creates
 * the decoded reference pictures and a virtual X desktop for the whole run. DesktopTest checks
 * that both exist and launches the viewer on demand. On teardown it stops the program and fails
 * the test on unexpected error output. ViewerTest also launches and waits until the viewer is
 * ready before each test body.
 */
#include "e2etest.h"

#include <iostream>

namespace
{

std::unique_ptr<VirtualDesktop> theDesktop;
std::unique_ptr<ReferencePictures> thePictures;

std::string currentTestLabel()
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Parameterised names such as "Moves/ViewerTest.step/2" become "Moves_ViewerTest.step_2", with
    // no '/' left.
    std::string label = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
    for (char &c : label) {
        if (c == '/')
            c = '_';
    }
    return label;
}

void parkPointer()
{
    E2eEnvironment::desktop()->movePointer(0, 0);
}

} // namespace

void E2eEnvironment::SetUp()
{
    try {
        // If the pictures cannot be read, the desktop is not created either, and every DesktopTest
        // then fails in SetUp.
        thePictures = std::make_unique<ReferencePictures>(FRAMES_DIR);
        theDesktop = std::make_unique<VirtualDesktop>();
    } catch (const std::exception &error) {
        FAIL() << error.what();
    }
}

void E2eEnvironment::TearDown()
{
    // Any failed test keeps the desktop's files for inspection.
    if (theDesktop && !::testing::UnitTest::GetInstance()->Passed()) {
        theDesktop->keepFiles();
        std::cerr << "Logs kept in " << theDesktop->directory() << "\n";
    }
    theDesktop.reset();
}

VirtualDesktop *E2eEnvironment::desktop()
{
    return theDesktop.get();
}

const ReferencePictures *E2eEnvironment::pictures()
{
    return thePictures.get();
}

void DesktopTest::SetUp()
{
    ASSERT_NE(E2eEnvironment::desktop(), nullptr) << "no X server";
    ASSERT_NE(E2eEnvironment::pictures(), nullptr) << "no stored pictures";
}

void DesktopTest::TearDown()
{
    finishProgram();
}

void DesktopTest::finishProgram()
{
    if (!program)
        return;
    program->stop();
    const std::vector<std::string> unexpected = program->unexpectedErrorLines();
    // On failure, the whole error output is printed, not only the unexpected lines.
    EXPECT_TRUE(unexpected.empty()) << "error output:\n" << program->errorOutput();
    program.reset();
    parkPointer();
}

void DesktopTest::launch(const Launch &how)
{
    parkPointer();
    program = std::make_unique<Viewer>(x(), *E2eEnvironment::pictures(), currentTestLabel(), how);
}

void DesktopTest::launchAndWaitReady(const Launch &how)
{
    launch(how);
    ASSERT_TRUE(program->waitForWindow(10s)) << "no window\n" << program->describeState();
    ASSERT_TRUE(program->waitForFocus(10s)) << "the window did not get the focus\n"
                                            << program->describeState();
    // Input reaches the picture only once loading is over: the first tick shows that it is.
    ASSERT_NE(program->waitForChange(ReferencePictures::restView, 5s), Identification::none)
        << "no tick after the start\n"
        << program->describeState();
}

void ViewerTest::SetUp()
{
    DesktopTest::SetUp();
    // An ASSERT failing in the base SetUp only returns from that call, so the fatal failure must
    // be checked here before launching.
    if (HasFatalFailure())
        return;
    launchAndWaitReady();
}

int ViewerTest::standStill()
{
    viewer().key("period");
    // The next tick steps once more. Standing, the entry then stays over two tick intervals,
    // which a spin never does.
    return viewer().waitUntilSteady(1000ms, 5s);
}

// AddGlobalTestEnvironment hands the environment to gtest, which runs its SetUp before the first
// test and its TearDown after the last.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new E2eEnvironment);
    return RUN_ALL_TESTS();
}
