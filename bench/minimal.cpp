// The least a Qt Widgets program does to show the rest view as the viewer does: a fixed 634 x 482
// window in the middle of the screen with the picture at (2, 2), read from its file. The floor
// that the viewer's first paint is held against.
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel label;
    label.setPixmap(QPixmap(QStringLiteral(REST_VIEW_FILE)));
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.setContentsMargins(2, 2, 0, 0);
    label.setFixedSize(634, 482);
    QRect area = label.rect();
    area.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    label.move(area.topLeft());
    label.show();
    return app.exec();
}
