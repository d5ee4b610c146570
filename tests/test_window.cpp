// The Qt window on the offscreen platform: its build, its drawing, input translation, Timer1
// and the runtime's handling of handlers.
#include "casename.h"
#include "dunekotazel.h"
#include "formwindow.h"
#include "imagebox.h"
#include "picturebox.h"
#include "qtpicture.h"
#include "qtruntime.h"
#include "storedpictures.h"
#include "ticktimer.h"
#include "windowdescription.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace wd = WindowDescription;

// Decodes the stored pictures once for the whole test run; every test compares against these same
// shared objects, so pointer equality means the very same picture.
const StoredPictures::Pictures &decoded()
{
    static const StoredPictures::Pictures pictures = PictureDecoder().take();
    return pictures;
}

// Dereferences the shared picture, so it must not be empty.
const QImage &imageOf(const PictureRef &picture)
{
    return QtPicture::imageOf(*picture);
}

// ASSERT only returns from this helper; the caller goes on even when the window never became
// exposed, but the test is marked failed.
void showAndExpose(QWidget &window)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
}

// ---- Window build and drawing ----

TEST(Window, TitleFlagsAndFixedSize)
{
    FormWindow window(decoded());
    showAndExpose(window);

    EXPECT_EQ(window.objectName(), QStringLiteral("DunEKo_Tazel"));
    // The padding counts add up as 18 + 21 + 2 + 14 + 39 + 30 = 124, which the size check confirms
    // before the text is compared.
    const std::string title = std::string(18, ' ') + "velmarok QELT-Drovish" + "  " +
                              "Kelmarin Tazel" + std::string(39, ' ') +
                              "Use: ESC , . /  Mouse SpaceBar";
    ASSERT_EQ(title.size(), 124u);
    EXPECT_EQ(window.windowTitle().toStdString(), title);

    // On top of the customised frame only the title hint is asked for; close, minimise, maximise
    // and the system menu must be absent.
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Window));
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    for (const Qt::WindowType hint : {Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
                                      Qt::WindowMaximizeButtonHint, Qt::WindowSystemMenuHint})
        EXPECT_FALSE(flags.testFlag(hint)) << hint;

    // Size, minimum and maximum all equal the client size, so the window cannot be resized.
    const QSize client(634, 482);
    EXPECT_EQ(window.size(), client);
    EXPECT_EQ(window.minimumSize(), client);
    EXPECT_EQ(window.maximumSize(), client);
    EXPECT_FALSE(window.windowIcon().isNull());
}

TEST(Window, Picture1ShowsTheFrameInsideItsBorder)
{
    FormWindow window(decoded());
    const PictureBox *picture = window.picture1();
    // Picture1 is larger than the 634 x 482 client, so the client shows the left and top 2-pixel
    // border and the whole 632 x 480 frame, while Picture1's right and bottom parts lie outside
    // the window.
    EXPECT_EQ(picture->geometry(), QRect(0, 0, 1017, 769));
    // Before the runtime starts, Picture1 holds the shared stored picture 1 itself.
    EXPECT_EQ(picture->picture().get(), decoded()[1].get());
    EXPECT_EQ(picture->focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(picture->hasMouseTracking());
    showAndExpose(window);
    EXPECT_TRUE(picture->isVisible());

    // Converted to RGB32 so pixel values compare with the decoded frames, which use that format.
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage &frame = imageOf(decoded()[1]);
    ASSERT_EQ(shot.size(), QSize(634, 482));
    // Client (2,2) is frame (0,0) and client (633,481) is frame (631,479): a fixed 2-pixel offset
    // in both directions.
    EXPECT_EQ(shot.pixel(2, 2), frame.pixel(0, 0));
    EXPECT_EQ(shot.pixel(633, 481), frame.pixel(631, 479));
    EXPECT_TRUE(shot.copy(PictureBox::frameRect()) == frame);

    // Sunken border: dark grey outside, black inside, on the left and the top.
    EXPECT_EQ(shot.pixel(0, 100), qRgb(128, 128, 128));
    EXPECT_EQ(shot.pixel(100, 0), qRgb(128, 128, 128));
    EXPECT_EQ(shot.pixel(1, 100), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(100, 1), qRgb(0, 0, 0));
}

// Counts Picture1's paint events and the area they cover.
class PaintCounter : public QObject
{
  public:
    int paints = 0;
    QRegion painted;

  protected:
    // Counts every paint event and adds its region to the union, then passes the event on
    // unchanged so Picture1 still paints.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted += static_cast<QPaintEvent *>(event)->region();
        }
        return QObject::eventFilter(watched, event);
    }
};

TEST(Window, SettingAPictureRepaintsOnlyTheFrameAndOnlyOnChange)
{
    FormWindow window(decoded());
    showAndExpose(window);
    // Paints pending from showing are flushed before the filter is installed, so only paints
    // caused by the test are counted.
    QCoreApplication::processEvents();
    PaintCounter counter;
    window.picture1()->installEventFilter(&counter);

    // Setting the picture already shown must not schedule any repaint.
    window.picture1()->setPicture(decoded()[1]);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);

    window.picture1()->setPicture(decoded()[7]);
    // A change repaints asynchronously, so the test waits up to 5 s for the first paint.
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 5000));
    // The union of all paints must equal frameRect exactly, so the border is never repainted.
    EXPECT_EQ(counter.painted, QRegion(PictureBox::frameRect()));
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(shot.copy(PictureBox::frameRect()) == imageOf(decoded()[7]));
}

