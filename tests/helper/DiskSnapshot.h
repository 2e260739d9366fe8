#pragma once
// What stands on disk at and below a path, to compare before and after an
// operation: each entry (links not followed) by its path relative to the
// given one ("." for itself), with its type and mode, owner, inode, size
// and, for a file, a digest of its contents. Two snapshots are equal when
// nothing there was replaced, rewritten, added, taken away or given another
// owner or mode. Header-only.

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QString>

#include <map>
#include <string>

#include <sys/stat.h>

namespace tw::test {

inline std::string diskEntry(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return "missing";
    QString entry = QStringLiteral("mode %1 owner %2 inode %3 size %4")
                        .arg(status.st_mode, 0, 8)
                        .arg(status.st_uid)
                        .arg(quint64(status.st_ino))
                        .arg(qint64(status.st_size));
    if (S_ISREG(status.st_mode)) {
        QFile file(path);
        entry += QStringLiteral(" sha256 ")
            + QString::fromLatin1(file.open(QIODevice::ReadOnly)
                                      ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
                                      : QByteArray("unreadable"));
    }
    return entry.toStdString();
}

// Plain strings, so that a failed comparison prints readably.
inline std::map<std::string, std::string> diskSnapshot(const QString &path)
{
    std::map<std::string, std::string> entries{{".", diskEntry(path)}};
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        entries.emplace(entry.mid(path.size() + 1).toStdString(), diskEntry(entry));
    }
    return entries;
}

} // namespace tw::test
