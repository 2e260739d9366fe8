#pragma once
// Information-list values of a bundle, localised where the bundle localises
// them; nullopt when the bundle has none. Any thread.

#include "LUNCommonExport.h"

#include <QString>
#include <optional>

namespace tw {
class Bundle;
}

LUNCOMMON_EXPORT std::optional<QString> lun_name(const tw::Bundle &bundle);              // CFBundleName
LUNCOMMON_EXPORT std::optional<QString> lun_buildVersion(const tw::Bundle &bundle);      // CFBundleVersion
LUNCOMMON_EXPORT std::optional<QString> lun_releaseVersion(const tw::Bundle &bundle);    // CFBundleShortVersionString
LUNCOMMON_EXPORT std::optional<QString> lun_executableName(const tw::Bundle &bundle);    // CFBundleExecutable
