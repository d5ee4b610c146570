#include "picturebox.h"

#include "qtpicture.h"
#include "windowdescription.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <cmath>

namespace
{

namespace wd = WindowDescription;

constexpr int border = wd::pictureBorderPx;
static_assert(border == 2, "the sunken border is drawn as two lines");

QPoint pixelOf(QPointF position)
{
    return {static_cast<int>(std::floor(position.x())), static_cast<int>(std::floor(position.y()))};
}

} // namespace

PictureBox::PictureBox(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Picture1"));
    setGeometry(0, 0, wd::pictureWidthPx, wd::pictureHeightPx);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    if (X11Surface::isAvailable()) {
        // Its own X window, drawn by the server from pictures it already holds: showing a frame
        // copies nothing on this side.
        drawsOnServer = true;
        // Its hidden siblings, the Image1 elements, need no X windows of their own.
        QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
    }
}

void PictureBox::setPicture(PictureRef picture)
{
    if (picture == current)
        return;
    current = std::move(picture);
    update(frameRect());
}

PictureBox::ScaledPoint PictureBox::toScale(QPoint widgetPixel)
{
    constexpr auto innerWidth = static_cast<float>(wd::pictureWidthPx - 2 * border);
    constexpr auto innerHeight = static_cast<float>(wd::pictureHeightPx - 2 * border);
    const auto x = static_cast<float>(widgetPixel.x() - border);
    const auto y = static_cast<float>(widgetPixel.y() - border);
    return {x * wd::pictureScaleWidth / innerWidth, y * wd::pictureScaleHeight / innerHeight};
}

std::int16_t PictureBox::buttonCode(Qt::MouseButtons buttons)
{
    int code = 0;
    if (buttons & Qt::LeftButton)
        code |= 1;
    if (buttons & Qt::RightButton)
        code |= 2;
    if (buttons & Qt::MiddleButton)
        code |= 4;
    return static_cast<std::int16_t>(code);
}

std::int16_t PictureBox::shiftCode(Qt::KeyboardModifiers modifiers)
{
    int code = 0;
    if (modifiers & Qt::ShiftModifier)
        code |= 1;
    if (modifiers & Qt::ControlModifier)
        code |= 2;
    if (modifiers & Qt::AltModifier)
        code |= 4;
    return static_cast<std::int16_t>(code);
}

std::int16_t PictureBox::keyCode(char32_t codePoint)
{
    // Characters beyond 16 bits have no code of their own: they type as the replacement character.
    const char32_t bmp = codePoint <= 0xFFFF ? codePoint : U'\uFFFD';
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bmp));
}

QRect PictureBox::shownRect() const
{
    if (parentWidget() == nullptr)
        return rect();
    return rect() & parentWidget()->rect().translated(-pos());
}

QRect PictureBox::areaRect() const
{
    return rect().adjusted(border, border, -border, -border) & shownRect();
}

QRect PictureBox::frameRect()
{
    return {border, border, wd::frameWidthPx, wd::frameHeightPx};
}

bool PictureBox::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Tab and Backtab are typed characters here, not focus moves.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
        break;
    }
    case QEvent::WinIdChange:
        if (drawsOnServer && windowHandle() != nullptr)
            windowHandle()->installEventFilter(this);
        break;
    case QEvent::HideToParent:
        // Hidden, the box takes no keys: nothing else in the window could take the focus over.
        if (window()->focusWidget() == this)
            clearFocus();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool PictureBox::eventFilter(QObject *watched, QEvent *event)
{
    // The server's exposures of the box's own X window. Qt repaints only the part that lies
    // inside the window as Qt last knew its size, and a window manager's resize can expose a
    // newly shown part before Qt learns the new size: Qt then drops that part and nothing
    // paints it later. So the rest of each exposure is painted here; the server clips it to
    // what the window really shows.
    if (event->type() == QEvent::Paint && watched == windowHandle() && drawsOnServer &&
        isVisible() && devicePixelRatioF() == 1.0) {
        const QRegion beyond = static_cast<QPaintEvent *>(event)->region() - shownRect();
        if (X11Surface *server = beyond.isEmpty() ? nullptr : serverSurface()) {
            paintOn(*server, beyond);
            server->flush();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PictureBox::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    for (const uint codePoint : event->text().toUcs4())
        emit keyTyped(keyCode(static_cast<char32_t>(codePoint)));
}

void PictureBox::mousePressEvent(QMouseEvent *event)
{
    // A release that never reached the box (a lost grab) must not keep a button counted.
    heldFromArea &= event->buttons();
    lastPressOverArea = areaRect().contains(pixelOf(event->position()));
    if (event->button() == Qt::LeftButton)
        leftPressed = lastPressOverArea;
    // A press on the border starts nothing.
    if (lastPressOverArea)
        heldFromArea |= event->button();
}

void PictureBox::mouseReleaseEvent(QMouseEvent *event)
{
    heldFromArea &= event->buttons() & ~event->button();
    if (event->button() != Qt::LeftButton || !leftPressed)
        return;
    leftPressed = false;
    if (areaRect().contains(pixelOf(event->position())))
        emit clicked();
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    // It stands for the second press: with either press off the area it is a plain press.
    const bool firstOverArea = lastPressOverArea;
    mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !firstOverArea || !leftPressed)
        return;
    // The release that follows is not a click.
    leftPressed = false;
    emit doubleClicked();
}

void PictureBox::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pixel = pixelOf(event->position());
    heldFromArea &= event->buttons();
    if (heldFromArea == Qt::NoButton && !areaRect().contains(pixel))
        return;
    const ScaledPoint point = toScale(pixel);
    emit mouseMoved(buttonCode(event->buttons()), shiftCode(event->modifiers()), point.x, point.y);
}

