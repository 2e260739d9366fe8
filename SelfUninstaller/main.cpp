#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tidewell Uninstaller"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tidewell Uninstaller"));
    window.resize(480, 320);
    window.show();
    return app.exec();
}
