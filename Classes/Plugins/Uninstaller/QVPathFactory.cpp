/*
 * Builds the paths of the folders the uninstaller reads, from the system root and the Library
 * folders.
 */
#include "Classes/Plugins/Uninstaller/QVPathFactory.h"

#include "Platform/Foundation/SearchPaths.h"

#include <QFileInfo>

QString QVPathFactory::applicationsDirectory()
{
    return tw::rootPath(QStringLiteral("/Applications"));
}

QString QVPathFactory::widgetsLocalDirectory()
{
    return tw::libraryDirectory(tw::SearchPathDomain::Local) + QStringLiteral("/Widgets");
}

QString QVPathFactory::preferencesPanesDirectory()
{
    return tw::libraryDirectory(tw::SearchPathDomain::Local) + QStringLiteral("/PreferencePanes");
}

QList<QUrl> QVPathFactory::contentAtDirectoryInLibrary(const QString &name)
{
    QList<QUrl> urls;
    // The user's folder precedes the computer's in the result. A name present in both gives two
    // URLs, in one alone a single URL, in neither an empty list.
    for (tw::SearchPathDomain domain : {tw::SearchPathDomain::User, tw::SearchPathDomain::Local}) {
        const QString path = tw::libraryDirectory(domain) + QLatin1Char('/') + name;
        if (QFileInfo::exists(path))
            urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}
