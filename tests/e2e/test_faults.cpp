// Faults from outside the program: no display, no window system, its window destroyed by another
// client, a scaling desktop and a small address space.
#include "casename.h"
#include "e2etest.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace
{

// A trailing newline adds no empty line: "x\n" gives exactly one string, and empty text gives an
// empty vector, so the comparison against a one-line vector also rejects a missing or blank
// message.
std::vector<std::string> allLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A display number that no X server on this machine uses.
std::string unusedDisplay()
{
    // Counts up from 57 and returns the first number with neither a lock file nor a socket. For
    // example, if only :57 has /tmp/.X57-lock, the result is ":58".
    for (int n = 57;; ++n) {
        const std::string number = std::to_string(n);
        if (!std::filesystem::exists("/tmp/.X" + number + "-lock") &&
            !std::filesystem::exists("/tmp/.X11-unix/X" + number))
            return ":" + number;
    }
}

} // namespace

// ---- Start-up without a window system ----

struct StartCase {
    const char *name;
    std::vector<std::string> environment; // "@" stands for a display nobody serves
    std::string line;                     // the one line of error output
};

void PrintTo(const StartCase &c, std::ostream *os)
{
    *os << c.name;
}

class NoWindowSystem : public DesktopTest, public testing::WithParamInterface<StartCase>
{
};

TEST_P(NoWindowSystem, EndsWithStatus1AndOneLineNamingWhatIsMissing)
{
    StartCase c = GetParam();
    // One free display is chosen per test and substituted into both the settings and the expected
    // line, so the expected message names the very display the program was given.
    const std::string display = unusedDisplay();
    for (std::string &setting : c.environment)
        if (const auto at = setting.find('@'); at != std::string::npos)
            setting.replace(at, 1, display);
    if (const auto at = c.line.find('@'); at != std::string::npos)
        c.line.replace(at, 1, display);

    launch(Launch{c.environment});
    const auto status = viewer().waitExit(10s);
    ASSERT_TRUE(status.has_value()) << "still running\n" << viewer().describeState();
    // The program must have exited by itself rather than by a signal, with code 1 and exactly one
    // line of error output.
    EXPECT_TRUE(status->exited) << status->describe();
    EXPECT_EQ(status->code, 1) << status->describe();
    const std::string errors = viewer().errorOutput();
    EXPECT_EQ(allLines(errors), std::vector<std::string>{c.line}) << errors;
    // Qt's own platform-plugin failure text contains "Reinstalling", so its absence shows that
    // only the program's one line was printed.
    EXPECT_EQ(errors.find("Reinstalling"), std::string::npos) << errors;
    program.reset();
}

// The case names are printed by PrintTo and form each instance's name, for example
// Faults/NoWindowSystem.DisplayNotSet.
INSTANTIATE_TEST_SUITE_P(
    Faults, NoWindowSystem,
    testing::Values(
        StartCase{"DisplayNobodyServes", {"DISPLAY=@"}, "turntable: cannot open display @"},
        StartCase{
            "DisplayNotSet", {"DISPLAY"}, "turntable: cannot open a display: DISPLAY is not set"},
        StartCase{"UnknownWindowSystem",
                  {"QT_QPA_PLATFORM=nosuch"},
                  "turntable: the window system \"nosuch\" is not available"}),
    ByName{});

// A window system that is missing but has a working one after it: Qt's note about the missing
// one is held back while Qt starts and goes out once it has started.
TEST_F(DesktopTest, QtsNoteOnAMissingWindowSystemGoesOutWhenTheNextOneWorks)
{
    // The platform list names an unknown plugin first and xcb second. Qt falls back to xcb, so the
    // window comes up and ESC must still end it with status 0.
    launchAndWaitReady(Launch{{"QT_QPA_PLATFORM=nosuch;xcb"}});
    viewer().key("Escape");
    const auto status = viewer().waitExit(3s);
    ASSERT_TRUE(status.has_value()) << "still running after ESC";
    EXPECT_TRUE(status->success()) << status->describe();
    // The only unexpected error line allowed is Qt's note about the missing plugin, once, and it
    // must appear even though start-up succeeded.
    EXPECT_EQ(viewer().unexpectedErrorLines(),
              std::vector<std::string>{
                  "qt.qpa.plugin: Could not find the Qt platform plugin \"nosuch\" in \"\""})
        << viewer().errorOutput();
    program.reset();
}

// ---- The window destroyed by another client ----

enum class Destroyed { TopLevel, Picture1 };

void PrintTo(Destroyed d, std::ostream *os)
{
    *os << (d == Destroyed::TopLevel ? "TopLevel" : "Picture1");
}

class WindowDestroyed : public ViewerTest, public testing::WithParamInterface<Destroyed>
{
};

