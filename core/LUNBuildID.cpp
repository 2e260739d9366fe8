/*
 * Looks up the same key in two places, the user defaults and the bundle's information. Calling
 * value() can write to the defaults as well as read them.
 */
#include "core/LUNBuildID.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/UserDefaults.h"

namespace {
const QString kBuildIDKey = QStringLiteral("BuildID");
}

QVariant LUNBuildID::infoDictionaryValue()
{
    return tw::Bundle::mainBundle().objectForInfoDictionaryKey(kBuildIDKey);
}

QString LUNBuildID::value()
{
    tw::UserDefaults &defaults = tw::UserDefaults::standard();
    const QVariant stored = defaults.objectForKey(kBuildIDKey);
    // A stored value of another type is passed over here and replaced below.
    if (stored.typeId() == QMetaType::QString)
        return stored.toString();
    const QVariant bundled = infoDictionaryValue();
    defaults.setObject(kBuildIDKey, bundled);
    return bundled.toString();
}
