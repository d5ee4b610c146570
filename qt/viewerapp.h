#pragma once

#include "destroywatch.h"
#include "dunekotazel.h"
#include "formwindow.h"
#include "qtruntime.h"
#include "storedpictures.h"

// The running viewer: the window, its runtime and the form whose handlers it runs.
class ViewerApp
{
  public:
    explicit ViewerApp(const StoredPictures::Pictures &pictures);

    // Shows the window and raises Form_Activate once the event loop runs.
    void startWhenRunning();

    FormWindow &window() { return formWindow; }
    QtRuntime &runtime() { return qtRuntime; }
    DunEKo_Tazel &form() { return tazel; }

  private:
    FormWindow formWindow;
    QtRuntime qtRuntime;
    DunEKo_Tazel tazel;
    DestroyWatch destroyWatch;
};
