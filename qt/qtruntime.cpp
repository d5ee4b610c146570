#include "qtruntime.h"

#include "dunekotazel.h"
#include "formwindow.h"
#include "imagebox.h"
#include "picturebox.h"
#include "qtpicture.h"
#include "ticktimer.h"
#include "windowdescription.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

QtRuntime::QtRuntime(FormWindow &formWindow, QObject *parent)
    : QObject(parent), window(formWindow), exitHook([](int status) {
          std::fflush(nullptr);
          std::_Exit(status);
      })
{
}

void QtRuntime::connectForm(DunEKo_Tazel &tazel)
{
    form = &tazel;
    PictureBox *picture = window.picture1();
    connect(window.timer1(), &TickTimer::timeout, this,
            [this] { dispatch("Timer1_Timer", [this] { form->Timer1_Timer(); }); });
    connect(picture, &PictureBox::keyTyped, this, [this](qint16 keyAscii) {
        dispatch("Picture1_KeyPress", [this, keyAscii] { form->Picture1_KeyPress(keyAscii); });
    });
    connect(picture, &PictureBox::clicked, this,
            [this] { dispatch("Picture1_Click", [this] { form->Picture1_Click(); }); });
    connect(picture, &PictureBox::doubleClicked, this,
            [this] { dispatch("Picture1_DblClick", [this] { form->Picture1_DblClick(); }); });
    connect(picture, &PictureBox::mouseMoved, this,
            [this](qint16 button, qint16 shift, float x, float y) {
                dispatch("Picture1_MouseMove",
                         [=, this] { form->Picture1_MouseMove(button, shift, x, y); });
            });
}

void QtRuntime::start()
{
    if (started)
        return;
    window.centreOnScreen();
    window.show();
    window.raise();
    window.activateWindow();
    window.picture1()->setFocus();
    // Activation is raised here, once: the window system's activation events may never come
    // or may repeat.
    started = true;
    if (form != nullptr)
        dispatch("Form_Activate", [this] { form->Form_Activate(); });
}

void QtRuntime::handleFault(const char *handlerName, std::exception_ptr fault)
{
    try {
        std::rethrow_exception(fault);
    } catch (const ProgramEnd &) {
        finish(0);
    } catch (const DecodeError &error) {
        // The window's pictures, not the handler, are at fault: the line names the picture.
        fail(error.what());
    } catch (const std::exception &error) {
        fail("run-time error in " + std::string(handlerName) + ": " + error.what());
    } catch (...) {
        fail("run-time error in " + std::string(handlerName) + ": unknown fault");
    }
}

void QtRuntime::fail(const std::string &reason)
{
    if (ended)
        return;
    std::fprintf(stderr, "turntable: %s\n", reason.c_str());
    finish(1);
}

void QtRuntime::finish(int status)
{
    // A handler that ran inside doEvents may have ended the program first.
    if (ended)
        return;
    ended = true;
    window.timer1()->setInterval(0);
    exitHook(status);
}

void QtRuntime::setPicture1Visible(bool visible)
{
    PictureBox *picture = window.picture1();
    picture->setVisible(visible);
    // Picture1 is the only control that takes the keyboard; it gets it back on showing, at
    // once if the window is active, else when the window becomes active.
    if (visible)
        picture->setFocus();
}

void QtRuntime::setPicture1Picture(const PictureRef &picture)
{
    window.picture1()->setPicture(picture);
}

void QtRuntime::setTimer1Interval(std::int32_t milliseconds)
{
    window.timer1()->setInterval(milliseconds);
}

PictureRef QtRuntime::image1Picture(std::int16_t index)
{
    const ImageBox *image = window.image1(index);
    if (image == nullptr)
        throw RuntimeError("Image1 element " + std::to_string(index) + " does not exist");
    return image->picture();
}

void QtRuntime::doEvents()
{
    QCoreApplication::processEvents();
    // A handler run just now ended the program: the caller goes no further either.
    if (ended)
        throw ProgramEnd{};
}

void QtRuntime::end()
{
    throw ProgramEnd{};
}
