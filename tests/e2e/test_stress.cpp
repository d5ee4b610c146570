/*
 * Drives the viewer with seeded random input for several seconds, then checks that it is still
 * running, still shows stored pictures and has grown its resident memory by less than 10 MiB.
 * RandomInput builds xdotool argument chains: each may open with a single click and then holds 40
 * random commands of typing, control or non-ASCII keys, and pointer motions inside the client area
 * or away from the window. One Tally counts everything sent over a warm-up burst and the measured
 * run.
 */
#include "e2etest.h"

#include <array>
#include <cmath>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// Key names for the printable ASCII characters, from space (0x20) to tilde (0x7E).
constexpr std::array<const char *, 95> printable = {"space",       "exclam",
                                                    "quotedbl",    "numbersign",
                                                    "dollar",      "percent",
                                                    "ampersand",   "apostrophe",
                                                    "parenleft",   "parenright",
                                                    "asterisk",    "plus",
                                                    "comma",       "minus",
                                                    "period",      "slash",
                                                    "0",           "1",
                                                    "2",           "3",
                                                    "4",           "5",
                                                    "6",           "7",
                                                    "8",           "9",
                                                    "colon",       "semicolon",
                                                    "less",        "equal",
                                                    "greater",     "question",
                                                    "at",          "A",
                                                    "B",           "C",
                                                    "D",           "E",
                                                    "F",           "G",
                                                    "H",           "I",
                                                    "J",           "K",
                                                    "L",           "M",
                                                    "N",           "O",
                                                    "P",           "Q",
                                                    "R",           "S",
                                                    "T",           "U",
                                                    "V",           "W",
                                                    "X",           "Y",
                                                    "Z",           "bracketleft",
                                                    "backslash",   "bracketright",
                                                    "asciicircum", "underscore",
                                                    "grave",       "a",
                                                    "b",           "c",
                                                    "d",           "e",
                                                    "f",           "g",
                                                    "h",           "i",
                                                    "j",           "k",
                                                    "l",           "m",
                                                    "n",           "o",
                                                    "p",           "q",
                                                    "r",           "s",
                                                    "t",           "u",
                                                    "v",           "w",
                                                    "x",           "y",
                                                    "z",           "braceleft",
                                                    "bar",         "braceright",
                                                    "asciitilde"};

// Control characters other than ESC, and characters beyond ASCII (é, €, ж, 漢, 𝄞).
constexpr std::array<const char *, 4> controlKeys = {"Tab", "Return", "BackSpace", "Delete"};
constexpr std::array<const char *, 5> wideCharacters = {"EuroSign", "Cyrillic_zhe", "U6F22",
                                                        "U1D11E", "eacute"};

// Counts are shared by both runFor calls, so totals cover the warm-up too. keys counts key names
// sent, not key commands.
struct Tally {
    int keys = 0;
    int motions = 0;
    int clicks = 0;
    int batches = 0;
};

// Random typing, pointer motion and single clicks, in xdotool command chains.
class RandomInput
{
  public:
    // The client rectangle places clicks and inside motions; the frame rectangle, the top-level
    // window's geometry, is the area that outside motions keep away from.
    RandomInput(unsigned seed, const Rect &clientArea, const Rect &frameArea)
        : rng(seed), client(clientArea), frame(frameArea)
    {
    }

    // Sends whole chains until the deadline has passed. A chain begun just before the deadline is
    // still sent in full, so the run can last longer than the duration.
    void runFor(Millis duration, Tally &tally)
    {
        const auto end = Clock::now() + duration;
        while (Clock::now() < end) {
            xdotool(batch(tally));
            ++tally.batches;
        }
    }

  private:
    // Both bounds are inclusive. Each call makes a new distribution but draws from the one
    // generator, so a seed fixes the whole sequence of choices.
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

    void moveTo(std::vector<std::string> &args, int screenX, int screenY)
    {
        args.insert(args.end(), {"mousemove", std::to_string(screenX), std::to_string(screenY)});
    }

