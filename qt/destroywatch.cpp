/*
 * Watches the X server's events while this object lives, and fails the runtime when the form
 * window's or Picture1's current X window is destroyed. The filter only observes: every path
 * returns false, so Qt still handles each event. A QCoreApplication must already exist when it is
 * built; without one the watch does nothing.
 */
#include "destroywatch.h"

#include "formwindow.h"
#include "picturebox.h"
#include "qtruntime.h"

#include <xcb/xcb.h>

#include <QCoreApplication>

DestroyWatch::DestroyWatch(FormWindow &formWindow, QtRuntime &qtRuntime)
    : window(formWindow), runtime(qtRuntime)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

DestroyWatch::~DestroyWatch()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool DestroyWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || message == nullptr)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The server's own only: an event that another client sent (top bit set) proves nothing.
    if (event->response_type != XCB_DESTROY_NOTIFY)
        return false;
    const auto *destroyed = static_cast<const xcb_destroy_notify_event_t *>(message);
    if (isCurrent(destroyed->window))
        runtime.fail("the window was destroyed");
    return false;
}

bool DestroyWatch::isCurrent(std::uint32_t windowId) const
{
    // A widget with no native window reports id 0, so a zero id must not match it.
    if (windowId == 0)
        return false;
    for (const QWidget *widget :
         {static_cast<const QWidget *>(&window), static_cast<const QWidget *>(window.picture1())})
        if (widget->internalWinId() == windowId)
            return true;
    return false;
}
