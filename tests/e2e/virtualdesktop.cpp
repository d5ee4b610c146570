/*
 * Starts a private Xvfb server and reads its display number from a pipe. It then opens one Xlib
 * connection and starts xfwm4 under dbus-run-session, polling until the EWMH check window shows
 * that the manager runs. Tests query windows, properties and pixels through that connection and
 * inject input with XTest; each input call syncs, and the pointer calls also poll until the server
 * reports the new state. When built with XShm and the server offers it, captures reuse one
 * shared-memory image, rebuilt only when the size changes. Destruction frees that image before the
 * connection closes, then stops both processes and removes the temporary directory unless files
 * were kept.
 */
#include "virtualdesktop.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#ifdef TURNTABLE_E2E_XSHM
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Windows vanish while they are looked at: the calls that fail report it in their results.
int ignoreError(Display *, XErrorEvent *)
{
    // startServer installs this for the whole process, so X errors are neither printed nor fatal,
    // and every caller judges success from the Xlib call's own return value.
    return 0;
}

// Returns the whole file as text, or an empty string if it cannot be opened; it puts a child's log
// into exception messages.
std::string fileText(const std::filesystem::path &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gathers bytes until a newline arrives and returns the text before it, e.g. "5\n" gives "5". It
// returns empty on timeout, end of file or a read error.
std::string readDisplayNumber(int fd, Clock::time_point deadline)
{
    std::string text;
    while (text.find('\n') == std::string::npos) {
        // The remaining time is recomputed on every pass, so repeated short waits, or a poll cut
        // short by a signal, still end at the deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms)
            return {};
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[32];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // Zero means the writer closed the pipe without a newline, as when Xvfb exits early.
        if (got <= 0)
            return {};
        text.append(buffer, static_cast<std::size_t>(got));
    }
    // Anything after the first newline is dropped.
    return text.substr(0, text.find('\n'));
}

} // namespace

#ifdef TURNTABLE_E2E_XSHM
// One shared-memory image of a fixed size, attached to the server.
struct VirtualDesktop::SharedImage {
    Display *dpy = nullptr;
    XShmSegmentInfo segment{};
    XImage *image = nullptr;
    // True only once the server accepted XShmAttach: capture falls back to XGetImage otherwise,
    // and the destructor detaches only then.
    bool attached = false;

    // Each step stops at the first failure and leaves attached false, so the destructor undoes
    // only what was done. The segment is bytes_per_line times height, e.g. rows of 400 bytes and
    // 50 rows give 20000 bytes.
    SharedImage(Display *display, int width, int height) : dpy(display)
    {
        // -1 marks that no segment exists yet.
        segment.shmid = -1;
        image = XShmCreateImage(dpy, DefaultVisual(dpy, DefaultScreen(dpy)),
                                static_cast<unsigned>(DefaultDepth(dpy, DefaultScreen(dpy))),
                                ZPixmap, nullptr, &segment, static_cast<unsigned>(width),
                                static_cast<unsigned>(height));
        if (image == nullptr)
            return;
        segment.shmid = shmget(IPC_PRIVATE,
                               static_cast<std::size_t>(image->bytes_per_line) *
                                   static_cast<std::size_t>(image->height),
                               IPC_CREAT | 0600);
        if (segment.shmid < 0)
            return;
        segment.shmaddr = image->data = static_cast<char *>(shmat(segment.shmid, nullptr, 0));
        segment.readOnly = False;
        // Marked for removal now: it goes away with the last detach, whatever happens.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        // shmat reports failure as (void*)-1. Resetting to null keeps the destructor from calling
        // shmdt on it and from treating it as image data.
        if (segment.shmaddr == reinterpret_cast<char *>(-1)) {
            segment.shmaddr = image->data = nullptr;
            return;
        }
        // XSync makes the server process the attach, and report any error, before the segment is
        // used.
        attached = XShmAttach(dpy, &segment) != 0;
        XSync(dpy, False);
    }

    // The server detaches before the local mapping goes. data is nulled so XDestroyImage does not
    // free shared memory that it did not allocate.
    ~SharedImage()
    {
        if (attached) {
            XShmDetach(dpy, &segment);
            XSync(dpy, False);
        }
        if (segment.shmaddr != nullptr)
            shmdt(segment.shmaddr);
        if (image != nullptr) {
            image->data = nullptr;
            XDestroyImage(image);
        }
    }

