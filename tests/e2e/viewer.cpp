/*
 * Starts the program under test as a child process on the virtual desktop, finds its window, waits
 * for the window manager to frame and focus it, then samples what it shows and drives it with
 * input. Nearly every query goes through look(): captureFrame grabs the frame area, rescaling from
 * device pixels when a scale factor is set, and the reference pictures identify it. shownPicture,
 * waitForPicture, watch, waitForChange and waitUntilSteady each poll look() with a short pause
 * until their condition or deadline. waitForWindow must succeed first, since it sets the client
 * window that the later calls use. The destructor stops the process and lets go of a button left
 * held.
 */
#include "viewer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Pause between captures, leaving the processor to the program and the X server.
constexpr Millis capturePause{5};

// Truncates to whole milliseconds, so a deadline check can run up to a millisecond late.
Millis since(Clock::time_point start)
{
    return std::chrono::duration_cast<Millis>(Clock::now() - start);
}

// Qt's notes about the environment it runs in, which are not the program's output.
bool isEnvironmentNote(const std::string &line)
{
    // regex_match must cover the whole line, so the trailing .* admits the directory path that
    // follows each note; the static regex is built once.
    static const std::regex note("^QStandardPaths: (XDG_RUNTIME_DIR not set, defaulting to "
                                 "|wrong permissions on runtime directory |runtime directory ).*");
    return std::regex_match(line, note);
}

} // namespace

// The first argv entry names the program; on failure the message repeats the whole command, words
// joined by spaces.
void xdotool(const std::vector<std::string> &arguments)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ExitStatus status = runProgram(argv);
    if (!status.success()) {
        std::string command;
        for (const std::string &a : argv)
            command += a + " ";
        throw std::runtime_error(command + "failed: " + status.describe());
    }
}

std::string Observation::describe() const
{
    std::ostringstream text;
    text << "shown [";
    for (std::size_t i = 0; i < shown.size(); ++i)
        text << (i ? ", " : "") << shown[i];
    text << "] in " << elapsed.count() << " ms, " << captures << " captures, " << unmatched
         << " unmatched";
    return text.str();
}

// Works in 0-based form and adds 24 because C++ % keeps the dividend's sign: entry 1, steps -1
// gives (-1 % 24 + 24) % 24 + 1 = 24, and entry 24, steps 1 gives 0 + 1 = 1.
int entryAfter(int entry, int steps)
{
    return ((entry - 1 + steps) % 24 + 24) % 24 + 1;
}

