#include "viewerapp.h"

#include <QMetaObject>

ViewerApp::ViewerApp(const StoredPictures::Pictures &pictures)
    : formWindow(pictures), qtRuntime(formWindow), tazel(qtRuntime),
      destroyWatch(formWindow, qtRuntime)
{
    qtRuntime.connectForm(tazel);
}

void ViewerApp::startWhenRunning()
{
    // Inside the event loop, a window closed during Form_Activate still ends the program.
    QMetaObject::invokeMethod(&qtRuntime, &QtRuntime::start, Qt::QueuedConnection);
}
