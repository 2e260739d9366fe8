/*
 * Puts test files, folders and links on disk below one base folder, and reads trees back for
 * comparison. The TreeBuilder methods turn a relative name into a full path, make what lies above
 * it, create the entry and return the full path. Failures are recorded with EXPECT, which lets the
 * method go on, so a path comes back even then. The two folder searches at the end judge a place
 * by the modes of every folder from it up to the root.
 */
#include "tests/support/TreeBuilder.h"

#include "TestPaths.h"
#include "tests/support/TestRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::test {

QString TreeBuilder::path(const QString &relative) const
{
    return m_base + QLatin1Char('/') + relative;
}

static void makeParent(const QString &p)
{
    // The result needs no check: without the parent, the caller's own open or link fails and is
    // reported.
    QDir().mkpath(QFileInfo(p).absolutePath());
}

QString TreeBuilder::file(const QString &relative, const QByteArray &contents)
{
    const QString p = path(relative);
    makeParent(p);
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << p.toStdString();
    EXPECT_EQ(f.write(contents), contents.size());
    return p;
}

QString TreeBuilder::fileOfSize(const QString &relative, qint64 size, char fill)
{
    return file(relative, QByteArray(size, fill));
}

QString TreeBuilder::sparseFile(const QString &relative, qint64 apparentSize)
{
    const QString p = path(relative);
    makeParent(p);
    // O_TRUNC drops any earlier contents, so that ftruncate then extends an empty file: its size
    // grows while no data is written.
    const int fd = ::open(QFile::encodeName(p).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, apparentSize), 0);
    ::close(fd);
    return p;
}

QString TreeBuilder::dir(const QString &relative)
{
    const QString p = path(relative);
    EXPECT_TRUE(QDir().mkpath(p));
    return p;
}

QString TreeBuilder::symlink(const QString &relative, const QString &target)
{
    const QString p = path(relative);
    makeParent(p);
    // The target is stored as given, not put below the base: it may be missing, and a relative one
    // counts from the link's own folder.
    EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(p).constData()), 0);
    return p;
}

QString TreeBuilder::hardlink(const QString &relative, const QString &existingRelative)
{
    const QString p = path(relative);
    makeParent(p);
    EXPECT_EQ(::link(QFile::encodeName(path(existingRelative)).constData(), QFile::encodeName(p).constData()), 0);
    return p;
}

QString TreeBuilder::unreadableDir(const QString &relative)
{
    const QString p = dir(relative);
    // Mode 0 comes last, and dir() accepts a folder that exists, so a test can fill the folder
    // first and close it with this call.
    EXPECT_EQ(::chmod(QFile::encodeName(p).constData(), 0), 0);
    return p;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // QDir::Files also lists links that lead to files.
        if (!QFileInfo(path).isSymLink())
            files.insert(QDir(folder).relativeFilePath(path), readAll(path));
    }
    return files;
}

QString folderOthersCanReach()
{
    // With no run folder the name is empty and this gives "/tmp" itself.
    const QString folder = runTemporaryFolder(tw::test::runFolder(QStringLiteral(TIDEWELL_TEST_TMP), false));
    for (QString path = QDir::cleanPath(folder); !path.isEmpty(); path = QFileInfo(path).path()) {
        struct stat status {};
        // Passing through needs only the execute bit for others: one folder of mode 0700 on the
        // way up rules the place out.
        if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !(status.st_mode & S_IXOTH))
            return QStringLiteral("/tmp");
        // The parent of "/" is "/" again, so the loop would not end without this.
        if (path == QLatin1String("/"))
            break;
    }
    return folder;
}

QString folderOnlyRootMayChange()
{
    const auto onlyRootMayChange = [](const QString &folder) {
        for (QString path = QDir::cleanPath(folder); !path.isEmpty(); path = QFileInfo(path).path()) {
            struct stat status {};
            // A sticky folder such as one of mode 1777 fails too, since others may write to it.
            if (::stat(QFile::encodeName(path).constData(), &status) != 0 || status.st_uid != 0
                || (status.st_mode & (S_IWGRP | S_IWOTH)))
                return false;
            if (path == QLatin1String("/"))
                break;
        }
        return true;
    };
    for (const QString &folder : {QStringLiteral(TIDEWELL_BUILD_DIR), QStringLiteral("/run")}) {
        if (onlyRootMayChange(folder))
            return folder;
    }
    return {};
}

} // namespace tw::test