    std::vector<std::string> batch(Tally &tally)
    {
        std::vector<std::string> args;
        // A single click leads the chain. Clicks are far apart in time and place, so no two
        // make a double click.
        const auto now = Clock::now();
        // A click is added at most once per 700 ms, and its point is redrawn until it lies at
        // least 40 pixels from the last click. lastClick starting an hour back and the position
        // (-1000, -1000) make the first chain always click.
        if (now - lastClick >= 700ms) {
            int cx = 0;
            int cy = 0;
            do {
                cx = uniform(20, 610);
                cy = uniform(20, 460);
            } while (std::hypot(cx - lastClickX, cy - lastClickY) < 40.0);
            moveTo(args, client.x + cx, client.y + cy);
            args.insert(args.end(), {"click", "1"});
            lastClick = now;
            lastClickX = cx;
            lastClickY = cy;
            ++tally.clicks;
        }
        for (int command = 0; command < 40; ++command) {
            // kind splits 0 to 99 into shares: 45% runs of 1 to 12 printable keys, 7% a
            // ctrl+letter plus a control key, 4% one non-ASCII key, 29% a motion inside the client
            // area and 15% a motion away from the window.
            const int kind = uniform(0, 99);
            if (kind < 45) {
                args.insert(args.end(), {"key", "--delay", "0"});
                // uniform(0, 94) can pick each of the 95 printable names.
                for (int n = uniform(1, 12); n > 0; --n, ++tally.keys)
                    args.emplace_back(printable[static_cast<std::size_t>(uniform(0, 94))]);
            } else if (kind < 52) {
                args.insert(args.end(), {"key", "--delay", "0"});
                // 'a' plus 0 to 25 gives ctrl+a through ctrl+z. Both names go into the same key
                // command, hence keys += 2.
                args.push_back(std::string("ctrl+") + static_cast<char>('a' + uniform(0, 25)));
                args.emplace_back(controlKeys[static_cast<std::size_t>(uniform(0, 3))]);
                tally.keys += 2;
            } else if (kind < 56) {
                // A key outside the keyboard map is mapped for the moment: give it time.
                args.insert(args.end(), {"key", "--delay", "8"});
                args.emplace_back(wideCharacters[static_cast<std::size_t>(uniform(0, 4))]);
                ++tally.keys;
            } else if (kind < 85) {
                // Coordinates start at 2, keeping motions off the border columns and rows 0 and 1,
                // and end at width - 1 and height - 1, the last client pixel.
                moveTo(args, client.x + uniform(2, client.width - 1),
                       client.y + uniform(2, client.height - 1));
                ++tally.motions;
            } else {
                // Anywhere on the screen away from the window and its frame.
                int sx = 0;
                int sy = 0;
                // Redraws while the point lies within 20 pixels of the frame on both axes. With
                // the frame at x = 100 and width 800, any sx from 81 to 919 is rejected when sy is
                // also inside its band.
                do {
                    sx = uniform(0, VirtualDesktop::screenWidth - 1);
                    sy = uniform(0, VirtualDesktop::screenHeight - 1);
                } while (sx > frame.x - 20 && sx < frame.x + frame.width + 20 &&
                         sy > frame.y - 20 && sy < frame.y + frame.height + 20);
                moveTo(args, sx, sy);
                ++tally.motions;
            }
        }
        return args;
    }

    std::mt19937 rng;
    Rect client;
    Rect frame;
    Clock::time_point lastClick = Clock::now() - 1h;
    int lastClickX = -1000;
    int lastClickY = -1000;
};

} // namespace

TEST_F(ViewerTest, RandomInputLeavesItRunningAndShowingStoredPictures)
{
    // A fixed seed repeats the same choices on every run, though how many chains fit in the time
    // depends on the machine. SCOPED_TRACE adds the seed to each failure message.
    constexpr unsigned seed = 20240614;
    SCOPED_TRACE("random seed " + std::to_string(seed));
    const Rect client = viewer().clientRect();
    // The frame is the top-level window holding the viewer's window, so outside motions avoid the
    // decorations as well.
    const auto frame = x().geometry(x().topLevelOf(viewer().window()));
    ASSERT_TRUE(frame.has_value());

    RandomInput input(seed, client, *frame);
    Tally tally;
    // A first burst lets the program reach its working size before it is measured.
    input.runFor(600ms, tally);
    ASSERT_TRUE(viewer().alive()) << viewer().errorOutput();
    // Memory is measured after the warm-up burst, so growth is counted from the program's working
    // size rather than from start-up.
    const long residentBefore = viewer().residentKib();
    ASSERT_GT(residentBefore, 0);

    input.runFor(4s, tally);
    // Parks the pointer at the screen's top-left corner, away from the window, once the input has
    // stopped.
    xdotool({"mousemove", "0", "0"});
    ASSERT_TRUE(viewer().alive()) << "ended after " << tally.keys << " keys, " << tally.motions
                                  << " motions, " << tally.clicks << " clicks\n"
                                  << viewer().errorOutput();

    // Five captures about 100 ms apart, each given up to 3 s, must each identify a stored picture,
    // so a frame left mixed or blank fails here.
    for (int shot = 0; shot < 5; ++shot) {
        EXPECT_NE(viewer().shownPicture(3s), Identification::none) << "capture " << shot;
        viewer().watch(100ms);
    }
    const long residentAfter = viewer().residentKib();
    // 10 * 1024 KiB is 10 MiB of allowed growth between the post-warm-up measurement and the end.
    EXPECT_LT(residentAfter - residentBefore, 10 * 1024)
        << "resident memory grew from " << residentBefore << " KiB to " << residentAfter << " KiB";
    // The counts go into the test report as properties as well as to standard output.
    RecordProperty("keys", tally.keys);
    RecordProperty("motions", tally.motions);
    RecordProperty("clicks", tally.clicks);
    std::cout << "random input: " << tally.keys << " keys, " << tally.motions << " motions, "
              << tally.clicks << " clicks in " << tally.batches << " chains; resident "
              << residentBefore << " -> " << residentAfter << " KiB\n";
}
