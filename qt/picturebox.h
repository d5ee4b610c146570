#pragma once

#include "x11surface.h"

#include <memory>

#include "runtime.h"

#include <QWidget>

#include <cstdint>

// Picture1: a bordered box larger than the window, showing one picture unscaled inside its
// border. It turns key and mouse input into the codes and coordinates the form's handlers use.
class PictureBox : public QWidget
{
    Q_OBJECT

  public:
    // A pointer position in Picture1's scale.
    struct ScaledPoint {
        float x;
        float y;
    };

    explicit PictureBox(QWidget *parent);

    // Shows `picture` from the next paint on; nothing is copied.
    void setPicture(PictureRef picture);
    const PictureRef &picture() const { return current; }

    // Widget pixel to Picture1's scale, counted from the first pixel inside the border.
    static ScaledPoint toScale(QPoint widgetPixel);
    // Mouse buttons and keyboard modifiers as handler arguments: left 1, right 2, middle 4;
    // shift 1, ctrl 2, alt 4.
    static std::int16_t buttonCode(Qt::MouseButtons buttons);
    static std::int16_t shiftCode(Qt::KeyboardModifiers modifiers);
    // The character code passed to the key handler for one code point of typed text.
    static std::int16_t keyCode(char32_t codePoint);

    // The part of the box that its parent shows, in the box's coordinates.
    QRect shownRect() const;
    // The shown part of the area inside the border: the pointer is reported over it, and
    // elsewhere only while a button pressed over it is held.
    QRect areaRect() const;
    // Where the picture is drawn, in the box's coordinates.
    static QRect frameRect();

  signals:
    void keyTyped(qint16 keyAscii);
    void clicked();
    void doubleClicked();
    void mouseMoved(qint16 button, qint16 shift, float x, float y);

  protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    QPaintEngine *paintEngine() const override;

  private:
    template <class Canvas> void paintOn(Canvas &canvas, const QRegion &region) const;
    // Null when drawing on the server is not possible (any more).
    X11Surface *serverSurface();

    PictureRef current;
    bool drawsOnServer = false; // through an X11Surface instead of Qt's backing store
    std::unique_ptr<X11Surface> surface;
    Qt::MouseButtons heldFromArea; // pressed over the area and not released since
    bool leftPressed = false;      // the left button went down over the area: its release can click
    bool lastPressOverArea = false; // a double click needs both of its presses over the area
};
