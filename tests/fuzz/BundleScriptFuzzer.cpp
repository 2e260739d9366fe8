// Feeds arbitrary bytes to the bundle check's reader of a script's "#!"
// line, as the first bytes of an executable file of a user's build could
// hold them, and to its reader of a qt.conf beside a program. Only a "#!"
// line is read, its name and argument end where the kernel ends them, and
// every folder a qt.conf names is absolute.
#include "BundleCheck/QtConf.h"
#include "BundleCheck/ScriptLine.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const tw::bundlecheck::ScriptLine line = tw::bundlecheck::readScriptLine(bytes.left(tw::bundlecheck::kScriptHeadBytes));
    if (!line.script && (!line.refused.isEmpty() || !line.interpreter.isEmpty() || line.argument))
        std::abort(); // only a "#!" line is read
    // The kernel ends the name and the argument at a NUL and the line at its end.
    if (line.interpreter.contains('\0') || line.interpreter.contains('\n'))
        std::abort();
    if (line.argument && (line.argument->contains('\0') || line.argument->contains('\n')))
        std::abort();

    static QTemporaryDir folder;
    if (!folder.isValid())
        std::abort();
    const QString path = folder.path() + QStringLiteral("/qt.conf");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();
    const tw::bundlecheck::QtConfFolders named = tw::bundlecheck::qtConfFolders(path, folder.path());
    for (const QString &place : named.folders) {
        if (!QDir::isAbsolutePath(place))
            std::abort(); // every place is made absolute
    }
    return 0;
}
