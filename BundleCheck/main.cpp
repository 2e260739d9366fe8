// Reads every program of a built bundle as the kernel and the dynamic loader
// will, for scripts/install-app (see BundleCheck.h), and prints why the
// bundle could load code from outside itself and the system.
//   TidewellBundleCheck <bundle>
// Exits 0 when it could not (printing nothing), 1 when it could (printing
// the reason, one line), 2 when the bundle cannot be read.
#include "BundleCheck/BundleCheck.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <bundle>\n", argv[0]);
        return 2;
    }
    const QString bundle = QFile::decodeName(argv[1]);
    if (!QFileInfo(bundle).isDir()) {
        std::fprintf(stderr, "%s is not a folder that can be read\n", argv[1]);
        return 2;
    }
    const QString why = tw::bundlecheck::codeFromOutside(bundle);
    if (why.isEmpty())
        return 0;
    std::printf("%s\n", QFile::encodeName(why).constData());
    return 1;
}
