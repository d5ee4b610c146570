#pragma once

#include "process.h"
#include "rgbimage.h"

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Xlib's types by their plain values: its macros (None, Bool, Status) clash with GoogleTest.
using Display = struct _XDisplay;
using Window = unsigned long;
using Atom = unsigned long;
inline constexpr Window noWindow = 0;

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A window property: its type, and its items as bytes (format 8) or as numbers (16 and 32).
struct Property {
    Atom type = 0;
    int format = 0;
    std::string bytes;
    std::vector<unsigned long> values;
};

// A private X server with a window manager, and an Xlib connection to it.
class VirtualDesktop
{
  public:
    static constexpr int screenWidth = 3000;
    static constexpr int screenHeight = 2000;

    // Starts Xvfb and xfwm4 and waits until the window manager runs; throws std::runtime_error.
    VirtualDesktop();
    ~VirtualDesktop();
    VirtualDesktop(const VirtualDesktop &) = delete;
    VirtualDesktop &operator=(const VirtualDesktop &) = delete;

    const std::string &displayName() const { return name; }
    Display *display() const { return dpy; }
    Window root() const;
    // A directory for this desktop's files; removed at the end unless `keepFiles` was called.
    const std::filesystem::path &directory() const { return dir; }
    void keepFiles() { keep = true; }

    Atom atom(const char *name) const;
    std::string atomName(Atom atom) const;
    std::optional<Property> property(Window window, const char *name) const;
    // WM_NORMAL_HINTS: minimum and maximum size, where the program gave them.
    struct SizeLimits {
        std::optional<std::pair<int, int>> minimum;
        std::optional<std::pair<int, int>> maximum;
    };
    std::optional<SizeLimits> sizeLimits(Window window) const;

    // Viewable windows whose _NET_WM_PID is `pid`.
    std::vector<Window> viewableWindowsOf(pid_t pid) const;
    // Every window of `pid`, mapped or not, with its map state and geometry; for messages.
    std::string describeWindowsOf(pid_t pid) const;
    // The window's position on the screen and its size; nullopt once it is gone.
    std::optional<Rect> geometry(Window window) const;
    // The children of a window, bottom first.
    std::vector<Window> childrenOf(Window w) const;
    // The child of the root window that holds `window` (the manager's frame around a client).
    Window topLevelOf(Window window) const;
    Window inputFocus() const;
    // Part of a window's contents; nullopt if the window is gone or the area is not inside it.
    std::optional<RgbImage> capture(Window window, const Rect &area) const;
    // Input through the XTest extension, as from real devices; each call returns once the
    // server has handled it. A key is named by its keysym, e.g. "period" or "A" (typed with shift).
    void typeKey(const std::string &keysym) const;
    void movePointer(int screenX, int screenY) const;
    void pressButton(int button) const;
    void releaseButton(int button) const;

    // Destroys a window of another client through this connection, as `xdotool windowclose`.
    void destroyWindow(Window window) const;

    // A _NET_* request to the window manager about `window`, as a pager sends it.
    void sendToManager(Window window, const char *messageType, const std::vector<long> &data) const;

  private:
    void startServer();
    void startManager();
    bool managerRunning() const;

    std::filesystem::path dir;
    bool keep = false;
    ChildProcess server;
    ChildProcess manager;
    std::string name;
    Display *dpy = nullptr;
    // Captures go through shared memory where the server offers it.
    struct SharedImage;
    mutable std::unique_ptr<SharedImage> shared;
};
