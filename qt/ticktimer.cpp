/*
 * Emits timeout() at a settable interval, driven by a Linux timerfd watched by a QSocketNotifier
 * or else by a precise QTimer. The constructor picks the source once. Each later interval change
 * goes through arm(), which programs whichever source exists. On the timerfd path, readTimerFile()
 * turns each drained expiration count into one signal.
 */
#include "ticktimer.h"

#include "runtime.h"

#include <QSocketNotifier>
#include <QTimer>

#include <string>

#ifdef __linux__
#include <sys/timerfd.h>
#include <unistd.h>
#endif

TickTimer::TickTimer(std::int32_t startIntervalMs, QObject *parent, Clock clock) : QObject(parent)
{
    setObjectName(QStringLiteral("Timer1"));
#ifdef __linux__
    // QTimer cannot tick every millisecond; a periodic timer file keeps its deadlines exact.
    if (clock == Clock::System)
        timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    // On Clock::QtTimer, or when timerfd_create fails, timerFd stays -1 and the QTimer branch
    // below is taken.
    if (timerFd >= 0) {
        notifier = new QSocketNotifier(timerFd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &TickTimer::readTimerFile);
    }
#else
    Q_UNUSED(clock);
#endif
    if (timerFd < 0) {
        fallback = new QTimer(this);
        fallback->setTimerType(Qt::PreciseTimer);
        connect(fallback, &QTimer::timeout, this, &TickTimer::timeout);
    }
    setInterval(startIntervalMs);
}

TickTimer::~TickTimer()
{
#ifdef __linux__
    if (timerFd >= 0) {
        // The notifier is deleted before the descriptor is closed, so it never watches a closed
        // number.
        delete notifier;
        ::close(timerFd);
    }
#endif
}

void TickTimer::setInterval(std::int32_t milliseconds)
{
    if (milliseconds < 0)
        throw RuntimeError("invalid timer interval " + std::to_string(milliseconds));
    // intervalMs starts at 0, so constructing with 0 arms nothing; the source is already idle.
    if (milliseconds == intervalMs)
        return;
    intervalMs = milliseconds;
    arm();
}

void TickTimer::arm()
{
#ifdef __linux__
    if (timerFd >= 0) {
        // Zero disarms; otherwise the first tick is one interval from now, then periodic.
        itimerspec timing{};
        // For example, 1500 ms gives 1 s and 500000000 ns.
        timing.it_interval.tv_sec = intervalMs / 1000;
        timing.it_interval.tv_nsec = static_cast<long>(intervalMs % 1000) * 1'000'000L;
        timing.it_value = timing.it_interval;
        timerfd_settime(timerFd, 0, &timing, nullptr);
        return;
    }
#endif
    if (intervalMs == 0)
        fallback->stop();
    else
        fallback->start(intervalMs);
}

void TickTimer::readTimerFile()
{
#ifdef __linux__
    // The timerfd yields an 8-byte count of expirations since the last read, so three missed ticks
    // still emit one timeout().
    std::uint64_t expirations = 0;
    // Nothing to read after a re-arm cancelled the pending expirations.
    if (::read(timerFd, &expirations, sizeof expirations) ==
            static_cast<ssize_t>(sizeof expirations) &&
        expirations > 0)
        emit timeout();
#endif
}
