#include "formwindow.h"

#include "imagebox.h"
#include "picturebox.h"
#include "ticktimer.h"
#include "x11surface.h"

#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>

namespace
{
#include "window16.xpm"
#include "window32.xpm"
#include "window32mono.xpm"
} // namespace

namespace wd = WindowDescription;

FormWindow::FormWindow(const std::array<PictureRef, wd::imageCount> &pictures, QWidget *parent)
    : QWidget(parent, flags)
{
    setObjectName(QStringLiteral("DunEKo_Tazel"));
    setWindowTitle(QString::fromLatin1(wd::title.data(), static_cast<qsizetype>(wd::title.size())));
    setFixedSize(wd::clientWidthPx, wd::clientHeightPx);

    // Built from compiled-in XPM data: no image plugin is loaded for it at start-up.
    QIcon icon;
    icon.addPixmap(QPixmap(window32));
    icon.addPixmap(QPixmap(window16));
    // The monochrome image serves as the disabled look.
    icon.addPixmap(QPixmap(window32mono), QIcon::Disabled);
    setWindowIcon(icon);

    for (std::size_t i = 0; i < images.size(); ++i)
        images[i] = new ImageBox(pictures[i], this);

    picture = new PictureBox(this);
    picture->setPicture(pictures[wd::startupPicture]);
    picture->setFocus();

    timer = new TickTimer(wd::timerIntervalMs, this);

    if (X11Surface::isAvailable()) {
        // Picture1 covers the client area; what else shows of the window, while Picture1 is
        // hidden or when a window manager makes the window larger, is the X window's own
        // background, which the server paints: no drawing or copying on this side. Set after
        // the children are made: Qt gives a child made under such a window an X window of its
        // own.
        backgroundOnServer = true;
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
    }
}

ImageBox *FormWindow::image1(int index) const
{
    if (index < 0 || index >= wd::imageCount)
        return nullptr;
    return images[static_cast<std::size_t>(index)];
}

void FormWindow::centreOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QRect area = rect();
    area.moveCenter(screen->availableGeometry().center());
    move(area.topLeft());
}

bool FormWindow::event(QEvent *event)
{
    // Set once the X window exists, before it is mapped.
    if (event->type() == QEvent::WinIdChange && backgroundOnServer && internalWinId() != 0)
        X11Surface::setBackground(static_cast<std::uint32_t>(internalWinId()),
                                  palette().window().color());
    return QWidget::event(event);
}

QPaintEngine *FormWindow::paintEngine() const
{
    return backgroundOnServer ? nullptr : QWidget::paintEngine();
}