TEST_P(WindowDestroyed, EndsWithStatus1AndALineSayingSo)
{
    Window target = viewer().window();
    // TopLevel destroys the viewer's own window. Picture1 destroys a child instead, found by its
    // exact 1017 by 769 geometry; if several children matched, the last one listed would be
    // chosen.
    if (GetParam() == Destroyed::Picture1) {
        // Picture1's own window: the child as large as the box, 1017 x 769.
        target = noWindow;
        for (const Window child : x().childrenOf(viewer().window())) {
            const auto box = x().geometry(child);
            if (box && box->width == 1017 && box->height == 769)
                target = child;
        }
        ASSERT_NE(target, noWindow) << x().describeWindowsOf(viewer().pid());
    }
    // Whichever window goes, the program must exit with code 1 within 3 s and print only the line
    // saying the window was destroyed.
    x().destroyWindow(target);
    const auto status = viewer().waitExit(3s);
    ASSERT_TRUE(status.has_value()) << "still running 3 s after its window was destroyed";
    EXPECT_TRUE(status->exited) << status->describe();
    EXPECT_EQ(status->code, 1) << status->describe();
    EXPECT_EQ(viewer().unexpectedErrorLines(),
              std::vector<std::string>{"turntable: the window was destroyed"})
        << viewer().errorOutput();
    program.reset();
}

INSTANTIATE_TEST_SUITE_P(Faults, WindowDestroyed,
                         testing::Values(Destroyed::TopLevel, Destroyed::Picture1),
                         [](const testing::TestParamInfo<Destroyed> &param) {
                             // These names match PrintTo, so the instance names and printed
                             // parameters agree.
                             return param.param == Destroyed::TopLevel ? "TopLevel" : "Picture1";
                         });

// ---- Qt's scale factor ----

struct ScaleCase {
    const char *name;
    double factor;
};

void PrintTo(const ScaleCase &c, std::ostream *os)
{
    *os << c.name;
}

class ScaleFactor : public DesktopTest, public testing::WithParamInterface<ScaleCase>
{
  protected:
    // Every test in this suite starts from a viewer already launched at the case's scale factor
    // and ready. A fatal failure in the base SetUp skips the launch, and gtest then skips the test
    // body.
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure())
            return;
        // The second Launch field carries the scale factor; the empty first field adds no
        // environment settings.
        launchAndWaitReady(Launch{{}, GetParam().factor});
    }
};

// The rest view as Qt draws it scaled without smoothing: each device pixel shows the picture
// pixel under its top-left corner.
RgbImage scaledNearest(const RgbImage &picture, double factor, int width, int height)
{
    // Each device pixel reads picture pixel (floor(x/factor), floor(y/factor)), clamped to the
    // last column and row, and pixels are appended row after row. For example, at 1.5 device
    // column 4 reads picture column 2 (4/1.5 = 2.67), and at 0.5 device column 3 reads picture
    // column 6.
    RgbImage scaled{width, height, {}};
    for (int y = 0; y < height; ++y) {
        const int py = std::min(picture.height - 1, static_cast<int>(y / factor));
        for (int x = 0; x < width; ++x) {
            const int px = std::min(picture.width - 1, static_cast<int>(x / factor));
            const std::uint8_t *p = picture.pixel(px, py);
            scaled.rgb.insert(scaled.rgb.end(), p, p + 3);
        }
    }
    return scaled;
}

TEST_P(ScaleFactor, WindowShowsTheUnscaledViewScaled)
{
    const double factor = GetParam().factor;
    viewer().key("space");
    ASSERT_TRUE(viewer().waitForPicture(ReferencePictures::restView, 3s))
        << "the rest view did not show";

    const auto shot = viewer().captureClient();
    ASSERT_TRUE(shot.has_value());
    // The client area must be 634 by 482 scaled and rounded: 951 by 723 at 1.5, 317 by 241 at 0.5
    // and 1268 by 964 at 2.
    ASSERT_EQ(shot->width, std::lround(634 * factor));
    ASSERT_EQ(shot->height, std::lround(482 * factor));

    // The frame: the picture scaled, from client pixel (2, 2) scaled.
    const Rect area = viewer().deviceFrameArea();
    EXPECT_EQ(area.x, std::lround(2 * factor));
    // The frame is the client width less the 2-pixel border on each side (634 - 4 = 632), scaled,
    // so 948 at 1.5.
    ASSERT_EQ(area.width, std::lround(632 * factor));
    const auto frame = x().capture(viewer().window(), area);
    ASSERT_TRUE(frame.has_value());
    const RgbImage expected =
        scaledNearest(E2eEnvironment::pictures()->picture(ReferencePictures::restView), factor,
                      area.width, area.height);
    EXPECT_LE(ReferencePictures::score(*frame, expected), 1.0);

    // The border's two lines, each as wide as the factor where that is whole.
    const int band = static_cast<int>(factor);
    if (band >= 1 && band == factor) {
        auto colour = [&](int px, int py) {
            const std::uint8_t *p = shot->pixel(px, py);
            // Packs a pixel into one 0xRRGGBB integer so colours compare as single values.
            return (p[0] << 16) | (p[1] << 8) | p[2];
        };
        const int outer = colour(0, 0);
        const int inner = colour(band, band);
        EXPECT_NE(outer, inner);
        // Only the left and top edges are checked. With band 2, columns 0 and 1 must be the outer
        // colour over the full height, and columns 2 and 3 the inner colour from row 2 down, where
        // they no longer cross the outer line; the same holds for the rows.
        for (int i = 0; i < band; ++i) {
            for (int y = 0; y < shot->height; ++y) {
                ASSERT_EQ(colour(i, y), outer) << "column " << i << " row " << y;
                if (y >= band) {
                    ASSERT_EQ(colour(band + i, y), inner) << "column " << band + i << " row " << y;
                }
            }
            for (int x0 = 0; x0 < shot->width; ++x0) {
                ASSERT_EQ(colour(x0, i), outer) << "row " << i << " column " << x0;
                if (x0 >= band) {
                    ASSERT_EQ(colour(x0, band + i), inner)
                        << "row " << band + i << " column " << x0;
                }
            }
        }
    }
}

