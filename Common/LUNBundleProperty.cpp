/*
 * Reads four text entries from a bundle's information dictionary. Each public function hands its
 * fixed key to stringValue, which answers nullopt for a missing entry.
 */
#include "Common/LUNBundleProperty.h"

#include "Platform/Foundation/Bundle.h"

namespace {
std::optional<QString> stringValue(const tw::Bundle &bundle, const char *key)
{
    const QVariant value = bundle.objectForInfoDictionaryKey(QLatin1String(key));
    // The type is tested before converting, because toString would also turn a number into text.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}
} // namespace

std::optional<QString> lun_name(const tw::Bundle &b) { return stringValue(b, "CFBundleName"); }
std::optional<QString> lun_buildVersion(const tw::Bundle &b) { return stringValue(b, "CFBundleVersion"); }
std::optional<QString> lun_releaseVersion(const tw::Bundle &b) { return stringValue(b, "CFBundleShortVersionString"); }
std::optional<QString> lun_executableName(const tw::Bundle &b) { return stringValue(b, "CFBundleExecutable"); }
