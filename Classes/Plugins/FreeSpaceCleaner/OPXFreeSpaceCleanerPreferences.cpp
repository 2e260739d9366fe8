/*
 * Reads and writes nested dictionaries under one root key of the user defaults. Reads go down
 * through dictionaryForUUID() and give up at the first level that does not fit; writes go through
 * setObject(), which rebuilds the path and stores the whole root again. Both register the default
 * first, so callers need no set-up call.
 */
#include "Classes/Plugins/FreeSpaceCleaner/OPXFreeSpaceCleanerPreferences.h"

#include "Platform/Foundation/UserDefaults.h"

namespace {

std::optional<QVariantMap> asDictionary(const QVariant &value)
{
    // Tests the exact type instead of converting, so a string or list in the dictionary's place is
    // refused.
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

// Booleans count as numbers: a stored true reads as state 1.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

} // namespace

void OPXFreeSpaceCleanerPreferences::initialize()
{
    tw::UserDefaults::standard().registerDefaults({{kRootKey, QVariantMap{{kVolumesKey, QVariantMap()}}}});
}

std::optional<QVariantMap> OPXFreeSpaceCleanerPreferences::dictionaryForUUID(const QString &uuid)
{
    initialize();
    const auto root = asDictionary(tw::UserDefaults::standard().objectForKey(kRootKey));
    if (!root)
        return std::nullopt;
    const auto volumes = asDictionary(root->value(kVolumesKey));
    if (!volumes)
        return std::nullopt;
    // An unknown UUID yields an invalid QVariant, which fails the type test and so reads as no
    // entry.
    return asDictionary(volumes->value(uuid));
}

QDateTime OPXFreeSpaceCleanerPreferences::lastCleanDateForUUID(const QString &uuid)
{
    const auto entry = dictionaryForUUID(uuid);
    if (!entry)
        return {};
    const QVariant date = entry->value(kLastCleanDateKey);
    return date.typeId() == QMetaType::QDateTime ? date.toDateTime() : QDateTime();
}

qint64 OPXFreeSpaceCleanerPreferences::lastCleanStateForUUID(const QString &uuid)
{
    const auto entry = dictionaryForUUID(uuid);
    if (!entry)
        return 0;
    const QVariant state = entry->value(kLastCleanStateKey);
    // A missing state gives 0, the same as success, so a caller has to check the date to know
    // whether there was a run.
    return isNumber(state) ? state.toLongLong() : 0;
}

void OPXFreeSpaceCleanerPreferences::setLastCleanDate(const QDateTime &date, const QString &uuid)
{
    // An invalid date becomes an invalid QVariant, which setObject() ignores, so the earlier date
    // stays.
    setObject(date.isValid() ? QVariant(date) : QVariant(), kLastCleanDateKey, uuid);
}

void OPXFreeSpaceCleanerPreferences::setLastCleanState(qint64 state, const QString &uuid)
{
    setObject(QVariant(state), kLastCleanStateKey, uuid);
}

void OPXFreeSpaceCleanerPreferences::setObject(const QVariant &value, const QString &key, const QString &uuid)
{
    if (!value.isValid() || uuid.isEmpty())
        return;
    initialize();
    tw::UserDefaults &defaults = tw::UserDefaults::standard();
    QVariantMap root = asDictionary(defaults.objectForKey(kRootKey)).value_or(QVariantMap());
    QVariantMap volumes = asDictionary(root.value(kVolumesKey)).value_or(QVariantMap());
    QVariantMap entry = asDictionary(volumes.value(uuid)).value_or(QVariantMap());
    // Each map is a copy. The changed entry has to be put back level by level, inner to outer, and
    // the other key and the other volumes are carried along.
    entry.insert(key, value);
    volumes.insert(uuid, entry);
    root.insert(kVolumesKey, volumes);
    defaults.setObject(kRootKey, root);
}
