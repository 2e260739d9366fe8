#include "tests/support/TestRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::test {
namespace {

// A folder of ours that nobody else may change, reached without a link.
bool isOwnFolder(const QByteArray &path)
{
    struct stat status {};
    return ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()
        && !(status.st_mode & (S_IWGRP | S_IWOTH));
}

// Where a new folder of the run is made: the shorter of the system's
// temporary folder and TMPDIR as this process found it.
QString shortTemporaryFolder()
{
    const QString fromEnvironment = QDir::tempPath();
    const QString system = QStringLiteral("/tmp");
    return fromEnvironment.size() < system.size() ? fromEnvironment : system;
}

} // namespace

QString runFolder(const QString &link, bool make)
{
    const QByteArray linkPath = QFile::encodeName(link);
    for (int attempt = 0; attempt < 4; ++attempt) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(linkPath.constData(), target, sizeof target - 1);
        if (length > 0) {
            const QByteArray folder(target, length);
            if (isOwnFolder(folder))
                return QFile::decodeName(folder);
            if (!make)
                return {};
            ::unlink(linkPath.constData()); // its folder went (a reboot) or is not ours: a new one
            continue;
        }
        if (!make)
            return {};
        if (errno != ENOENT) {
            // A folder in the link's place (a build folder of an earlier layout).
            QDir(link).removeRecursively();
            ::unlink(linkPath.constData());
        }
        QDir().mkpath(QFileInfo(link).path());
        QByteArray pattern = QFile::encodeName(shortTemporaryFolder() + QStringLiteral("/tw-run-XXXXXX"));
        if (!::mkdtemp(pattern.data()))
            return {};
        ::chmod(pattern.constData(), 0755);
        if (::symlink(pattern.constData(), linkPath.constData()) == 0)
            return QFile::decodeName(pattern);
        ::rmdir(pattern.constData()); // another test program made it first
    }
    return {};
}

void removeRunFolder(const QString &link)
{
    const QString folder = runFolder(link, false);
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
    ::unlink(QFile::encodeName(link).constData());
}

} // namespace tw::test
