#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TidewellLoginHelper"));
    QApplication::setQuitOnLastWindowClosed(false);
    QMenu menu;
    menu.addAction(QStringLiteral("Tidewell"));
    QSystemTrayIcon item;
    item.setContextMenu(&menu);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        item.show();
    return app.exec();
}