TEST(Window, Image1ElementsAreHiddenAndHoldTheDecodedPictures)
{
    FormWindow window(decoded());
    showAndExpose(window);
    // Elements 0 to 24 each hold the matching decoded picture in a hidden widget; indexes outside
    // that range give null instead of an element.
    for (int i = 0; i < 25; ++i) {
        SCOPED_TRACE(i);
        const ImageBox *image = window.image1(i);
        ASSERT_NE(image, nullptr);
        EXPECT_FALSE(image->isVisible());
        EXPECT_EQ(image->geometry(), QRect(0, 0, 632, 480));
        EXPECT_EQ(image->picture().get(), decoded()[static_cast<std::size_t>(i)].get());
    }
    EXPECT_EQ(window.image1(-1), nullptr);
    EXPECT_EQ(window.image1(25), nullptr);
}

TEST(Window, Timer1RunsAtItsStartInterval)
{
    FormWindow window(decoded());
    EXPECT_EQ(window.timer1()->parent(), &window);
    // Timer1 is a child of the window and is already running at 500 ms once the window is built,
    // before the runtime starts.
    EXPECT_EQ(window.timer1()->interval(), 500);
    EXPECT_TRUE(window.timer1()->isRunning());
}

// A row by its `name` in failure messages.
template <class Row>
requires requires(const Row &row)
{
    row.name;
}
// gtest picks this for any row type with a name member, so parameter listings print the name
// rather than raw bytes.
void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

// A client pixel and the scaled point PictureBox::toScale must give for it.
struct ScaleCase {
    QPoint pixel;
    float x;
    float y;
};

TEST(Window, PointerPositionInPicture1Scale)
{
    // The area inside the 2-pixel border is 1013 x 765 pixels; the scale spans it with these
    // single-precision widths.
    const float innerWidth = 1013.0f;
    const float innerHeight = 765.0f;
    // The bit patterns pin exact float widths, so the expected values below can be compared with
    // EXPECT_EQ rather than with a tolerance.
    const float scaleWidth = std::bit_cast<float>(0x416F47B1u);
    const float scaleHeight = std::bit_cast<float>(0x416ECCD1u);
    // Each expected value is (pixel - 2) times the scale width divided by 1013, or by 765
    // vertically, multiplied before dividing because exact float equality depends on that order.
    // (0,1) lies on the border and gives negative values, and (1015,767) is the last inner pixel,
    // which reaches the full width.
    const ScaleCase cases[] = {
        {{2, 2}, 0.0f, 0.0f},
        {{633, 481}, 631.0f * scaleWidth / innerWidth, 479.0f * scaleHeight / innerHeight},
        {{0, 1}, -2.0f * scaleWidth / innerWidth, -1.0f * scaleHeight / innerHeight},
        {{1015, 767}, scaleWidth, scaleHeight},
    };
    for (const ScaleCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixel.x() << "," << c.pixel.y());
        const PictureBox::ScaledPoint point = PictureBox::toScale(c.pixel);
        EXPECT_EQ(point.x, c.x);
        EXPECT_EQ(point.y, c.y);
    }
    const PictureBox::ScaledPoint corner = PictureBox::toScale({633, 481});
    // The far visible corner lands near 9.3155 and 9.3452, the coordinates the speed-mode tests
    // use for the last shown pixel.
    EXPECT_NEAR(corner.x, 9.3155, 1e-4);
    EXPECT_NEAR(corner.y, 9.3452, 1e-4);
}

TEST(Window, ButtonAndShiftStatesAsHandlerCodes)
{
    // Button codes add 1 for left, 2 for right and 4 for middle, so left plus middle gives 5;
    // shift codes add 1 for shift, 2 for control and 4 for alt.
    EXPECT_EQ(PictureBox::buttonCode(Qt::NoButton), 0);
    EXPECT_EQ(PictureBox::buttonCode(Qt::LeftButton), 1);
    EXPECT_EQ(PictureBox::buttonCode(Qt::RightButton), 2);
    EXPECT_EQ(PictureBox::buttonCode(Qt::LeftButton | Qt::MiddleButton), 5);
    EXPECT_EQ(PictureBox::shiftCode(Qt::NoModifier), 0);
    EXPECT_EQ(PictureBox::shiftCode(Qt::ShiftModifier), 1);
    EXPECT_EQ(PictureBox::shiftCode(Qt::ControlModifier), 2);
    EXPECT_EQ(PictureBox::shiftCode(Qt::ShiftModifier | Qt::AltModifier), 5);
}

// ---- Stored pictures ----

TEST(StoredPictures, DecodeToOpaqueFramesAndShareEqualStreams)
{
    const StoredPictures::Pictures &pictures = decoded();
    // Every stored picture must decode to a 632 x 480 RGB32 image with alpha 0xFF everywhere; the
    // row scan stops at the first row that is not fully opaque.
    for (int i = 0; i < StoredPictures::count; ++i) {
        SCOPED_TRACE(i);
        const auto ui = static_cast<std::size_t>(i);
        ASSERT_TRUE(pictures[ui]);
        const QImage &image = imageOf(pictures[ui]);
        ASSERT_EQ(image.size(), QSize(632, 480));
        ASSERT_EQ(image.format(), QImage::Format_RGB32);
        bool opaque = true;
        for (int y = 0; y < image.height() && opaque; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            opaque = std::all_of(line, line + image.width(),
                                 [](QRgb pixel) { return qAlpha(pixel) == 0xFF; });
        }
        EXPECT_TRUE(opaque);

        const StoredPictures::Stream stream = StoredPictures::stream(i);
        // Against every earlier index j, two pictures must share one object exactly when their
        // streams are byte-equal, and be distinct objects otherwise.
        for (int j = 0; j < i; ++j) {
            const StoredPictures::Stream other = StoredPictures::stream(j);
            const bool equalBytes = std::ranges::equal(stream, other);
            EXPECT_EQ(equalBytes, pictures[ui].get() == pictures[static_cast<std::size_t>(j)].get())
                << "pictures " << j << " and " << i;
        }
    }
}

