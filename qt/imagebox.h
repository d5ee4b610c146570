#pragma once

#include "runtime.h"

#include <QWidget>

// One Image1 element: a hidden frame-sized child of the window that holds one stored picture.
class ImageBox : public QWidget
{
    Q_OBJECT

  public:
    ImageBox(PictureRef picture, QWidget *parent);

    const PictureRef &picture() const { return held; }

  private:
    PictureRef held;
};
