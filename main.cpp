#include "qtmessages.h"
#include "storedpictures.h"
#include "viewerapp.h"
#include "windowdescription.h"

#include <QApplication>

#include <malloc.h>

#include <cstdio>

int main(int argc, char *argv[])
{
    QtMessages::install();
    // One malloc arena for all threads: each arena of its own reserves 64 MB of address space,
    // and the decoding threads allocate little.
    mallopt(M_ARENA_MAX, 1);
    PictureDecoder decoder; // decodes on worker threads while the window system starts up
    try {
        decoder.checkStarted();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "turntable: %s\n", error.what());
        return 1;
    }
    QApplication app(argc, argv);
    QtMessages::startupDone();
    try {
        // The first paint needs only the start-up picture; loading waits for each of the others.
        decoder.wait(WindowDescription::startupPicture);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "turntable: %s\n", error.what());
        return 1;
    }
    ViewerApp viewer(decoder.pictures());
    viewer.startWhenRunning();
    return app.exec();
}
