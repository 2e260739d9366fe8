// A build step of the root helper: writes into the helper's bundle version
// the digest of the helper and of the files installed beside it (see
// Platform/ServiceManagement/HelperStamp.h).
//   TidewellHelperStamp <helper> [<file installed beside it>...]
#include "Platform/ServiceManagement/HelperStamp.h"

#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <helper> [<file installed beside it>...]\n", argv[0]);
        return 2;
    }
    QStringList companions;
    for (int i = 2; i < argc; ++i)
        companions << QFile::decodeName(argv[i]);
    QString error;
    if (!tw::sm::stampHelperVersion(QFile::decodeName(argv[1]), companions, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
