#pragma once

#include "process.h"
#include "referencepictures.h"
#include "virtualdesktop.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using Millis = std::chrono::milliseconds;

// Runs xdotool with `arguments`; throws std::runtime_error when it fails.
void xdotool(const std::vector<std::string> &arguments);

// What the screen showed over a while: the distinct pictures in the order they appeared.
struct Observation {
    std::vector<int> shown;
    int captures = 0;
    int unmatched = 0; // captures that matched no picture
    Millis elapsed{0};

    int changes() const { return shown.empty() ? 0 : static_cast<int>(shown.size()) - 1; }
    std::string describe() const;
};

// How the program is started, beyond the suite's own settings.
struct Launch {
    // "NAME=value" sets a variable for the program, a bare "NAME" removes it; after the suite's.
    std::vector<std::string> environment;
    // Qt's QT_SCALE_FACTOR: the window and its contents in device pixels, scaled by it.
    double scaleFactor = 1.0;
    // RLIMIT_AS for the program in KiB; 0 leaves the limit as it is.
    long addressSpaceKib = 0;
};

// The turntable program under test, its window, what the window shows and the input it gets.
class Viewer
{
  public:
    // The frame inside the window's border, in client coordinates at scale factor 1.
    static constexpr Rect frameArea{2, 2, 632, 480};

    // Starts the program; its error output goes to `<desktop directory>/<label>.stderr`.
    Viewer(VirtualDesktop &desktop, const ReferencePictures &pictures, const std::string &label,
           const Launch &launch = {});
    ~Viewer();
    Viewer(const Viewer &) = delete;
    Viewer &operator=(const Viewer &) = delete;

    // --- start-up
    // Waits until the program's window is viewable; false at the deadline.
    bool waitForWindow(Millis timeout);
    // The state of the program, its windows and the window manager, for failure messages.
    std::string describeState();
    // Waits until the window manager has framed the window and the program has the focus.
    bool waitForFocus(Millis timeout);
    Window window() const { return client; }
    // The client area on the screen.
    Rect clientRect() const;

    // --- what the window shows
    std::optional<RgbImage> captureClient() const;
    // The frame area in device pixels: frameArea scaled by the scale factor.
    Rect deviceFrameArea() const;
    // The frame as captured, brought back to the picture's size pixel by pixel where the scale
    // factor is not 1 (each picture pixel from the device pixel that shows it).
    std::optional<RgbImage> captureFrame() const;
    Identification look() const;
    // The first capture that matches a picture within `timeout`; Identification::none if none.
    int shownPicture(Millis timeout = Millis(2000)) const;
    bool waitForPicture(int picture, Millis timeout) const;
    // The distinct pictures shown over `duration`, or until `done` is true for them.
    Observation watch(Millis duration,
                      const std::function<bool(const std::vector<int> &)> &done = {}) const;
    // Waits for the shown picture to change from `from`; returns the new one or none.
    int waitForChange(int from, Millis timeout) const;
    // Waits until the picture has not changed for `quiet`; returns it, or none at the deadline.
    int waitUntilSteady(Millis quiet, Millis timeout) const;

    // --- input through the X server
    // Presses and releases each key, e.g. "period", "space", "A".
    void keys(const std::vector<std::string> &keysyms) const;
    void key(const std::string &keysym) const { keys({keysym}); }
    // Moves the pointer to a point given in client coordinates at scale factor 1 (it may lie
    // outside the window).
    void pointTo(int clientX, int clientY) const;
    void click() const;
    void doubleClick() const;
    void pressButton() const;
    void releaseButton() const;

    // --- the process
    pid_t pid() const { return programPid; }
    bool alive();
    std::optional<ExitStatus> waitExit(Millis timeout);
    // VmRSS in KiB, or -1 once the process is gone.
    long residentKib() const;
    std::string errorOutput() const;
    // Error output lines other than Qt's notes about the environment it runs in.
    std::vector<std::string> unexpectedErrorLines() const;
    // Ends the program if it still runs.
    void stop();

  private:
    VirtualDesktop &x;
    const ReferencePictures &refs;
    double scale = 1.0;
    std::string stderrPath;
    ChildProcess process;
    pid_t programPid = -1;
    mutable bool buttonHeld = false;
    Window client = noWindow;
};

// Loop entries 1 to 24 in order: the entry `steps` away from `entry`.
int entryAfter(int entry, int steps);