TEST_P(ScaleFactor, PointerMotionInSpeedModeTurnsTheLoopFast)
{
    // At (300, 200) unscaled the interval becomes a millisecond or two.
    viewer().pointTo(300, 200);
    // The watch stops early once more than six pictures are seen. The 500 ms ticks alone give only
    // two in a second, so six changes show that motion at this factor still sets the fast
    // interval.
    const Observation seen =
        viewer().watch(1000ms, [](const std::vector<int> &shown) { return shown.size() > 6; });
    EXPECT_GE(seen.changes(), 6) << seen.describe();
}

// Factors 2.0, 0.5 and 1.5 cover a whole enlargement, a reduction and a fractional enlargement.
INSTANTIATE_TEST_SUITE_P(Faults, ScaleFactor,
                         testing::Values(ScaleCase{"Double", 2.0}, ScaleCase{"Half", 0.5},
                                         ScaleCase{"OneAndAHalf", 1.5}),
                         ByName{});

// ---- A small address space ----

class AddressSpace : public DesktopTest, public testing::WithParamInterface<long>
{
};

// Qt cannot start its threads, load its window system or the pictures cannot be held: either it
// works and ESC ends it, or it ends with status 1 and one line.
TEST_P(AddressSpace, EitherWorksOrEndsWithOneLine)
{
    // The third Launch field is the address-space limit in KiB, as the printed line reports it.
    launch(Launch{{}, 1.0, GetParam()});
    bool escaped = false;
    // The conditions are checked in order. ESC is sent only if a window appears, takes focus and
    // shows something other than the rest view within 5 s; otherwise the program must end on its
    // own.
    if (viewer().waitForWindow(15s) && viewer().waitForFocus(10s) &&
        viewer().waitForChange(ReferencePictures::restView, 5s) != Identification::none) {
        viewer().key("Escape");
        escaped = true;
    }
    const auto status = viewer().waitExit(3s);
    ASSERT_TRUE(status.has_value())
        << (escaped ? "ESC did not end it\n" : "no working window\n") << viewer().describeState();
    ASSERT_TRUE(status->exited) << status->describe() << "\n" << viewer().errorOutput();
    const std::vector<std::string> lines = viewer().unexpectedErrorLines();
    // Status 0 is accepted only after ESC and with no unexpected error output. Any other exit must
    // be code 1 with exactly one line.
    if (status->code == 0) {
        EXPECT_TRUE(escaped);
        EXPECT_TRUE(lines.empty()) << viewer().errorOutput();
    } else {
        EXPECT_EQ(status->code, 1);
        ASSERT_EQ(lines.size(), 1u) << viewer().errorOutput();
        // rfind with position 0 checks only the start, so the line must begin with "turntable: ".
        EXPECT_EQ(lines[0].rfind("turntable: ", 0), 0u) << lines[0];
    }
    // Each limit's outcome goes into the test report and standard output, so one run shows from
    // which limit on the program works.
    RecordProperty("outcome", status->code == 0 ? "works" : lines.empty() ? "" : lines[0]);
    std::cout << "address space " << GetParam() << " KiB: "
              << (status->code == 0 ? "works"
                  : lines.empty()   ? ""
                                    : lines[0])
              << "\n";
    program.reset();
}

INSTANTIATE_TEST_SUITE_P(Faults, AddressSpace,
                         testing::Values(100000L, 110000L, 120000L, 130000L, 150000L, 200000L,
                                         300000L, 450000L, 700000L),
                         [](const testing::TestParamInfo<long> &param) {
                             // The limit in KiB is divided by 1000 for the name, so 110000 becomes
                             // Limit110MB.
                             return "Limit" + std::to_string(param.param / 1000) + "MB";
                         });