    SharedImage(const SharedImage &) = delete;
    SharedImage &operator=(const SharedImage &) = delete;
};
#else
// Without XShm the type is empty, and capture always uses XGetImage.
struct VirtualDesktop::SharedImage {
};
#endif

// mkdtemp replaces the X's in place with a unique name and creates the directory. The server must
// start first: the manager needs the display name, and managerRunning needs the open connection.
VirtualDesktop::VirtualDesktop()
{
    char pattern[] = "/tmp/turntable-e2e-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    try {
        startServer();
        startManager();
    } catch (...) {
        keep = true;
        throw;
    }
}

// The shared image needs the open connection to detach, and the connection closes before its
// server stops. Errors from removing the directory are collected and ignored.
VirtualDesktop::~VirtualDesktop()
{
    shared.reset();
    if (dpy != nullptr)
        XCloseDisplay(dpy);
    manager.stop();
    server.stop();
    if (!keep) {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
}

// With -displayfd, Xvfb chooses a free display number and writes it to the given descriptor, so
// parallel tests do not collide on a fixed number. O_CLOEXEC keeps both pipe ends out of programs
// started by exec unless they are passed on on purpose.
void VirtualDesktop::startServer()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    SpawnOptions options;
    options.argv = {"Xvfb",
                    "-displayfd",
                    std::to_string(fds[1]),
                    "-screen",
                    "0",
                    std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24",
                    "-nolisten",
                    "tcp",
                    "-noreset"};
    options.stderrPath = (dir / "xvfb.log").string();
    options.keepFd = fds[1];
    try {
        server = ChildProcess(options);
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    // The parent drops its write end, so the read sees end of file if Xvfb exits without writing.
    close(fds[1]);
    const std::string number = readDisplayNumber(fds[0], Clock::now() + 30s);
    close(fds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb gave no display number: " + fileText(dir / "xvfb.log"));
    name = ":" + number;
    // Code in this process that opens the default display now reaches this server.
    setenv("DISPLAY", name.c_str(), 1);

    // Set before the first connection, so errors on it are swallowed too.
    XSetErrorHandler(ignoreError);
    dpy = XOpenDisplay(name.c_str());
    if (dpy == nullptr)
        throw std::runtime_error("cannot open display " + name);
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    // typeKey, movePointer and the button methods all need XTest.
    if (!XTestQueryExtension(dpy, &event, &error, &major, &minor))
        throw std::runtime_error("the X server has no XTest extension");
    // A key held down while a busy machine delays its release must not repeat.
    XAutoRepeatOff(dpy);
    // XSync makes the auto-repeat change reach the server before any input is sent.
    XSync(dpy, False);
}

// xfwm4 gets private XDG directories under the desktop's directory, so it reads no user settings
// and writes nowhere else. The runtime directory is set to mode 0700, which the XDG base directory
// rules require. dbus-run-session gives it a session bus of its own.
void VirtualDesktop::startManager()
{
    for (const char *sub : {"config", "cache", "data", "runtime"})
        std::filesystem::create_directories(dir / "wm" / sub);
    std::filesystem::permissions(dir / "wm" / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    SpawnOptions options;
    options.argv = {"dbus-run-session", "--", "xfwm4", "--compositor=off"};
    options.environment = {"DISPLAY=" + name,
                           "XDG_CONFIG_HOME=" + (dir / "wm" / "config").string(),
                           "XDG_CACHE_HOME=" + (dir / "wm" / "cache").string(),
                           "XDG_DATA_HOME=" + (dir / "wm" / "data").string(),
                           "XDG_RUNTIME_DIR=" + (dir / "wm" / "runtime").string(),
                           "NO_AT_BRIDGE=1",
                           "SESSION_MANAGER",
                           "DBUS_SESSION_BUS_ADDRESS"};
    options.stdoutPath = (dir / "wm.out").string();
    options.stderrPath = (dir / "wm.log").string();
    manager = ChildProcess(options);

    // Polls every 20 ms for up to 30 s. A manager that exits is reported at once with its log,
    // instead of waiting out the deadline.
    const auto deadline = Clock::now() + 30s;
    while (!managerRunning()) {
        if (!manager.running())
            throw std::runtime_error("xfwm4 ended: " + fileText(dir / "wm.log"));
        if (Clock::now() >= deadline)
            throw std::runtime_error("xfwm4 did not start: " + fileText(dir / "wm.log"));
        std::this_thread::sleep_for(20ms);
    }
}

// A property left on the root by a manager that has gone fails the second read, because the window
// it names no longer exists.
bool VirtualDesktop::managerRunning() const
{
    // EWMH: the root names a check window, which names itself.
    const auto check = property(root(), "_NET_SUPPORTING_WM_CHECK");
    if (!check || check->values.empty())
        return false;
    const Window w = check->values[0];
    const auto self = property(w, "_NET_SUPPORTING_WM_CHECK");
    return self && !self->values.empty() && self->values[0] == w;
}

Window VirtualDesktop::root() const
{
    return DefaultRootWindow(dpy);
}

// The atom is created when it is new, so an unknown name still yields an atom and not None.
Atom VirtualDesktop::atom(const char *atomName) const
{
    return XInternAtom(dpy, atomName, False);
}

// Returns empty when the server knows no such atom; the Xlib copy is freed with XFree.
std::string VirtualDesktop::atomName(Atom a) const
{
    char *text = XGetAtomName(dpy, a);
    if (text == nullptr)
        return {};
    std::string result(text);
    XFree(text);
    return result;
}

// Returns nullopt when the window has no WM_NORMAL_HINTS or is gone. Each limit is set only when
// its flag bit is present, so a program that gives only a minimum gets an empty maximum.
std::optional<VirtualDesktop::SizeLimits> VirtualDesktop::sizeLimits(Window window) const
{
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(dpy, window, &hints, &supplied) == 0)
        return std::nullopt;
    SizeLimits limits;
    if (hints.flags & PMinSize)
        limits.minimum = std::pair{hints.min_width, hints.min_height};
    if (hints.flags & PMaxSize)
        limits.maximum = std::pair{hints.max_width, hints.max_height};
    return limits;
}

// Reads up to 1<<20 32-bit units in one request and leaves the property in place. A type of None
// means the property does not exist. The unique_ptr frees Xlib's buffer on every return after a
// successful read.
std::optional<Property> VirtualDesktop::property(Window window, const char *propertyName) const
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, window, atom(propertyName), 0, 1 << 20, False, AnyPropertyType,
                           &type, &format, &items, &after, &data) != Success)
        return std::nullopt;
    std::unique_ptr<unsigned char, int (*)(void *)> owned(data, XFree);
    if (type == None)
        return std::nullopt;
    Property result;
    result.type = type;
    result.format = format;
    if (format == 8) {
        // items counts units of the format, so for format 8 it is a byte count.
        result.bytes.assign(reinterpret_cast<const char *>(data), items);
    } else if (format == 16) {
        const auto *shorts = reinterpret_cast<const unsigned short *>(data);
        result.values.assign(shorts, shorts + items);
    } else if (format == 32) {
        // Xlib hands 32-bit items over as longs.
        const auto *longs = reinterpret_cast<const unsigned long *>(data);
        result.values.assign(longs, longs + items);
    }
    return result;
}