TEST(StoredPictures, ThreadedDecodeMatchesASingleDecode)
{
    // Pictures 1, 12 and 24 decoded alone must match, pixel for pixel, what the shared decoder
    // produced.
    for (const int i : {1, 12, 24}) {
        const QImage single = StoredPictures::decode(StoredPictures::stream(i), "picture");
        EXPECT_TRUE(single == imageOf(decoded()[static_cast<std::size_t>(i)])) << i;
    }
}

// A JPEG stream of one solid RGB colour.
std::vector<unsigned char> encodedJpeg(int width, int height,
                                       std::array<unsigned char, 3> rgb = {0x80, 0x80, 0x80})
{
    // Packed RGB, three bytes per pixel, every pixel the same colour.
    std::vector<unsigned char> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), rgb.begin(), rgb.end());
    tjhandle handle = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    // A pitch of 0 tells TurboJPEG the rows are width times three bytes apart; quality 90 with
    // 4:2:0 subsampling.
    const int result = tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &size,
                                   TJSAMP_420, 90, 0);
    std::vector<unsigned char> bytes;
    // If compression fails the result is an empty vector.
    if (result == 0)
        bytes.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

struct FaultyStream {
    const char *what;
    std::vector<unsigned char> bytes;
};

std::vector<FaultyStream> faultyStreams()
{
    // A real stored stream, cut in half for the truncated case.
    const StoredPictures::Stream good = StoredPictures::stream(2);
    const unsigned char garbage[] = {0xFF, 0xD8, 0x12, 0x34, 0x56, 0x78, 0x9A};
    return {
        {"empty", {}},
        {"garbage", {std::begin(garbage), std::end(garbage)}},
        {"truncated", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)}},
        {"wrong size", encodedJpeg(64, 48)},
        // Wrong in one dimension only: a taller one would overrun the frame it is decoded into.
        {"wrong height", encodedJpeg(632, 48)},
        {"wrong width", encodedJpeg(600, 480)},
        {"too tall", encodedJpeg(632, 520)},
    };
}

// Every faulty stream must throw a DecodeError whose message contains the name passed to decode;
// decoding without error fails the case.
TEST(StoredPictures, AFaultyStreamIsAnErrorNamingThePicture)
{
    for (const FaultyStream &faulty : faultyStreams()) {
        SCOPED_TRACE(faulty.what);
        try {
            StoredPictures::decode(faulty.bytes, "stored picture 7");
            ADD_FAILURE() << "decoded without error";
        } catch (const DecodeError &error) {
            EXPECT_NE(std::string(error.what()).find("stored picture 7"), std::string::npos)
                << error.what();
        }
    }
}

TEST(StoredPictures, ASolidRedPictureDecodesRed)
{
    // After 4:2:0 JPEG compression, solid red comes back close to pure red but not exactly, so
    // each channel is checked within 0x10 of its target at the centre pixel.
    const QImage image = StoredPictures::decode(encodedJpeg(632, 480, {0xFF, 0, 0}), "red");
    const QRgb pixel = image.pixel(316, 240);
    EXPECT_GE(qRed(pixel), 0xF0) << std::hex << pixel;
    EXPECT_LE(qGreen(pixel), 0x10) << std::hex << pixel;
    EXPECT_LE(qBlue(pixel), 0x10) << std::hex << pixel;
}

TEST(StoredPictures, TheDecoderReportsTheFaultyPicture)
{
    const std::vector<unsigned char> wrongSize = encodedJpeg(64, 48);
    StoredPictures::Streams streams = StoredPictures::streams();
    // Only picture 7 is replaced, so the error from take must be the one for picture 7.
    streams[7] = wrongSize;
    PictureDecoder decoder(streams);
    try {
        decoder.take();
        ADD_FAILURE() << "decoded without error";
    } catch (const DecodeError &error) {
        // The message is the picture's name followed by the found and the required size.
        EXPECT_EQ(std::string(error.what()),
                  StoredPictures::name(7) + " is 64x48 pixels instead of 632x480");
    }
}

struct StartupCase {
    const char *what;
    int faulty; // the stored picture whose stream is replaced
    std::vector<unsigned char> bytes;
};

// The start-up picture alone decides whether the window can open; a fault in any other picture
// shows when that picture is taken.
TEST(StoredPictures, WaitingForOnePictureReportsThatPictureOnly)
{
    const std::vector<unsigned char> wrongSize = encodedJpeg(64, 48);
    // A fault in the start-up picture 1, in loop entry 7, and in the rest view 0, the last one an
    // empty stream.
    const StartupCase cases[] = {
        {"start-up picture", 1, wrongSize}, {"loop entry", 7, wrongSize}, {"rest view", 0, {}}};
    for (const StartupCase &c : cases) {
        SCOPED_TRACE(c.what);
        StoredPictures::Streams streams = StoredPictures::streams();
        streams[static_cast<std::size_t>(c.faulty)] = c.bytes;
        PictureDecoder decoder(streams);
        // Each picture is waited on in turn: every other one must come through, and only the
        // faulty one throws.
        for (int i = 0; i < StoredPictures::count; ++i) {
            SCOPED_TRACE(i);
            if (i != c.faulty) {
                EXPECT_NO_THROW(decoder.wait(i));
                continue;
            }
            try {
                decoder.wait(i);
                ADD_FAILURE() << "waited without error";
            } catch (const DecodeError &error) {
                // rfind with start position 0 checks that the message begins with the picture's
                // name.
                EXPECT_EQ(std::string(error.what()).rfind(StoredPictures::name(i), 0), 0u)
                    << error.what();
            }
        }
    }
}

