#include "qtmessages.h"
#include "storedpictures.h"
#include "viewerapp.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QtMessages::install();
    PictureDecoder decoder; // decodes on worker threads while the window system starts up
    QApplication app(argc, argv);
    QtMessages::startupDone();
    StoredPictures::Pictures pictures;
    try {
        pictures = decoder.take();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "turntable: %s\n", error.what());
        return 1;
    }
    ViewerApp viewer(pictures);
    viewer.startWhenRunning();
    return app.exec();
}