// Walks the tree depth first from the root. A window that is not viewable, or whose attributes
// cannot be read, is skipped with its whole subtree. The root itself is always entered. Matches
// are compared on the first _NET_WM_PID value and returned parents first.
std::vector<Window> VirtualDesktop::viewableWindowsOf(pid_t pid) const
{
    std::vector<Window> found;
    std::function<void(Window)> visit = [&](Window w) {
        XWindowAttributes attributes;
        if (w != root() &&
            (XGetWindowAttributes(dpy, w, &attributes) == 0 || attributes.map_state != IsViewable))
            return;
        const auto owner = property(w, "_NET_WM_PID");
        if (owner && !owner->values.empty() && static_cast<pid_t>(owner->values[0]) == pid)
            found.push_back(w);
        for (Window child : childrenOf(w))
            visit(child);
    };
    visit(root());
    return found;
}

// Returns empty when the query fails, e.g. because the window was destroyed.
std::vector<Window> VirtualDesktop::childrenOf(Window w) const
{
    Window rootReturn = None;
    Window parent = None;
    Window *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, w, &rootReturn, &parent, &children, &count) == 0)
        return {};
    std::vector<Window> list(children, children + count);
    if (children != nullptr)
        XFree(children);
    return list;
}

// Unlike viewableWindowsOf, this walks every window whatever its map state. states is indexed by
// map_state (0 unmapped, 1 unviewable, 2 viewable). A line reads e.g. "window 0x400005 depth 2
// viewable 640x480+10+20".
std::string VirtualDesktop::describeWindowsOf(pid_t pid) const
{
    std::ostringstream text;
    std::function<void(Window, int)> visit = [&](Window w, int depth) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(dpy, w, &attributes) == 0)
            return;
        const auto owner = property(w, "_NET_WM_PID");
        if (owner && !owner->values.empty() && static_cast<pid_t>(owner->values[0]) == pid) {
            static const char *const states[] = {"unmapped", "unviewable", "viewable"};
            text << "window 0x" << std::hex << w << std::dec << " depth " << depth << " "
                 << states[attributes.map_state] << " " << attributes.width << "x"
                 << attributes.height << "+" << attributes.x << "+" << attributes.y << "\n";
        }
        for (Window child : childrenOf(w))
            visit(child, depth + 1);
    };
    visit(root(), 0);
    const std::string found = text.str();
    return found.empty() ? "no window of process " + std::to_string(pid) + "\n" : found;
}

