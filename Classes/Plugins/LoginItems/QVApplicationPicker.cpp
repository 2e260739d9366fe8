/*
 * Judges a path by a series of checks, and the first one that settles the matter ends it. The
 * place is checked first, then links, then the kind of item, so a link to a good application is
 * refused as a link and not as a wrong type. A refusal carries a code, a description and a reason
 * the caller can show.
 */
#include "Classes/Plugins/LoginItems/QVApplicationPicker.h"

#include "Platform/Foundation/StringTable.h"
#include "Platform/Hardware/DiskFigures.h"
#include "Platform/Hardware/Volumes.h"
#include "Platform/LaunchServices/DesktopEntry.h"
#include "core/Extensions/LUNURLResource.h"

#include <QFileInfo>

namespace QVApplicationPicker {

namespace {

tw::Error refusal(qint64 code, const QString &description, const QString &reason)
{
    return tw::Error(kErrorDomain, code, description, {{QStringLiteral("NSLocalizedFailureReason"), reason}});
}

bool onLocalFileSystem(const QString &path)
{
    const auto mount = tw::mountForPath(path);
    // A path for which no mount is found counts as not local.
    return mount && tw::isLocalFileSystem(mount->fileSystemType);
}

} // namespace

bool shouldEnable(const QString &path)
{
    return lun_isFolderAndLocatedOnMacHDD(path) && !lun_isAliasFile(path);
}

tw::OptionalError validate(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one; isSymLink() lets that one through,
    // so it gets the link error below.
    if ((!info.exists() && !info.isSymLink()) || !onLocalFileSystem(path))
        return refusal(kNotLocalDiskError,
                       tw::localizedString(QStringLiteral("Please select a disk that is located on your local hard drive.")),
                       tw::localizedString(QStringLiteral("The disk you have selected is not available")));
    const QString name = info.fileName();
    if (lun_isAliasFile(path))
        return refusal(kLinkError, tw::localizedString(QStringLiteral("Please select the application itself, not a link to it.")),
                       tw::stringWithFormat(tw::localizedString(QStringLiteral("“%@” is a symbolic link.")), {name}));
    // For a folder the name alone decides; its contents are not looked at.
    if (info.isDir() && name.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive))
        return std::nullopt;
    // An executable ".desktop" file of another type ends in the refusal below, because this branch
    // keeps it from the program check.
    if (info.isFile() && name.endsWith(QStringLiteral(".desktop"))) {
        const auto entry = tw::DesktopEntry::read(path);
        if (entry && entry->value(QStringLiteral("Type")) == QLatin1String("Application"))
            return std::nullopt;
    } else if (info.isFile() && info.isExecutable()) {
        return std::nullopt;
    }
    return refusal(kNotApplicationError,
                   tw::localizedString(QStringLiteral("Please select an application: an application bundle, a desktop "
                                                      "entry (.desktop file) or a program.")),
                   tw::stringWithFormat(tw::localizedString(QStringLiteral("“%@” is not an application.")), {name}));
}

} // namespace QVApplicationPicker