// Stored pictures decoded already, but for one whose pixels the test finishes by hand.
struct OnePending {
    // Copies the shared set and replaces one entry with a pending QtPicture built from a copy of
    // that entry's decoded image; the test completes it with finish.
    explicit OnePending(int index)
        : pictures(decoded()),
          pending(QtPicture::pending(imageOf(decoded()[static_cast<std::size_t>(index)]).copy()))
    {
        pictures[static_cast<std::size_t>(index)] = pending;
    }

    StoredPictures::Pictures pictures;
    std::shared_ptr<QtPicture> pending;
};

TEST(Window, TakingAnElementsPictureWaitsForThatPictureOnly)
{
    OnePending set(7);
    FormWindow window(set.pictures);

    // Signals the helper thread once every other element has been taken.
    std::promise<void> othersTaken;
    std::atomic<bool> forced{false};
    std::atomic<bool> finished{false};
    // The thread waits up to 10 s for that signal and records in forced whether it timed out; 50
    // ms later it sets finished and completes picture 7.
    std::thread decoding([&] {
        // Had taking another element waited for picture 7, it would wait here for good.
        if (othersTaken.get_future().wait_for(std::chrono::seconds(10)) ==
            std::future_status::timeout)
            forced = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
        set.pending->finish({});
    });
    // Every element but 7 must come back at once, holding the shared decoded picture.
    for (int i = 0; i < wd::imageCount; ++i) {
        if (i == 7)
            continue;
        EXPECT_EQ(window.image1(i)->picture().get(), decoded()[static_cast<std::size_t>(i)].get())
            << i;
    }
    othersTaken.set_value();

    // Taking element 7 must block until the thread completes it, so finished is already true when
    // this returns.
    const PictureRef &seventh = window.image1(7)->picture();
    EXPECT_TRUE(finished) << "taken before its pixels were complete";
    decoding.join();
    EXPECT_FALSE(forced) << "taking the other elements waited for picture 7";
    // The element holds the pending object itself, whose pixels now match the decoded picture 7.
    EXPECT_EQ(seventh.get(), set.pending.get());
    EXPECT_TRUE(imageOf(seventh) == imageOf(decoded()[7]));
}

struct LoadingFaultCase {
    const char *what;
    int faulty;
    std::vector<unsigned char> bytes;
    std::string printed; // the whole line, or its start where the decoder words the reason
};

// A picture that does not decode ends the program when loading takes it: one line naming the
// picture, status 1, and loading goes no further.
TEST(RuntimeFaults, APictureThatDoesNotDecodeEndsLoadingWithALineNamingIt)
{
    const StoredPictures::Stream good = StoredPictures::stream(2);
    // Picture 7 has a wrong size, picture 24 is empty and picture 12 is truncated; only the
    // truncated case leaves the reason to the decoder.
    const LoadingFaultCase cases[] = {
        {"wrong size", 7, encodedJpeg(64, 48),
         "turntable: stored picture 7 (:/frames/frame07.jpg) is 64x48 pixels instead of "
         "632x480\n"},
        {"empty",
         24,
         {},
         "turntable: stored picture 24 (:/frames/frame24.jpg) does not decode: the stream is "
         "empty\n"},
        {"truncated",
         12,
         {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)},
         "turntable: stored picture 12 (:/frames/frame12.jpg) does not decode: "},
    };
    for (const LoadingFaultCase &c : cases) {
        SCOPED_TRACE(c.what);
        StoredPictures::Streams streams = StoredPictures::streams();
        streams[static_cast<std::size_t>(c.faulty)] = c.bytes;
        PictureDecoder decoder(streams);
        // The window is built from the decoder's pictures while any fault is still unreported; it
        // surfaces in the loading that start runs.
        FormWindow window(decoder.pictures());
        QtRuntime runtime(window);
        DunEKo_Tazel form(runtime);
        runtime.connectForm(form);
        std::vector<int> statuses;
        // The exit hook records each status, so the test process keeps running after the program
        // ends.
        runtime.setExitHook([&](int status) { statuses.push_back(status); });

        // Stderr is captured around start, where loading takes the pictures and the fault is
        // printed.
        testing::internal::CaptureStderr();
        runtime.start();
        const std::string printed = testing::internal::GetCapturedStderr();
        // The offscreen platform adds notes of its own.
        std::vector<std::string> ours;
        std::istringstream lines(printed);
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("turntable"))
                ours.push_back(line + "\n");
        ASSERT_EQ(ours.size(), 1u) << printed;
        EXPECT_EQ(ours[0].substr(0, c.printed.size()), c.printed);
        EXPECT_EQ(statuses, std::vector<int>{1});
        // Stopped inside loading: Picture1 still hidden, no start state.
        EXPECT_FALSE(window.picture1()->isVisible());
        EXPECT_EQ(form.v2, 0);
    }
}

// ---- Timer1 ----

class TickTimerTest : public testing::TestWithParam<TickTimer::Clock>
{
};

TEST_P(TickTimerTest, NegativeIntervalIsRefused)
{
    // A refused interval throws RuntimeError and leaves both the interval and the running state as
    // they were.
    TickTimer timer(wd::timerIntervalMs, nullptr, GetParam());
    EXPECT_THROW(timer.setInterval(-1), RuntimeError);
    EXPECT_EQ(timer.interval(), wd::timerIntervalMs);
    EXPECT_TRUE(timer.isRunning());
}