// The window's origin is translated into root coordinates, so a client inside a frame gets its
// place on the screen, not its offset within the frame.
std::optional<Rect> VirtualDesktop::geometry(Window window) const
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(dpy, window, &attributes) == 0)
        return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = None;
    if (!XTranslateCoordinates(dpy, window, root(), 0, 0, &x, &y, &child))
        return std::nullopt;
    return Rect{x, y, attributes.width, attributes.height};
}

// Climbs parents until the parent is the root. Example: a client C in frame F, whose parent is the
// root, gives F. The root gives itself, because its parent is None. A failed query, e.g. on a
// destroyed window, gives None.
Window VirtualDesktop::topLevelOf(Window window) const
{
    Window current = window;
    for (;;) {
        Window rootReturn = None;
        Window parent = None;
        Window *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(dpy, current, &rootReturn, &parent, &children, &count) == 0)
            return None;
        if (children != nullptr)
            XFree(children);
        if (parent == rootReturn || parent == None)
            return current;
        current = parent;
    }
}

// The focus can also be None or PointerRoot; the revert mode is not needed.
Window VirtualDesktop::inputFocus() const
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    return focus;
}

// Converts to packed RGB with 3 bytes per pixel and no row padding. The fast path takes 32-bit
// little-endian pixels with 8-bit masks, where byte 2 is red, byte 1 green and byte 0 blue.
// Otherwise pixel 0x00336699 splits by mask and shift into red 0x33, green 0x66 and blue 0x99.
std::optional<RgbImage> VirtualDesktop::capture(Window window, const Rect &area) const
{
    XImage *image = nullptr;
    bool ownImage = true;
#ifdef TURNTABLE_E2E_XSHM
    if (XShmQueryExtension(dpy)) {
        // The shared image is rebuilt only when the size changes. If building it fails, attached
        // stays false and this capture uses XGetImage.
        if (!shared || shared->image == nullptr || shared->image->width != area.width ||
            shared->image->height != area.height)
            shared = std::make_unique<SharedImage>(dpy, area.width, area.height);
        if (shared->attached) {
            // Fails, with the error ignored, when the window is gone or the area not inside it.
            if (!XShmGetImage(dpy, window, shared->image, area.x, area.y, AllPlanes))
                return std::nullopt;
            image = shared->image;
            // The image belongs to the SharedImage and must not be destroyed here.
            ownImage = false;
        }
    }
#endif
    if (image == nullptr)
        image = XGetImage(dpy, window, area.x, area.y, static_cast<unsigned>(area.width),
                          static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    RgbImage result;
    result.width = area.width;
    result.height = area.height;
    result.rgb.resize(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height) *
                      3);
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                        image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
                        image->blue_mask == 0xFF;
    std::uint8_t *out = result.rgb.data();
    for (int y = 0; y < area.height; ++y) {
        // Rows are addressed by bytes_per_line, because the server may pad them.
        const auto *row = reinterpret_cast<const std::uint8_t *>(image->data) +
                          static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
        for (int x = 0; x < area.width; ++x, out += 3) {
            if (direct) {
                out[0] = row[4 * x + 2];
                out[1] = row[4 * x + 1];
                out[2] = row[4 * x];
            } else {
                const unsigned long p = XGetPixel(image, x, y);
                out[0] = static_cast<std::uint8_t>((p & image->red_mask) >> 16);
                out[1] = static_cast<std::uint8_t>((p & image->green_mask) >> 8);
                out[2] = static_cast<std::uint8_t>(p & image->blue_mask);
            }
        }
    }
    // Only an image from XGetImage is owned here.
    if (ownImage)
        XDestroyImage(image);
    return result;
}

