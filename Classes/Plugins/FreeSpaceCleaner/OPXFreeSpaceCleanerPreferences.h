#pragma once
// The free-space wiper's settings in the standard user defaults:
//   "OPXFreeSpaceCleaner" = {"Volumes": {<volume UUID>: {"LastCleanDate": date,
//                                                         "LastCleanState": 0 success, 1 canceled, 2 failed}}}
// A level of the wrong type reads as missing, and the next write replaces it
// with a fresh dictionary. Nothing is stored without a UUID. Any thread.

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

class OPXFreeSpaceCleanerPreferences {
public:
    static inline const QString kRootKey = QStringLiteral("OPXFreeSpaceCleaner");
    static inline const QString kVolumesKey = QStringLiteral("Volumes");
    static inline const QString kLastCleanDateKey = QStringLiteral("LastCleanDate");
    static inline const QString kLastCleanStateKey = QStringLiteral("LastCleanState");

    // Registers the default {"Volumes": {}} under the root key.
    static void initialize();

    static QDateTime lastCleanDateForUUID(const QString &uuid);
    static qint64 lastCleanStateForUUID(const QString &uuid);
    static void setLastCleanDate(const QDateTime &date, const QString &uuid);
    static void setLastCleanState(qint64 state, const QString &uuid);

    // The volume's dictionary; nothing when a level is missing or not a dictionary.
    static std::optional<QVariantMap> dictionaryForUUID(const QString &uuid);
    // Stores one value of the volume's dictionary; nothing happens for an
    // invalid value or an empty UUID.
    static void setObject(const QVariant &value, const QString &key, const QString &uuid);
};
