#pragma once

#include "runtime.h"

#include <QWidget>

// One Image1 element: a hidden frame-sized child of the window that holds one stored picture.
class ImageBox : public QWidget
{
    Q_OBJECT

  public:
    ImageBox(PictureRef picture, QWidget *parent);

    // Waits until the picture is decoded; throws DecodeError if it cannot be.
    const PictureRef &picture() const;

  private:
    PictureRef held;
};
