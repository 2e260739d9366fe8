/*
 * Reads and writes one monitor's settings through a private copy of its dictionary. setUp()
 * registers the fallback values, which have to be in place before an object is made for them to
 * appear in its copy. Getters check the stored type before they convert, so a malformed entry
 * reads as off, zero or no date. Changes reach the defaults only through save().
 */
#include "LoginHelper/OPXPreferences.h"

#include "LoginHelper/OPXHelperConstants.h"
#include "Platform/Foundation/UserDefaults.h"

#include <QMetaType>

namespace {

bool isNumber(const QVariant &value)
{
    // Tests the stored type, not whether a conversion would work: the string "1" is no number
    // here, while a bool is one.
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

QVariantMap monitorDefaults(qint64 threshold)
{
    return {{kOPXMonitorThresholdKey, threshold}, {kOPXMonitorEnabledKey, true}, {kOPXMonitorNotifiesKey, true}};
}

} // namespace

QVariantMap OPXPreferences::registeredDefaults()
{
    // The processor and memory entries carry the enabled flag alone, so with these defaults
    // notifies() reads false and threshold() 0 for them.
    return {{kOPXDiskMonitorKey, monitorDefaults(5000000000LL)},
            {kOPXTrashMonitorKey, monitorDefaults(2000000000LL)},
            {kOPXDownloadsMonitorKey, monitorDefaults(3000000000LL)},
            {kOPXProcessorMonitorKey, QVariantMap{{kOPXMonitorEnabledKey, true}}},
            {kOPXMemoryMonitorKey, QVariantMap{{kOPXMonitorEnabledKey, true}}}};
}

void OPXPreferences::setUp()
{
    tw::UserDefaults::standard().registerDefaults(registeredDefaults());
}

OPXPreferences::OPXPreferences(const QString &key) : m_key(key)
{
    const QVariant stored = tw::UserDefaults::standard().objectForKey(key);
    if (stored.metaType().id() == QMetaType::QVariantMap)
        m_dictionary = stored.toMap();
}

bool OPXPreferences::boolEntry(const QString &entry) const
{
    const QVariant value = m_dictionary.value(entry);
    // A missing entry gives an invalid variant, which isNumber() turns down; a stored 1 or 1.0
    // reads as true.
    return isNumber(value) && value.toDouble() != 0;
}

bool OPXPreferences::enabled() const { return boolEntry(kOPXMonitorEnabledKey); }
void OPXPreferences::setEnabled(bool enabled) { m_dictionary.insert(kOPXMonitorEnabledKey, enabled); }
bool OPXPreferences::notifies() const { return boolEntry(kOPXMonitorNotifiesKey); }
void OPXPreferences::setNotifies(bool notifies) { m_dictionary.insert(kOPXMonitorNotifiesKey, notifies); }

quint64 OPXPreferences::threshold() const
{
    const QVariant value = m_dictionary.value(kOPXMonitorThresholdKey);
    // Without the test for Bool, a stored true would read as a threshold of 1 byte.
    if (!isNumber(value) || value.metaType().id() == QMetaType::Bool)
        return 0;
    // Doubles are handled apart because converting a negative one to an unsigned type is undefined
    // in C++. The fraction is cut: 1.9 gives 1.
    if (value.metaType().id() == QMetaType::Double)
        return value.toDouble() > 0 ? quint64(value.toDouble()) : 0;
    return value.toULongLong();
}

void OPXPreferences::setThreshold(quint64 threshold) { m_dictionary.insert(kOPXMonitorThresholdKey, threshold); }

QDateTime OPXPreferences::lastNotificationDate() const
{
    const QVariant value = m_dictionary.value(kOPXMonitorLastNotificationDateKey);
    return value.metaType().id() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

void OPXPreferences::setLastNotificationDate(const QDateTime &date)
{
    // An invalid date removes the entry, so it reads back as missing.
    if (date.isValid())
        m_dictionary.insert(kOPXMonitorLastNotificationDateKey, date);
    else
        m_dictionary.remove(kOPXMonitorLastNotificationDateKey);
}

void OPXPreferences::save() const
{
    // Replaces the stored dictionary as a whole: with two objects for one key, the later save also
    // overwrites entries it never changed.
    tw::UserDefaults::standard().setObject(m_key, m_dictionary);
}

QString OPXPreferences::description() const
{
    QStringList entries;
    // The map is walked in key order. Key and value go into one arg() call, so a "%2" inside a key
    // is not taken for a place marker.
    for (auto it = m_dictionary.begin(); it != m_dictionary.end(); ++it)
        entries.append(QStringLiteral("%1 = %2").arg(it.key(), it.value().toString()));
    return QStringLiteral("<OPXPreferences: %1; dictionary = {%2}>")
        .arg(QStringLiteral("0x%1").arg(quintptr(this), 0, 16), entries.join(QStringLiteral("; ")));
}
