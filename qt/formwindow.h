#pragma once

#include "runtime.h"
#include "windowdescription.h"

#include <QWidget>

#include <array>

class ImageBox;
class PictureBox;
class TickTimer;

// The viewer's window: a fixed-size client area holding Picture1, Timer1 and the Image1 elements.
class FormWindow : public QWidget
{
    Q_OBJECT

  public:
    static constexpr Qt::WindowFlags flags =
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

    // Image1 element i holds `pictures[i]`; Picture1 starts with element 1's picture, which
    // must be decoded already; the others may still be decoding.
    explicit FormWindow(const std::array<PictureRef, WindowDescription::imageCount> &pictures,
                        QWidget *parent = nullptr);

    PictureBox *picture1() const { return picture; }
    TickTimer *timer1() const { return timer; }
    ImageBox *image1(int index) const;

    // Places the window in the middle of the primary screen's free area.
    void centreOnScreen();

  protected:
    bool event(QEvent *event) override;
    QPaintEngine *paintEngine() const override;

  private:
    bool backgroundOnServer = false; // the X server paints the background, Qt draws nothing
    PictureBox *picture = nullptr;
    TickTimer *timer = nullptr;
    std::array<ImageBox *, WindowDescription::imageCount> images{};
};