TEST_P(TickTimerTest, ZeroStopsTheTicks)
{
    TickTimer timer(1, nullptr, GetParam());
    QSignalSpy ticks(&timer, &TickTimer::timeout);
    // One tick is awaited first, so the check proves that a running timer stops, not one that
    // never started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.count() > 0; }, 5000));
    timer.setInterval(0);
    EXPECT_FALSE(timer.isRunning());
    // Forgets the earlier ticks so only ticks after the stop would count.
    ticks.clear();
    QTest::qWait(50);
    EXPECT_EQ(ticks.count(), 0);
}

TEST_P(TickTimerTest, SettingTheSameIntervalKeepsTheCountdown)
{
    TickTimer timer(50, nullptr, GetParam());
    QSignalSpy ticks(&timer, &TickTimer::timeout);
    QElapsedTimer elapsed;
    elapsed.start();
    // The same 50 ms is set every 10 ms for 200 ms; if that restarted the countdown, no tick would
    // ever arrive.
    while (elapsed.elapsed() < 200) {
        timer.setInterval(50);
        QTest::qWait(10);
    }
    EXPECT_GT(ticks.count(), 0);
}

TEST_P(TickTimerTest, ANewIntervalTakesEffectAtOnce)
{
    // With a 100 s countdown running, a tick within 5 s proves that the 20 ms interval replaced it
    // at once.
    TickTimer timer(100'000, nullptr, GetParam());
    QSignalSpy ticks(&timer, &TickTimer::timeout);
    timer.setInterval(20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.count() > 0; }, 5000));
}

TEST_P(TickTimerTest, OneMillisecondIntervalTicks)
{
    TickTimer timer(1, nullptr, GetParam());
    QSignalSpy ticks(&timer, &TickTimer::timeout);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.count() >= 2; }, 5000));
}

TEST_P(TickTimerTest, TheFirstTickComesNoEarlierThanTheInterval)
{
    QElapsedTimer elapsed;
    elapsed.start();
    TickTimer timer(200, nullptr, GetParam());
    QSignalSpy ticks(&timer, &TickTimer::timeout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.count() > 0; }, 5000));
    // 180 rather than 200 leaves 20 ms of slack for timer granularity.
    EXPECT_GE(elapsed.elapsed(), 180);
}

TEST_P(TickTimerTest, ABlockedThreadGetsOneTickForTheMissedOnes)
{
    TickTimer timer(100, nullptr, GetParam());
    QSignalSpy ticks(&timer, &TickTimer::timeout);
    // Sleeping blocks the event loop for about six 100 ms intervals; the missed ticks must arrive
    // as exactly one.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.count() > 0; }, 5000));
    EXPECT_EQ(ticks.count(), 1);
}

// Each timer test above runs once with each clock.
INSTANTIATE_TEST_SUITE_P(Clocks, TickTimerTest,
                         testing::Values(TickTimer::Clock::System, TickTimer::Clock::QtTimer),
                         [](const testing::TestParamInfo<TickTimer::Clock> &param) {
                             return param.param == TickTimer::Clock::System ? "System" : "QtTimer";
                         });

#ifdef __linux__
TEST(TickTimer, UsesTheTimerFileOnLinux)
{
    // Built with the default clock argument.
    TickTimer timer(wd::timerIntervalMs, nullptr);
    EXPECT_TRUE(timer.usesTimerFile());
}
#endif

// ---- Runtime and handlers ----

class RuntimeTest : public testing::Test
{
  protected:
    // Members are built in declaration order: window, then runtime on the window, then form on the
    // runtime. This lets the constructor connect the form and install a hook that records exit
    // statuses instead of exiting.
    RuntimeTest()
    {
        runtime.connectForm(form);
        runtime.setExitHook([this](int status) { statuses.push_back(status); });
    }

    PictureBox *picture() { return window.picture1(); }

    FormWindow window{decoded()};
    QtRuntime runtime{window};
    DunEKo_Tazel form{runtime};
    std::vector<int> statuses;
};

TEST_F(RuntimeTest, NoHandlerRunsBeforeStart)
{
    // Key, click and tick signals emitted before start must reach no handler and leave the window
    // hidden.
    emit picture()->keyTyped(',');
    emit picture()->clicked();
    emit window.timer1()->timeout();
    EXPECT_EQ(form.n, 0);
    EXPECT_EQ(form.nm, 0);
    EXPECT_EQ(form.l, 0);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(RuntimeTest, StartShowsTheWindowAndActivatesOnce)
{
    runtime.start();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(picture()->isVisible());
    EXPECT_EQ(window.focusWidget(), picture());
    EXPECT_EQ(form.v2, 24);
    EXPECT_EQ(form.l, 6);
    EXPECT_EQ(picture()->picture().get(), decoded()[0].get());

    // A second start must not activate again: l, set to 3 here, is left alone and nothing ends.
    form.l = 3;
    runtime.start();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.l, 3);
    EXPECT_TRUE(statuses.empty());
}

TEST_F(RuntimeTest, HandlerFaultPrintsOneLineAndEndsWithStatus1)
{
    runtime.start();
    form.hl = 1; // the next frame index lies past the table
    testing::internal::CaptureStderr();
    emit window.timer1()->timeout();
    const std::string printed = testing::internal::GetCapturedStderr();
    // One line names the handler and the fault; then comes status 1, the runtime is marked ended
    // and Timer1 is stopped.
    EXPECT_EQ(printed, "turntable: run-time error in Timer1_Timer: frames index 32 out of range\n");
    EXPECT_EQ(statuses, std::vector<int>{1});
    EXPECT_TRUE(runtime.hasEnded());
    EXPECT_FALSE(window.timer1()->isRunning());
}

