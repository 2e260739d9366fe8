/*
 * Passes the command-line arguments, without the program name, to the uninstaller tool and returns
 * its result as exit status.
 */
#include "SelfUninstaller/Tool/KVUUninstallerTool.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return KVUUninstallerTool::run(arguments);
}
