// Ticks delivered per second at a 1 ms interval, with the viewer painting every frame, on the
// X display in $DISPLAY; then the bare tick sources without painting.
//
//   tickrate [SECONDS]

#include "formwindow.h"
#include "picturebox.h"
#include "storedpictures.h"
#include "ticktimer.h"
#include "viewerapp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace
{

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Counts the paints a widget receives.
class PaintCounter : public QObject
{
  public:
    long paints = 0;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// Runs the event loop for `ms` milliseconds.
void runFor(int ms)
{
    // A loop of its own: quitting the application would close the window.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double bareRate(TickTimer::Clock clock, int ms)
{
    long ticks = 0;
    TickTimer timer(1, nullptr, clock);
    QObject::connect(&timer, &TickTimer::timeout, [&ticks] { ++ticks; });
    runFor(ms);
    return static_cast<double>(ticks) * 1000.0 / ms;
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    QApplication app(argc, argv);
    PictureDecoder decoder;
    ViewerApp viewer(decoder.take());
    viewer.runtime().setExitHook([](int status) { std::exit(status); });
    viewer.startWhenRunning();
    runFor(300);

    long ticks = 0;
    PaintCounter counter;
    viewer.window().picture1()->installEventFilter(&counter);
    QObject::connect(viewer.window().timer1(), &TickTimer::timeout, [&ticks] { ++ticks; });
    viewer.runtime().setTimer1Interval(1);

    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    runFor(seconds * 1000);
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;

    std::printf("viewer at 1 ms: %.1f ticks/s, %.1f paints/s, %.1f us CPU per tick\n",
                static_cast<double>(ticks) / elapsed, static_cast<double>(counter.paints) / elapsed,
                cpu * 1e6 / static_cast<double>(ticks));
    viewer.runtime().setTimer1Interval(0);
    std::printf("bare timer file at 1 ms: %.1f ticks/s\n",
                bareRate(TickTimer::Clock::System, 3000));
    std::printf("bare QTimer at 1 ms: %.1f ticks/s\n", bareRate(TickTimer::Clock::QtTimer, 3000));
    return 0;
}