TEST_F(RuntimeTest, EscapeEndsWithStatus0AndNothingRunsAfter)
{
    runtime.start();
    QTest::keyClick(picture(), Qt::Key_Escape);
    EXPECT_EQ(statuses, std::vector<int>{0});

    // After Escape has ended the program, keys, clicks, ticks and a double click must all be
    // ignored: n and nm are unchanged and no second status is recorded.
    const std::int16_t n = form.n;
    QTest::keyClick(picture(), Qt::Key_Comma);
    emit picture()->clicked();
    emit window.timer1()->timeout();
    emit picture()->doubleClicked();
    EXPECT_EQ(form.n, n);
    EXPECT_EQ(form.nm, 0);
    EXPECT_EQ(statuses, std::vector<int>{0});
}

TEST_F(RuntimeTest, AnEndInsideDoEventsStopsTheOuterHandler)
{
    runtime.start();
    bool outerWentOn = false;
    // The queued double click runs inside doEvents and ends the program; the rest of the outer
    // handler must not run, and exactly one status 0 is recorded.
    runtime.dispatch("Form_Activate", [&] {
        QMetaObject::invokeMethod(
            picture(), [this] { emit picture()->doubleClicked(); }, Qt::QueuedConnection);
        runtime.doEvents();
        outerWentOn = true;
    });
    EXPECT_FALSE(outerWentOn);
    EXPECT_EQ(statuses, std::vector<int>{0});
}

struct FaultCase {
    const char *what;
    std::function<void(Runtime &)> handler;
    int status;
    std::string printed;
};

TEST(RuntimeFaults, EachFaultEndsTheProgramOnce)
{
    // A RuntimeError, a std::exception and any other thrown value each end with status 1 and one
    // line, the last as unknown fault. End ends with 0 and prints nothing. A bad Image1 index or a
    // negative interval also ends with 1.
    const FaultCase cases[] = {
        {"RuntimeError", [](Runtime &) { throw RuntimeError("division by zero"); }, 1,
         "turntable: run-time error in Picture1_Click: division by zero\n"},
        {"std::exception", [](Runtime &) { throw std::out_of_range("bad index"); }, 1,
         "turntable: run-time error in Picture1_Click: bad index\n"},
        {"other", [](Runtime &) { throw 42; }, 1,
         "turntable: run-time error in Picture1_Click: unknown fault\n"},
        {"End", [](Runtime &rt) { rt.end(); }, 0, ""},
        {"image index", [](Runtime &rt) { rt.image1Picture(25); }, 1,
         "turntable: run-time error in Picture1_Click: Image1 element 25 does not exist\n"},
        {"negative interval", [](Runtime &rt) { rt.setTimer1Interval(-1); }, 1,
         "turntable: run-time error in Picture1_Click: invalid timer interval -1\n"},
    };
    for (const FaultCase &c : cases) {
        SCOPED_TRACE(c.what);
        FormWindow window(decoded());
        QtRuntime runtime(window);
        std::vector<int> statuses;
        runtime.setExitHook([&](int status) { statuses.push_back(status); });
        runtime.start();
        testing::internal::CaptureStderr();
        // Dispatching the handler twice checks that nothing runs once the first has ended: the
        // printed text and one status come from the first alone.
        runtime.dispatch("Picture1_Click", [&] { c.handler(runtime); });
        runtime.dispatch("Picture1_Click", [&] { c.handler(runtime); });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
        EXPECT_EQ(statuses, std::vector<int>{c.status});
    }
}

TEST_F(RuntimeTest, HiddenPicture1TakesNoKeysAndGetsThemBackWhenShown)
{
    runtime.start();
    QSignalSpy typed(picture(), &PictureBox::keyTyped);
    // Hiding Picture1 takes focus away from it, so a key sent to the window is not typed into it;
    // showing it again gives focus back.
    runtime.setPicture1Visible(false);
    EXPECT_FALSE(picture()->isVisible());
    EXPECT_NE(window.focusWidget(), picture());
    QTest::keyClick(window.windowHandle(), Qt::Key_Comma);
    EXPECT_EQ(typed.count(), 0);

    runtime.setPicture1Visible(true);
    EXPECT_TRUE(picture()->isVisible());
    EXPECT_EQ(window.focusWidget(), picture());
    QTest::keyClick(window.windowHandle(), Qt::Key_Comma);
    EXPECT_EQ(typed.count(), 1);
}

// ---- Input translation ----

class InputTest : public testing::Test
{
  protected:
    // Each input test starts with the window exposed and active and Picture1 focused, so key
    // events reach it.
    void SetUp() override
    {
        showAndExpose(window);
        window.activateWindow();
        picture()->setFocus();
    }

    PictureBox *picture() { return window.picture1(); }
    QWindow *handle() { return window.windowHandle(); }

    FormWindow window{decoded()};
};

struct KeyCase {
    const char *what;
    std::function<void(QWidget *)> type;
    std::vector<std::int16_t> codes;
};

// Sends only a press, with Key_unknown and the given text, so the expected codes follow from the
// text alone.
void sendText(QWidget *widget, const QString &text, bool autoRepeat = false)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text, autoRepeat);
    QApplication::sendEvent(widget, &press);
}

