#include "SelfUninstaller/ui/KVUUninstallerViewController.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tidewell Uninstaller"));
    KVUUninstallerViewController window;
    window.show();
    return app.exec();
}
