// Times programs from their start to the moment a window on the X display shows a given picture.
//
//   firstpaint [--runs N] [--rss] PICTURE.jpg -- COMMAND [ARGS...] [-- COMMAND [ARGS...]]...
//
// Each run starts every COMMAND in turn, in the order given, so that the commands take turns on a
// noisy machine. For each it polls the display's windows, and the windows inside them down to a
// window manager's frames and the clients' own children, until one shows PICTURE at its top-left
// or 2 pixels in, then ends the program. Prints each run, each command's median in milliseconds
// and the ratio of the first command's median to each other's; with --rss also the resident
// memory and the peak address space half a second after the first paint.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <turbojpeg.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace
{

using Clock = std::chrono::steady_clock;

struct Rgb {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels; // RGB
};

Rgb decodeJpeg(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> jpeg((std::istreambuf_iterator<char>(in)), {});
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, space = 0;
    Rgb out;
    if (jpeg.empty() || tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &sub, &space)) {
        std::fprintf(stderr, "firstpaint: cannot read %s\n", path.c_str());
        std::exit(2);
    }
    out.width = w;
    out.height = h;
    out.pixels.resize(static_cast<std::size_t>(w * h * 3));
    tjDecompress2(tj, jpeg.data(), jpeg.size(), out.pixels.data(), w, 0, h, TJPF_RGB, 0);
    tjDestroy(tj);
    return out;
}

// True when the window shows the picture with its top-left at (dx, dy), on a sparse grid.
bool shows(XImage *img, const Rgb &ref, int dx, int dy)
{
    if (img->width < ref.width + dx || img->height < ref.height + dy)
        return false;
    long diff = 0, samples = 0;
    for (int y = 3; y < ref.height; y += 7)
        for (int x = 5; x < ref.width; x += 11) {
            const unsigned long p = XGetPixel(img, x + dx, y + dy);
            const unsigned char *r = &ref.pixels[static_cast<std::size_t>((y * ref.width + x) * 3)];
            diff += std::abs(static_cast<int>((p >> 16) & 0xff) - r[0]) +
                    std::abs(static_cast<int>((p >> 8) & 0xff) - r[1]) +
                    std::abs(static_cast<int>(p & 0xff) - r[2]);
            ++samples;
        }
    return diff < samples * 3 * 6;
}

// Looks at the viewable children of `parent` and, `depth` levels down, at theirs.
bool windowShows(Display *dpy, Window parent, const Rgb &ref, int depth)
{
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, parent, &root, &up, &children, &count))
        return false;
    bool found = false;
    // Topmost first: a program's window lies above the window manager's own.
    for (unsigned i = count; i-- > 0 && !found;) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable ||
            a.width < ref.width || a.height < ref.height)
            continue;
        XImage *img = XGetImage(dpy, children[i], 0, 0, static_cast<unsigned>(a.width),
                                static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
        if (img) {
            found = shows(img, ref, 0, 0) || shows(img, ref, 2, 2);
            XDestroyImage(img);
        }
        if (!found && depth > 0)
            found = windowShows(dpy, children[i], ref, depth - 1);
    }
    if (children)
        XFree(children);
    return found;
}

bool anyWindowShows(Display *dpy, const Rgb &ref)
{
    // Root, then a window manager's frame, the client, and the client's own child windows.
    return windowShows(dpy, DefaultRootWindow(dpy), ref, 2);
}

// A "Vm...:" figure of /proc/PID/status in KiB, -1 if there is none.
long statusKb(pid_t pid, const std::string &field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word)
        if (word == field) {
            long kb = 0;
            status >> kb;
            return kb;
        }
    return -1;
}

int ignoreXErrors(Display *, XErrorEvent *)
{
    return 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Command {
    std::vector<char *> argv; // null-terminated
    std::string label;
    std::vector<double> times, resident, peak;
};

} // namespace

int main(int argc, char **argv)
{
    int runs = 10;
    bool rss = false;
    int i = 1;
    for (; i < argc && std::string(argv[i]) != "--"; ++i) {
        if (std::string(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (std::string(argv[i]) == "--rss")
            rss = true;
        else
            break;
    }
    std::vector<Command> commands;
    if (i + 1 < argc) {
        for (int a = i + 1; a < argc; ++a) {
            if (std::string(argv[a]) == "--" || commands.empty())
                commands.emplace_back();
            if (std::string(argv[a]) != "--")
                commands.back().argv.push_back(argv[a]);
        }
    }
    const bool wellFormed = i + 2 < argc && std::string(argv[i + 1]) == "--" && runs > 0 &&
                            std::none_of(commands.begin(), commands.end(),
                                         [](const Command &c) { return c.argv.empty(); });
    if (!wellFormed) {
        std::fprintf(stderr, "usage: firstpaint [--runs N] [--rss] PICTURE.jpg -- COMMAND... "
                             "[-- COMMAND...]...\n");
        return 2;
    }
    for (Command &c : commands) {
        const std::string program = c.argv.front();
        c.label = program.substr(program.find_last_of('/') + 1);
        c.argv.push_back(nullptr);
    }
    const Rgb ref = decodeJpeg(argv[i]);

    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "firstpaint: no X display\n");
        return 2;
    }
    XSetErrorHandler(ignoreXErrors);

    for (int run = 0; run < runs; ++run) {
        std::printf("run %2d:", run + 1);
        for (Command &c : commands) {
            pid_t pid = 0;
            const auto start = Clock::now();
            if (posix_spawnp(&pid, c.argv[0], nullptr, nullptr, c.argv.data(), environ) != 0) {
                std::fprintf(stderr, "firstpaint: cannot start %s\n", c.argv[0]);
                return 2;
            }
            bool seen = false;
            while (!seen && Clock::now() - start < std::chrono::seconds(20))
                seen = anyWindowShows(dpy, ref);
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (seen && rss) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                c.resident.push_back(static_cast<double>(statusKb(pid, "VmRSS:")) / 1024.0);
                c.peak.push_back(static_cast<double>(statusKb(pid, "VmPeak:")) / 1024.0);
            }
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            if (!seen) {
                std::fprintf(stderr, "firstpaint: run %d: %s never showed the picture\n", run + 1,
                             c.label.c_str());
                return 1;
            }
            c.times.push_back(ms);
            std::printf("  %s %7.1f ms", c.label.c_str(), ms);
            std::fflush(stdout);
            // Let the window go before the next program starts.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        std::printf("\n");
    }
    for (const Command &c : commands) {
        std::printf("median first paint of %s: %.1f ms over %d runs\n", c.label.c_str(),
                    median(c.times), runs);
        if (rss)
            std::printf("median memory of %s after start-up: %.1f MB resident, %.1f MB peak "
                        "address space\n",
                        c.label.c_str(), median(c.resident), median(c.peak));
    }
    for (std::size_t c = 1; c < commands.size(); ++c)
        std::printf("ratio of medians %s / %s: %.2f\n", commands[0].label.c_str(),
                    commands[c].label.c_str(),
                    median(commands[0].times) / median(commands[c].times));
    XCloseDisplay(dpy);
    return 0;
}
