/*
 * Builds folder paths from environment variables that are read anew on each call; nothing is
 * cached here. homeDirectory() and systemRoot() are the two bases, and the Library, cache and
 * temporary paths are put together on top of them. The two temporary-folder functions share one
 * routine and differ only in whether it may create folders.
 */
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/BaseDirectories.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace tw {

QString homeDirectory()
{
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QDir::homePath() : QDir::cleanPath(home);
}

QString systemRoot()
{
    QString root = qEnvironmentVariable("TIDEWELL_ROOT");
    if (root.isEmpty())
        return {};
    root = QDir::cleanPath(root);
    // "/" becomes empty because callers append a path that starts with a slash. "/mnt/mac/" is
    // cleaned to "/mnt/mac" and gives "/mnt/mac/Library"; keeping "/" would give "//Library".
    return root == QLatin1String("/") ? QString() : root;
}

QString rootPath(const QString &absolutePath)
{
    const QString clean = QDir::cleanPath(absolutePath);
    if (!clean.startsWith(QLatin1Char('/')))
        return systemRoot() + QLatin1Char('/') + clean;
    return systemRoot() + clean;
}

QString expandTilde(const QString &path)
{
    if (path == QLatin1String("~"))
        return homeDirectory();
    // Only the caller's own home is expanded: "~other/x" comes back unchanged. mid(1) keeps the
    // slash, so with HOME=/home/a "~/Library" becomes "/home/a/Library".
    if (path.startsWith(QLatin1String("~/")))
        return homeDirectory() + path.mid(1);
    return path;
}

QString libraryDirectory(SearchPathDomain domain)
{
    switch (domain) {
    case SearchPathDomain::User:
        return homeDirectory() + QStringLiteral("/Library");
    case SearchPathDomain::Local:
        return rootPath(QStringLiteral("/Library"));
    case SearchPathDomain::System:
        return rootPath(QStringLiteral("/System/Library"));
    }
    return {};
}

QString userLibraryPath(const QString &relative)
{
    return libraryDirectory(SearchPathDomain::User) + QLatin1Char('/') + relative;
}

namespace {

QString xdgHome(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    // XDG ignores a relative path in these variables.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return homeDirectory() + QLatin1Char('/') + fallback;
}

} // namespace

QString xdgCacheHome()
{
    return xdgHome("XDG_CACHE_HOME", QStringLiteral(".cache"));
}

QString xdgDataHome()
{
    return xdgHome("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QStringList userCachesDirectories()
{
    QStringList folders{xdgCacheHome()};
    const QString library = userLibraryPath(QStringLiteral("Caches"));
    // The XDG folder is listed first whether or not it exists; the Library one only when it is a
    // folder. If XDG_CACHE_HOME points at ~/Library/Caches, the path is listed once.
    if (QFileInfo(library).isDir() && !folders.contains(QDir::cleanPath(library)))
        folders.append(library);
    return folders;
}

namespace {

QString perUserTemporaryDirectory(bool make)
{
    const QString env = qEnvironmentVariable("TMPDIR");
    // Cleaned before comparing, so "/tmp/" counts as the shared folder as well.
    if (!env.isEmpty() && QDir::cleanPath(env) != QLatin1String("/tmp"))
        return QDir::cleanPath(env);
    const QString dir = QStringLiteral("/tmp/tidewell-%1").arg(::getuid());
    const QByteArray native = dir.toLocal8Bit();
    // The result is not looked at, since the folder usually exists from an earlier call; the lstat
    // below decides whether it can be used.
    if (make)
        ::mkdir(native.constData(), 0700);
    // The mode must have no group or other bits: 0700 & 077 is 0 and passes, 0755 & 077 is 055 and
    // leads to the fallback under the home folder.
    struct stat st {};
    // Someone else's folder (or a link) in the shared /tmp is never used.
    if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 077) == 0)
        return dir;
    const QString fallback = userLibraryPath(QStringLiteral("Caches/TemporaryItems"));
    if (make)
        QDir().mkpath(fallback);
    else if (!QFileInfo(fallback).isDir())
        return {};
    return fallback;
}

} // namespace

QString temporaryDirectory()
{
    return perUserTemporaryDirectory(true);
}

QString existingTemporaryDirectory()
{
    return perUserTemporaryDirectory(false);
}

} // namespace tw