Viewer::Viewer(VirtualDesktop &desktop, const ReferencePictures &pictures, const std::string &label,
               const Launch &launch)
    : x(desktop), refs(pictures), scale(launch.scaleFactor)
{
    // A private runtime directory with its permissions replaced by owner-only access.
    const std::filesystem::path runtime = desktop.directory() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    stderrPath = (desktop.directory() / (label + ".stderr")).string();

    SpawnOptions options;
    options.argv = {TURNTABLE_BINARY};
    options.environment = {"DISPLAY=" + desktop.displayName(), "QT_QPA_PLATFORM=xcb",
                           "XDG_RUNTIME_DIR=" + runtime.string()};
    // Settings of the caller's desktop that would change how Qt looks or scales.
    for (const char *name :
         {"QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_LOGGING_RULES", "QT_SCALE_FACTOR",
          "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING",
          "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "SESSION_MANAGER"})
        options.environment.emplace_back(name);
    // No message bus: without an address, libdbus would start a bus daemon through the X
    // server on every run, and leave it behind.
    options.environment.emplace_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
    // Set only when it differs from 1; the stream writes it at default precision, e.g. 1.5 becomes
    // QT_SCALE_FACTOR=1.5.
    if (launch.scaleFactor != 1.0) {
        std::ostringstream factor;
        factor << "QT_SCALE_FACTOR=" << launch.scaleFactor;
        options.environment.push_back(factor.str());
    }
    // The launch's entries come last, so they can override or remove what the suite set above.
    options.environment.insert(options.environment.end(), launch.environment.begin(),
                               launch.environment.end());
    // The binary goes in as $0 rather than into the command text, so its path needs no quoting
    // there.
    if (launch.addressSpaceKib > 0) {
        // The shell sets the limit and becomes the program: the same process, limited.
        options.argv = {"/bin/sh", "-c",
                        "ulimit -v " + std::to_string(launch.addressSpaceKib) + " && exec \"$0\"",
                        TURNTABLE_BINARY};
    }
    options.stdoutPath = (desktop.directory() / (label + ".stdout")).string();
    options.stderrPath = stderrPath;
    // The pid is kept apart from the process object so that window lookups and /proc reads can use
    // it.
    process = ChildProcess(options);
    programPid = process.pid();
}

Viewer::~Viewer()
{
    // The program is stopped before the button is released.
    stop();
    // A test that stopped half way through a drag leaves no button down for the next one.
    if (buttonHeld) {
        // A failed release is swallowed so the destructor never throws.
        try {
            releaseButton();
        } catch (const std::exception &) {
        }
    }
}

bool Viewer::waitForWindow(Millis timeout)
{
    const auto start = Clock::now();
    while (since(start) < timeout) {
        // With several viewable windows, the first one listed becomes the client.
        const std::vector<Window> windows = x.viewableWindowsOf(programPid);
        if (!windows.empty()) {
            client = windows.front();
            return true;
        }
        // Checked after the window search, so a window that showed up just before the program
        // ended is still returned.
        if (!alive())
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

std::string Viewer::describeState()
{
    std::ostringstream text;
    text << "process " << programPid << (alive() ? " running" : " ended");
    if (const auto status = process.status())
        text << " with " << status->describe();
    text << "\n"
         << x.describeWindowsOf(programPid) << "focus 0x" << std::hex << x.inputFocus() << std::dec
         << "\nerror output:\n"
         << errorOutput();
    return text.str();
}

bool Viewer::waitForFocus(Millis timeout)
{
    const auto start = Clock::now();
    // Set an hour back so that the first activation request can go out as soon as the window is
    // framed.
    auto lastRequest = start - 1h;
    while (since(start) < timeout) {
        // A top-level window that differs from the client means the manager has reparented it into
        // a frame.
        const bool framed = x.topLevelOf(client) != client &&
                            x.property(client, "_NET_FRAME_EXTENTS").has_value() &&
                            x.property(client, "WM_STATE").has_value();
        // The manager, too, must have taken the window as the active one: until then it may
        // still catch clicks on the window for itself.
        const auto active = x.property(x.root(), "_NET_ACTIVE_WINDOW");
        const bool managerActive = active && !active->values.empty() && active->values[0] == client;
        if (framed && managerActive && x.inputFocus() == client)
            return true;
        if (!alive())
            return false;
        // Activation is asked for only once framed, and at most once a second, so the manager is
        // not flooded.
        if (framed && Clock::now() - lastRequest > 1s) {
            xdotool({"windowactivate", std::to_string(client)});
            lastRequest = Clock::now();
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

Rect Viewer::clientRect() const
{
    // A default Rect when the geometry cannot be read.
    return x.geometry(client).value_or(Rect{});
}

std::optional<RgbImage> Viewer::captureClient() const
{
    // Only the size is used: the capture runs from the client's own origin.
    const std::optional<Rect> size = x.geometry(client);
    if (!size)
        return std::nullopt;
    return x.capture(client, Rect{0, 0, size->width, size->height});
}

Rect Viewer::deviceFrameArea() const
{
    // Rounded per field: at scale 1.5, {2, 2, 632, 480} becomes {3, 3, 948, 720}.
    auto scaled = [this](int n) { return static_cast<int>(std::lround(n * scale)); };
    return {scaled(frameArea.x), scaled(frameArea.y), scaled(frameArea.width),
            scaled(frameArea.height)};
}

std::optional<RgbImage> Viewer::captureFrame() const
{
    // At exactly 1, the capture is already at the picture's size.
    if (scale == 1.0)
        return x.capture(client, frameArea);
    const Rect area = deviceFrameArea();
    const std::optional<RgbImage> shot = x.capture(client, area);
    if (!shot)
        return std::nullopt;
    RgbImage frame{frameArea.width, frameArea.height, {}};
    frame.rgb.reserve(static_cast<std::size_t>(frame.width * frame.height * 3));
    for (int py = 0; py < frame.height; ++py) {
        // Nearest-pixel sampling without smoothing: at scale 1.5, row 479 reads device row 718;
        // the clamp keeps rounding from stepping past the last captured row.
        const int dy = std::min(area.height - 1, static_cast<int>(py * scale));
        for (int px = 0; px < frame.width; ++px) {
            const int dx = std::min(area.width - 1, static_cast<int>(px * scale));
            const std::uint8_t *p = shot->pixel(dx, dy);
            frame.rgb.insert(frame.rgb.end(), p, p + 3);
        }
    }
    return frame;
}

Identification Viewer::look() const
{
    const std::optional<RgbImage> shot = captureFrame();
    // A failed capture yields a default Identification.
    if (!shot)
        return {};
    return refs.identify(*shot);
}

int Viewer::shownPicture(Millis timeout) const
{
    const auto start = Clock::now();
    for (;;) {
        const Identification seen = look();
        // At the deadline, this returns the last capture's picture field even when it matched
        // nothing.
        if (seen.matched() || since(start) >= timeout)
            return seen.picture;
        std::this_thread::sleep_for(capturePause);
    }
}

bool Viewer::waitForPicture(int picture, Millis timeout) const
{
    const auto start = Clock::now();
    for (;;) {
        // Tested before the deadline, so even a zero timeout gets one look.
        if (look().picture == picture)
            return true;
        if (since(start) >= timeout)
            return false;
        std::this_thread::sleep_for(capturePause);
    }
}

Observation Viewer::watch(Millis duration,
                          const std::function<bool(const std::vector<int> &)> &done) const
{
    Observation result;
    const auto start = Clock::now();
    // Repeats of the same picture are collapsed, and unmatched captures don't break a run: A,
    // unmatched, A records A once, while A, B, A records three entries.
    while (since(start) < duration) {
        const Identification seen = look();
        ++result.captures;
        if (!seen.matched())
            ++result.unmatched;
        else if (result.shown.empty() || result.shown.back() != seen.picture)
            result.shown.push_back(seen.picture);
        // `done` is asked after each capture; an empty function never ends the watch early.
        if (done && done(result.shown))
            break;
        std::this_thread::sleep_for(capturePause);
    }
    result.elapsed = since(start);
    return result;
}

int Viewer::waitForChange(int from, Millis timeout) const
{
    const auto start = Clock::now();
    while (since(start) < timeout) {
        const Identification seen = look();
        if (seen.matched() && seen.picture != from)
            return seen.picture;
        std::this_thread::sleep_for(capturePause);
    }
    return Identification::none;
}

int Viewer::waitUntilSteady(Millis quiet, Millis timeout) const
{
    const auto start = Clock::now();
    int current = Identification::none;
    auto currentSince = start;
    while (since(start) < timeout) {
        const Identification seen = look();
        // An unmatched capture restarts the quiet clock, so only matched captures of one picture
        // count toward `quiet`.
        if (seen.picture != current || !seen.matched()) {
            current = seen.picture;
            currentSince = Clock::now();
        } else if (since(currentSince) >= quiet) {
            return current;
        }
        std::this_thread::sleep_for(capturePause);
    }
    return Identification::none;
}

void Viewer::keys(const std::vector<std::string> &keysyms) const
{
    for (const std::string &keysym : keysyms)
        x.typeKey(keysym);
}

void Viewer::pointTo(int clientX, int clientY) const
{
    const Rect r = clientRect();
    // Offsets are scaled and rounded, then added to the client's screen position: at scale 2,
    // (300, 200) lands at r.x + 600, r.y + 400.
    x.movePointer(r.x + static_cast<int>(std::lround(clientX * scale)),
                  r.y + static_cast<int>(std::lround(clientY * scale)));
}

void Viewer::click() const
{
    x.pressButton(1);
    x.releaseButton(1);
}

void Viewer::doubleClick() const
{
    click();
    // The second click follows as a hand makes it: well inside the double-click interval.
    std::this_thread::sleep_for(80ms);
    click();
}

void Viewer::pressButton() const
{
    x.pressButton(1);
    // buttonHeld is mutable so these const calls can record a held button for the destructor.
    buttonHeld = true;
}

void Viewer::releaseButton() const
{
    x.releaseButton(1);
    buttonHeld = false;
}

bool Viewer::alive()
{
    return process.running();
}

std::optional<ExitStatus> Viewer::waitExit(Millis timeout)
{
    // Without a pid, nothing is waited for; this returns whatever status is already recorded.
    if (process.pid() < 0)
        return process.status();
    return process.waitExit(timeout);
}

long Viewer::residentKib() const
{
    // The kernel gives VmRSS in kB; stol skips the leading spaces and stops at the unit. A missing
    // file reads no lines and yields -1.
    std::ifstream status("/proc/" + std::to_string(programPid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

std::string Viewer::errorOutput() const
{
    // Reads the whole file at once; an unreadable file gives an empty string.
    std::ifstream in(stderrPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Viewer::unexpectedErrorLines() const
{
    std::vector<std::string> lines;
    std::istringstream text(errorOutput());
    std::string line;
    while (std::getline(text, line)) {
        // Blank lines are skipped along with Qt's environment notes.
        if (!line.empty() && !isEnvironmentNote(line))
            lines.push_back(line);
    }
    return lines;
}

void Viewer::stop()
{
    // The program gets up to 2000 ms to end.
    process.stop(Millis(2000));
}
