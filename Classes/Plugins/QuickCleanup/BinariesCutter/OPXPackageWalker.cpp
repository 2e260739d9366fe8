/*
 * Lists one folder at a time in name order and recurses into subfolders, handing each entry to the
 * visitor before its contents. A false from the visitor is passed up through every level of the
 * recursion, so no further sibling or folder is looked at.
 */
#include "OPXPackageWalker.h"

#include "Platform/Foundation/DirectoryEnumerator.h"

#include <QDir>
#include <QFileInfo>

namespace OPXPackageWalker {

namespace {

bool isPackageInfo(const QFileInfo &info)
{
    return info.isDir() && !info.isSymLink() && tw::isPackage(info.filePath());
}

bool walkFolder(const QString &folder, bool enterPackages, const std::function<bool(const Entry &)> &visit)
{
    const QFileInfoList children =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &child : children) {
        if (child.fileName().startsWith(QLatin1Char('.')))
            continue;
        Entry entry;
        entry.path = child.filePath();
        // isDir() follows symbolic links, so without the second test a link to a folder would be
        // entered, and one pointing back to a parent could recurse without end.
        entry.isDirectory = child.isDir() && !child.isSymLink();
        entry.isPackage = entry.isDirectory && isPackageInfo(child);
        if (!visit(entry))
            return false;
        if (entry.isDirectory && (enterPackages || !entry.isPackage)) {
            if (!walkFolder(entry.path, enterPackages, visit))
                return false;
        }
    }
    return true;
}

} // namespace

bool isPackage(const QString &path)
{
    return isPackageInfo(QFileInfo(path));
}

bool walk(const QString &root, bool enterPackages, const std::function<bool(const Entry &)> &visit)
{
    return walkFolder(root, enterPackages, visit);
}

} // namespace OPXPackageWalker