TEST_F(InputTest, TypedTextBecomesCharacterCodes)
{
    // Each character of the typed text gives one code, Escape, Tab and Backtab included. Keys with
    // no text, such as arrows and F5, give none. A character beyond 16 bits gives 0xFFFD as a
    // signed 16-bit code, and auto-repeat presses count like any other.
    const KeyCase cases[] = {
        {"comma", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Comma); }, {44}},
        {"escape", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); }, {27}},
        {"tab", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Tab); }, {9}},
        {"backtab",
         [](QWidget *w) {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier,
                             QStringLiteral("\t"));
             QApplication::sendEvent(w, &press);
         },
         {9}},
        {"enter", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Return); }, {13}},
        {"backspace", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Backspace); }, {8}},
        {"space", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Space); }, {32}},
        {"arrow", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Left); }, {}},
        {"function key", [](QWidget *w) { QTest::keyClick(w, Qt::Key_F5); }, {}},
        {"latin-1", [](QWidget *w) { sendText(w, QStringLiteral(u"\u00e9")); }, {0xE9}},
        {"euro", [](QWidget *w) { sendText(w, QStringLiteral(u"\u20ac")); }, {0x20AC}},
        {"above 16 bits",
         [](QWidget *w) { sendText(w, QString::fromUcs4(U"\U0001F600", 1)); },
         {static_cast<std::int16_t>(static_cast<std::uint16_t>(0xFFFD))}},
        {"two characters", [](QWidget *w) { sendText(w, QStringLiteral("ab")); }, {97, 98}},
        {"auto-repeat", [](QWidget *w) { sendText(w, QStringLiteral("."), true); }, {46}},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::int16_t> codes;
        // A connection is made per case and dropped afterwards, so codes holds only that case's
        // input.
        const QMetaObject::Connection connection = QObject::connect(
            picture(), &PictureBox::keyTyped, [&](qint16 code) { codes.push_back(code); });
        c.type(picture());
        QObject::disconnect(connection);
        EXPECT_EQ(codes, c.codes);
        // No key, not even Tab or Backtab, may move focus off Picture1.
        EXPECT_EQ(window.focusWidget(), picture());
    }
}

