#include "Classes/Plugins/LoginItems/QVApplicationPicker.h"

#include "Platform/Foundation/StringTable.h"
#include "core/Extensions/LUNURLResource.h"

namespace QVApplicationPicker {

bool shouldEnable(const QString &path)
{
    return lun_isFolderAndLocatedOnMacHDD(path) && !lun_isAliasFile(path);
}

tw::OptionalError validate(const QString &path)
{
    if (shouldEnable(path) && path.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive))
        return std::nullopt;
    return tw::Error(kErrorDomain, kNotLocalDiskError,
                     tw::localizedString(QStringLiteral("Please select a disk that is located on your local hard drive.")),
                     {{QStringLiteral("NSLocalizedFailureReason"),
                       tw::localizedString(QStringLiteral("The disk you have selected is not available"))}});
}

} // namespace QVApplicationPicker
