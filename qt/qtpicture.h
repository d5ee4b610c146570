#pragma once

#include "runtime.h"

#include <QImage>

// A stored picture decoded for display: one RGB32 image, shared by every holder.
class QtPicture final : public Picture
{
  public:
    explicit QtPicture(QImage image) : img(std::move(image)) {}

    const QImage &image() const { return img; }

    // Every Picture in the program is made by the Qt side as a QtPicture, so the cast is safe.
    static const QImage &imageOf(const Picture &picture)
    {
        return static_cast<const QtPicture &>(picture).img;
    }

  private:
    QImage img;
};