TEST_F(InputTest, ClickNeedsAPressAndAReleaseOverTheShownPart)
{
    QSignalSpy clicks(picture(), &PictureBox::clicked);
    QTest::mouseClick(handle(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(clicks.count(), 1);

    // A right-button click does not count.
    QTest::mouseClick(handle(), Qt::RightButton, {}, QPoint(100, 100));
    EXPECT_EQ(clicks.count(), 1);

    // Released over the part of Picture1 that lies outside the window.
    QTest::mousePress(handle(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseRelease(handle(), Qt::LeftButton, {}, QPoint(700, 100));
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(InputTest, DoubleClickGivesOneClickThenADoubleClick)
{
    QSignalSpy clicks(picture(), &PictureBox::clicked);
    QSignalSpy doubleClicks(picture(), &PictureBox::doubleClicked);
    // A double click yields one click for the first press and release and one double click, not
    // two clicks.
    QTest::mouseDClick(handle(), Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(doubleClicks.count(), 1);
}

TEST_F(InputTest, PointerMotionIsReportedInPicture1Scale)
{
    QSignalSpy moves(picture(), &PictureBox::mouseMoved);
    // Takes the latest motion: argument 0 is the button code, 2 and 3 the scaled x and y, compared
    // exactly with toScale of the same pixel.
    const auto expectLastMove = [&](QPoint pixel, int button) {
        ASSERT_FALSE(moves.isEmpty());
        const QList<QVariant> last = moves.takeLast();
        const PictureBox::ScaledPoint point = PictureBox::toScale(pixel);
        EXPECT_EQ(last.at(0).value<qint16>(), button);
        EXPECT_EQ(last.at(2).toFloat(), point.x);
        EXPECT_EQ(last.at(3).toFloat(), point.y);
    };

    QTest::mouseMove(handle(), QPoint(2, 2));
    expectLastMove({2, 2}, 0);
    QTest::mouseMove(handle(), QPoint(633, 481));
    expectLastMove({633, 481}, 0);

    // With the button held, positions outside the window come through as they are.
    QTest::mousePress(handle(), Qt::LeftButton, {}, QPoint(300, 200));
    QTest::mouseMove(handle(), QPoint(900, 700));
    expectLastMove({900, 700}, 1);
    QTest::mouseMove(handle(), QPoint(-30, -7));
    expectLastMove({-30, -7}, 1);

    // A scaled display gives fractions: the pixel is the one under the point, not the one nearer
    // to zero.
    const QPointF fraction(-0.5, -0.5);
    // Sent straight to Picture1 because the QTest helpers take whole pixels only.
    QMouseEvent fractionalMove(QEvent::MouseMove, fraction, picture()->mapToGlobal(fraction),
                               Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(picture(), &fractionalMove);
    expectLastMove({-1, -1}, 1);
    // The release leaves no button held for whatever runs next.
    QTest::mouseRelease(handle(), Qt::LeftButton, {}, QPoint(-30, -7));
}

// Pointer input delivered to the window as the platform delivers it, a millisecond apart.
class PointerTest : public InputTest
{
  protected:
    void SetUp() override
    {
        InputTest::SetUp();
        // Nothing left from an earlier test can pair with a press here into a double click.
        QTest::lastMouseTimestamp += 10 * QTest::mouseDoubleClickInterval;
    }

    // Each event is handed in through qt_handleMouseEvent and processed before send returns, so
    // spies see its effects right away.
    void send(QEvent::Type type, QPoint at, Qt::MouseButtons buttons,
              Qt::MouseButton button = Qt::NoButton)
    {
        ++QTest::lastMouseTimestamp;
        qt_handleMouseEvent(handle(), at, handle()->mapToGlobal(QPointF(at)), buttons, button, type,
                            Qt::NoModifier, QTest::lastMouseTimestamp);
        QCoreApplication::processEvents();
    }
    void moveTo(QPoint at, Qt::MouseButtons held = Qt::NoButton)
    {
        send(QEvent::MouseMove, at, held);
    }
    void press(QPoint at, Qt::MouseButton button)
    {
        send(QEvent::MouseButtonPress, at, button, button);
    }
    // A release reports the released button with no buttons left held.
    void release(QPoint at, Qt::MouseButton button)
    {
        send(QEvent::MouseButtonRelease, at, Qt::NoButton, button);
    }
};

// Client columns and rows 0 and 1 are Picture1's border; the area starts at 2.
struct BorderRow {
    const char *name;
    Qt::MouseButton held; // pressed at `from` and held; NoButton: the pointer only rests there
    QPoint from;
    QPoint to; // where the pointer moves, then the held button comes up
    bool reported;
    bool clicked;
};

constexpr Qt::MouseButton none = Qt::NoButton;
constexpr Qt::MouseButton left = Qt::LeftButton;
constexpr Qt::MouseButton right = Qt::RightButton;

// Without a button, motion counts only over the area from (2,2). A press over the area reports
// motion anywhere, even outside the window, but makes a click only when released over the area. A
// press on the border reports nothing until the pointer reaches the area, and never clicks.
const BorderRow borderRows[] = {
    {"NoButtonOnTheLeftBorderOuterColumn", none, {100, 100}, {0, 200}, false, false},
    {"NoButtonOnTheLeftBorderInnerColumn", none, {100, 100}, {1, 200}, false, false},
    {"NoButtonOnTheTopBorder", none, {100, 100}, {300, 1}, false, false},
    {"NoButtonOnTheTopLeftCorner", none, {100, 100}, {0, 0}, false, false},
    {"NoButtonOnTheAreaFirstPixel", none, {100, 100}, {2, 2}, true, false},
    {"NoButtonOnTheAreaLastShownPixel", none, {100, 100}, {633, 481}, true, false},
    {"HeldFromTheAreaOverTheArea", left, {100, 100}, {300, 200}, true, true},
    {"HeldFromTheAreaOverTheBorder", left, {100, 100}, {1, 200}, true, false},
    {"HeldFromTheAreaLeftOfTheWindow", left, {100, 100}, {-30, -7}, true, false},
    {"HeldFromTheAreaPastTheWindow", left, {100, 100}, {900, 700}, true, false},
    {"RightHeldFromTheAreaOverTheBorder", right, {100, 100}, {0, 50}, true, false},
    {"HeldFromTheBorderOverTheBorder", left, {1, 100}, {0, 300}, false, false},
    {"HeldFromTheBorderLeftOfTheWindow", left, {1, 100}, {-30, 100}, false, false},
    {"HeldFromTheBorderPastTheWindow", left, {100, 0}, {900, 700}, false, false},
    {"HeldFromTheBorderOverTheArea", left, {1, 100}, {300, 200}, true, false},
};

class BorderInput : public PointerTest, public testing::WithParamInterface<BorderRow>
{
};

TEST_P(BorderInput, MotionAndClicks)
{
    const BorderRow &row = GetParam();
    moveTo(row.from);
    if (row.held != Qt::NoButton)
        press(row.from, row.held);

    // Spies start after the setup motion and press, so only the move to `to` and the release are
    // counted.
    QSignalSpy moves(picture(), &PictureBox::mouseMoved);
    QSignalSpy clicks(picture(), &PictureBox::clicked);
    moveTo(row.to, row.held);
    ASSERT_EQ(moves.count(), row.reported ? 1 : 0);
    if (row.reported) {
        const PictureBox::ScaledPoint point = PictureBox::toScale(row.to);
        EXPECT_EQ(moves.at(0).at(2).toFloat(), point.x);
        EXPECT_EQ(moves.at(0).at(3).toFloat(), point.y);
    }
    if (row.held != Qt::NoButton)
        release(row.to, row.held);
    EXPECT_EQ(clicks.count(), row.clicked ? 1 : 0);
    // Checked again after the release, which must report no motion of its own.
    EXPECT_EQ(moves.count(), row.reported ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Input, BorderInput, testing::ValuesIn(borderRows), ByName{});

struct DoubleClickRow {
    const char *name;
    QPoint first;
    QPoint second;
    int clicks;
    int doubleClicks;
};

class BorderDoubleClick : public PointerTest, public testing::WithParamInterface<DoubleClickRow>
{
};

TEST_P(BorderDoubleClick, NeedsBothPressesOverTheArea)
{
    const DoubleClickRow &row = GetParam();
    moveTo(row.first);
    QSignalSpy clicks(picture(), &PictureBox::clicked);
    QSignalSpy doubleClicks(picture(), &PictureBox::doubleClicked);
    press(row.first, Qt::LeftButton);
    release(row.first, Qt::LeftButton);
    moveTo(row.second);
    press(row.second, Qt::LeftButton);
    release(row.second, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), row.clicks);
    EXPECT_EQ(doubleClicks.count(), row.doubleClicks);
}

// Two presses over the area, 2 pixels apart, pair into a double click. When either press lands on
// the border, only a press and release fully over the area make a click, and there is none when
// both are on the border.
INSTANTIATE_TEST_SUITE_P(
    Input, BorderDoubleClick,
    testing::Values(DoubleClickRow{"BothOverTheArea", {50, 100}, {52, 100}, 1, 1},
                    // The second press is a plain one, and its release a click.
                    DoubleClickRow{"FirstOnTheBorder", {1, 100}, {3, 100}, 1, 0},
                    DoubleClickRow{"SecondOnTheBorder", {3, 100}, {1, 100}, 1, 0},
                    DoubleClickRow{"BothOnTheBorder", {0, 100}, {1, 100}, 0, 0}),
    ByName{});

} // namespace

int main(int argc, char **argv)
{
    // InitGoogleTest removes its own flags from argv before QApplication sees them.
    testing::InitGoogleTest(&argc, argv);
    // The platform must be chosen before QApplication exists, since it is loaded while
    // QApplication is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
