// Times a program from its start to the moment a window on the X display shows a given picture.
//
//   firstpaint [--runs N] [--rss] PICTURE.jpg -- COMMAND [ARGS...]
//
// Each run starts COMMAND, polls the display's top-level windows until one shows PICTURE at its
// top-left or 2 pixels in, then ends the program. Prints each run and the median in milliseconds;
// with --rss also the resident memory half a second after the first paint.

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

bool anyWindowShows(Display *dpy, const Rgb &ref)
{
    Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable ||
            a.width < ref.width || a.height < ref.height)
            continue;
        XImage *img = XGetImage(dpy, children[i], 0, 0, static_cast<unsigned>(a.width),
                                static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
        if (!img)
            continue;
        found = shows(img, ref, 0, 0) || shows(img, ref, 2, 2);
        XDestroyImage(img);
    }
    if (children)
        XFree(children);
    return found;
}

long residentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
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
    if (i + 2 >= argc || std::string(argv[i + 1]) != "--") {
        std::fprintf(stderr, "usage: firstpaint [--runs N] [--rss] PICTURE.jpg -- COMMAND...\n");
        return 2;
    }
    const Rgb ref = decodeJpeg(argv[i]);
    char **command = argv + i + 2;

    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "firstpaint: no X display\n");
        return 2;
    }
    XSetErrorHandler(ignoreXErrors);

    std::vector<double> times, memory;
    for (int run = 0; run < runs; ++run) {
        pid_t pid = 0;
        const auto start = Clock::now();
        if (posix_spawnp(&pid, command[0], nullptr, nullptr, command, environ) != 0) {
            std::fprintf(stderr, "firstpaint: cannot start %s\n", command[0]);
            return 2;
        }
        bool seen = false;
        while (!seen && Clock::now() - start < std::chrono::seconds(20))
            seen = anyWindowShows(dpy, ref);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (seen && rss) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            memory.push_back(static_cast<double>(residentKb(pid)) / 1024.0);
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        if (!seen) {
            std::fprintf(stderr, "firstpaint: run %d: the picture never appeared\n", run + 1);
            return 1;
        }
        times.push_back(ms);
        std::printf("run %2d: %7.1f ms\n", run + 1, ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::printf("median first paint: %.1f ms over %d runs\n", median(times), runs);
    if (rss)
        std::printf("median resident memory after start-up: %.1f MB\n", median(memory));
    XCloseDisplay(dpy);
    return 0;
}
