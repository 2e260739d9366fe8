#include "OPXPackageWalker.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace OPXPackageWalker {

namespace {

bool hasPackageExtension(const QString &name)
{
    static const QSet<QString> extensions{
        QStringLiteral("app"),       QStringLiteral("framework"), QStringLiteral("bundle"), QStringLiteral("plugin"),
        QStringLiteral("kext"),      QStringLiteral("prefpane"),  QStringLiteral("xpc"),    QStringLiteral("appex"),
        QStringLiteral("qlgenerator"), QStringLiteral("mdimporter"), QStringLiteral("saver"), QStringLiteral("wdgt"),
        QStringLiteral("component"), QStringLiteral("pkg"),       QStringLiteral("mpkg"),   QStringLiteral("rtfd"),
    };
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && extensions.contains(name.mid(dot + 1).toLower());
}

bool isPackageInfo(const QFileInfo &info)
{
    return info.isDir() && !info.isSymLink() &&
           (hasPackageExtension(info.fileName()) || QFileInfo::exists(info.filePath() + QStringLiteral("/Contents/Info.plist")));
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
