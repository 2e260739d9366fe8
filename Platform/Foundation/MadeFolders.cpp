/*
 * Compares a fixed list of home folders with what exists on disk and keeps the missing ones in a
 * text record. Noting collects the absent folders, merges them with what reading returns from the
 * old record, and rewrites the whole file. Both directions go by the same list, so its spelling
 * and order also decide what is read back.
 */
#include "Platform/Foundation/MadeFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace tw {

QStringList foldersTheProductMayMake()
{
    return {QStringLiteral("Library"),
            QStringLiteral("Library/Application Support"),
            QStringLiteral("Library/Preferences"),
            QStringLiteral("Library/Caches"),
            QStringLiteral("Library/Logs"),
            QStringLiteral(".config/autostart")};
}

QString madeFoldersRecordPath(const QString &home)
{
    return home + QStringLiteral("/Library/Application Support/Tidewell/Made folders");
}

bool noteMissingHomeFolders(const QString &home)
{
    if (home.isEmpty())
        return false;
    QStringList missing;
    for (const QString &folder : foldersTheProductMayMake()) {
        struct stat info {};
        // lstat does not follow links, so even a dangling symbolic link counts as present and is
        // not noted.
        if (::lstat(QFile::encodeName(home + QLatin1Char('/') + folder).constData(), &info) != 0)
            missing << folder;
    }
    if (missing.isEmpty())
        return true;
    const QString record = madeFoldersRecordPath(home);
    // This has to come after the check above: mkpath creates Library and Library/Application
    // Support, which would then no longer look missing.
    if (!QDir().mkpath(QFileInfo(record).absolutePath()))
        return false;
    QStringList noted = madeHomeFolders(home);
    for (const QString &folder : std::as_const(missing)) {
        if (!noted.contains(folder))
            noted << folder;
    }
    QFile file(record);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(noted.join(QLatin1Char('\n')).toUtf8() + '\n') > 0;
}

QStringList madeHomeFolders(const QString &home)
{
    QFile file(madeFoldersRecordPath(home));
    QStringList made;
    if (QFileInfo(file.fileName()).isSymLink() || !file.open(QIODevice::ReadOnly))
        return made;
    const QStringList lines = QString::fromUtf8(file.read(64 * 1024)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Walking the list instead of the file drops unknown lines and duplicates.
    for (const QString &folder : foldersTheProductMayMake()) {
        if (lines.contains(folder))
            made << folder;
    }
    return made;
}

} // namespace tw
