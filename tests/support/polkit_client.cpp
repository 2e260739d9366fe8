// A stand-in for the main application in the polkit end-to-end test: run from
// a bundle's Contents/MacOS by a user who is not root, it does what a removal
// of any tool does: the helper check (installing the helper, which asks
// polkit) and then one removal through the helper.
//   polkit_client <file>
// Prints "removed", "refused: <what the alert would say>" (the check failed,
// exit 3) or "failed: <the removal's error>" (exit 4).
#include "core/PrivilegedHelper/OPXFileManager.h"
#include "core/PrivilegedHelper/OPXHelperCheck.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: polkit_client <file>\n");
        return 2;
    }
    const QUrl file = QUrl::fromLocalFile(app.arguments().at(1));
    OPXHelperCheck::run([file](const tw::OptionalError &error) {
        if (error) {
            std::printf("refused: %s\n", qPrintable(error->localizedDescription));
            QCoreApplication::exit(3);
            return;
        }
        OPXFileManager::defaultFileManager()->removeFile(
            file, [](const QUrl &, const tw::OptionalError &error, const QVariantMap &) {
                if (error)
                    std::printf("failed: %s\n", qPrintable(error->localizedDescription));
                else
                    std::printf("removed\n");
                QCoreApplication::exit(error ? 4 : 0);
            });
    });
    const int status = app.exec();
    std::fflush(stdout);
    return status;
}