// Shift is pressed only when the keysym is missing from the key's first level but present on its
// second. On a key whose levels are a and A, "A" gets shift and "a" does not. XSync returns only
// after the server has handled all four events.
void VirtualDesktop::typeKey(const std::string &keysymName) const
{
    const KeySym keysym = XStringToKeysym(keysymName.c_str());
    if (keysym == NoSymbol)
        throw std::runtime_error("unknown key " + keysymName);
    const KeyCode code = XKeysymToKeycode(dpy, keysym);
    if (code == 0)
        throw std::runtime_error("no key for " + keysymName);
    // Level 2 of the key's first group is the shifted character.
    const bool shifted = XkbKeycodeToKeysym(dpy, code, 0, 0) != keysym &&
                         XkbKeycodeToKeysym(dpy, code, 0, 1) == keysym;
    const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
    if (shifted)
        XTestFakeKeyEvent(dpy, shift, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    if (shifted)
        XTestFakeKeyEvent(dpy, shift, False, CurrentTime);
    XSync(dpy, False);
}

// The server holds device events back while a grab freezes the pointer (the window manager
// grabs clicks for itself and then passes them on). Waiting until the pointer shows the event
// keeps the next one from racing it.
template <class Done> static void waitForPointer(Display *dpy, Window root, Done done)
{
    // Gives up silently after 2 s, polling once a millisecond. The caller goes on even if the
    // state never showed.
    const auto deadline = Clock::now() + 2s;
    for (;;) {
        Window rootReturn = None;
        Window child = None;
        int rootX = 0;
        int rootY = 0;
        int x = 0;
        int y = 0;
        unsigned int mask = 0;
        // Reports the pointer's root position and the current button and modifier mask.
        XQueryPointer(dpy, root, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask);
        if (done(rootX, rootY, mask) || Clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(1ms);
    }
}

// Screen -1 means the current screen. The wait target is clamped, because the pointer cannot leave
// the screen: moving to (3100, -5) waits for (2999, 0).
void VirtualDesktop::movePointer(int screenX, int screenY) const
{
    XTestFakeMotionEvent(dpy, -1, screenX, screenY, CurrentTime);
    XSync(dpy, False);
    const int x = std::clamp(screenX, 0, screenWidth - 1);
    const int y = std::clamp(screenY, 0, screenHeight - 1);
    waitForPointer(dpy, root(), [&](int px, int py, unsigned int) { return px == x && py == y; });
}

void VirtualDesktop::pressButton(int button) const
{
    XTestFakeButtonEvent(dpy, static_cast<unsigned>(button), True, CurrentTime);
    XSync(dpy, False);
    // Button n maps to Button1Mask shifted n-1 places, e.g. button 3 gives Button3Mask.
    const unsigned int bit = Button1Mask << (button - 1);
    waitForPointer(dpy, root(), [&](int, int, unsigned int mask) { return (mask & bit) != 0; });
}

void VirtualDesktop::releaseButton(int button) const
{
    XTestFakeButtonEvent(dpy, static_cast<unsigned>(button), False, CurrentTime);
    XSync(dpy, False);
    const unsigned int bit = Button1Mask << (button - 1);
    waitForPointer(dpy, root(), [&](int, int, unsigned int mask) { return (mask & bit) == 0; });
}

// XSync makes the destruction finish before the method returns.
void VirtualDesktop::destroyWindow(Window window) const
{
    XDestroyWindow(dpy, window);
    XSync(dpy, False);
}

// The message names window as its subject but goes to the root with the substructure masks, which
// is where a manager selecting SubstructureRedirect receives it. At most five longs are sent:
// extra ones are dropped and missing ones stay zero. XFlush returns without waiting for the
// manager to act.
void VirtualDesktop::sendToManager(Window window, const char *messageType,
                                   const std::vector<long> &data) const
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(messageType);
    event.xclient.format = 32;
    for (std::size_t i = 0; i < data.size() && i < 5; ++i)
        event.xclient.data.l[i] = data[i];
    XSendEvent(dpy, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(dpy);
}
