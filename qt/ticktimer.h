#pragma once

#include <QObject>

#include <cstdint>

class QSocketNotifier;
class QTimer;

// Timer1: ticks on the thread that owns it every interval milliseconds; interval 0 stops it.
// Late ticks coalesce into one, as with a system timer.
class TickTimer : public QObject
{
    Q_OBJECT

  public:
    enum class Clock {
        System, // the kernel's timer file where there is one, else QTimer
        QtTimer,
    };

    TickTimer(std::int32_t intervalMs, QObject *parent, Clock clock = Clock::System);
    ~TickTimer() override;

    // Negative throws RuntimeError; the interval it already has leaves the countdown running;
    // any other value restarts the countdown from now.
    void setInterval(std::int32_t milliseconds);
    std::int32_t interval() const { return intervalMs; }
    bool isRunning() const { return intervalMs > 0; }
    // True when ticks come from the kernel's timer file rather than QTimer.
    bool usesTimerFile() const { return timerFd >= 0; }

  signals:
    void timeout();

  private:
    void arm();
    void readTimerFile();

    std::int32_t intervalMs = 0;
    int timerFd = -1;
    QSocketNotifier *notifier = nullptr;
    QTimer *fallback = nullptr;
};
