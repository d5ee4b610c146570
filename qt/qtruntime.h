#pragma once

#include "runtime.h"

#include <QObject>

#include <exception>
#include <functional>
#include <string>

class DunEKo_Tazel;
class FormWindow;

// The runtime over the Qt window: carries out the handlers' requests and runs the handlers for
// the window's events. A fault or End in a handler ends the program through the exit hook.
class QtRuntime final : public QObject, public Runtime
{
    Q_OBJECT

  public:
    using ExitHook = std::function<void(int status)>;

    explicit QtRuntime(FormWindow &window, QObject *parent = nullptr);

    // Runs the form's handlers for the window's events from start() on.
    void connectForm(DunEKo_Tazel &form);
    // Shows the window, gives Picture1 the keyboard and runs Form_Activate; only the first
    // call does anything.
    void start();

    // Replaces the default exit (flush the streams, leave the process at once).
    void setExitHook(ExitHook hook) { exitHook = std::move(hook); }
    // Ends the program with status 1 and one line saying why, unless it has ended already.
    void fail(const std::string &reason);
    bool hasEnded() const { return ended; }
    bool hasStarted() const { return started; }

    // Runs one handler; after the end nothing runs, and before start() only Form_Activate does.
    template <class Handler> void dispatch(const char *handlerName, Handler &&handler)
    {
        if (ended || !started)
            return;
        try {
            handler();
        } catch (...) {
            handleFault(handlerName, std::current_exception());
        }
    }

    void setPicture1Visible(bool visible) override;
    void setPicture1Picture(const PictureRef &picture) override;
    void setTimer1Interval(std::int32_t milliseconds) override;
    PictureRef image1Picture(std::int16_t index) override;
    void doEvents() override;
    [[noreturn]] void end() override;

  private:
    // Ends the program for what a handler threw: status 0 for End, else 1 with one line.
    void handleFault(const char *handlerName, std::exception_ptr fault);
    void finish(int status);

    FormWindow &window;
    DunEKo_Tazel *form = nullptr;
    ExitHook exitHook;
    bool started = false;
    bool ended = false;
};
