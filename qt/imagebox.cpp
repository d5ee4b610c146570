/*
 * A hidden, frame-sized child that takes no focus, keeps one picture and hands it out only once it
 * is decoded.
 */
#include "imagebox.h"

#include "qtpicture.h"
#include "windowdescription.h"

ImageBox::ImageBox(PictureRef picture, QWidget *parent) : QWidget(parent), held(std::move(picture))
{
    setObjectName(QStringLiteral("Image1"));
    setGeometry(0, 0, WindowDescription::frameWidthPx, WindowDescription::frameHeightPx);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

const PictureRef &ImageBox::picture() const
{
    // Called only for that wait; the image itself is dropped.
    QtPicture::of(*held).image();
    return held;
}