namespace
{

// QPainter with the drawing calls of X11Surface.
struct PainterCanvas {
    QPainter &painter;
    void drawImage(const void *, const QImage &image, QPoint at) { painter.drawImage(at, image); }
    void fillRect(const QRect &rect, QColor color) { painter.fillRect(rect, color); }
};

} // namespace

template <class Canvas> void PictureBox::paintOn(Canvas &canvas, const QRegion &region) const
{
    const QRect frame = frameRect();
    if (!frame.contains(region.boundingRect())) {
        // Classic sunken border: dark grey then black on the left and top, white then light
        // grey on the right and bottom. One-pixel rectangles rather than lines: they scale
        // to whole device pixels at any device pixel ratio.
        const int right = width() - 1;
        const int bottom = height() - 1;
        canvas.fillRect({0, 0, right, 1}, Qt::darkGray);
        canvas.fillRect({0, 0, 1, bottom}, Qt::darkGray);
        canvas.fillRect({1, 1, right - 2, 1}, Qt::black);
        canvas.fillRect({1, 1, 1, bottom - 2}, Qt::black);
        canvas.fillRect({0, bottom, right + 1, 1}, Qt::white);
        canvas.fillRect({right, 0, 1, bottom + 1}, Qt::white);
        canvas.fillRect({1, bottom - 1, right - 1, 1}, Qt::lightGray);
        canvas.fillRect({right - 1, 1, 1, bottom - 1}, Qt::lightGray);
    }

    const QRect inside = rect().adjusted(border, border, -border, -border);
    QRegion background = QRegion(inside) & region;
    // Waits for a picture still being decoded; one that never will be leaves the background.
    const bool framePainted = current && region.intersects(frame);
    if (const QImage *image = framePainted ? QtPicture::of(*current).decoded() : nullptr) {
        canvas.drawImage(current.get(), *image, frame.topLeft());
        background -= frame;
    }
    for (const QRect &r : background)
        canvas.fillRect(r, palette().window().color());
}

void PictureBox::paintEvent(QPaintEvent *event)
{
    if (drawsOnServer && devicePixelRatioF() != 1.0) {
        // Moved to a scaling screen: from now on Qt's painter draws, scaled like every widget.
        drawsOnServer = false;
        surface.reset();
        setAttribute(Qt::WA_PaintOnScreen, false);
        update();
        return;
    }
    if (X11Surface *server = serverSurface()) {
        paintOn(*server, event->region());
        server->flush();
        return;
    }
    QPainter painter(this);
    // Qt's painter scales up for a device pixel ratio above 1 but leaves it unscaled below 1:
    // there it would show only part of the box, so the scaling is done here.
    const qreal ratio = devicePixelRatioF();
    const qreal painterRatio = painter.deviceTransform().m11();
    if (ratio < 1.0 && painterRatio > 0.0)
        painter.scale(ratio / painterRatio, ratio / painterRatio);
    PainterCanvas canvas{painter};
    paintOn(canvas, event->region());
}

X11Surface *PictureBox::serverSurface()
{
    if (drawsOnServer && !surface)
        surface = X11Surface::create(static_cast<std::uint32_t>(winId()));
    return drawsOnServer ? surface.get() : nullptr;
}

QPaintEngine *PictureBox::paintEngine() const
{
    // Drawing on the server: Qt's painter must leave this window alone.
    return drawsOnServer ? nullptr : QWidget::paintEngine();
}
