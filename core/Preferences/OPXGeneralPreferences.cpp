/*
 * Every read goes through preferencesDictionary(), which also repairs a missing or unusable file,
 * and every write ends in save(). The typed getters and setters are thin layers over boolForKey(),
 * setBool(), dateForKey() and setDate(). Construction runs the migration first, so later calls on
 * the instance normally meet a file of the current form. No lock guards the read, change and write
 * sequence, so two overlapping setters could lose one of the changes.
 */
#include "core/Preferences/OPXGeneralPreferences.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/PropertyList.h"
#include "core/KZPPathController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <spdlog/spdlog.h>

namespace {

// Answers nullopt for a missing path, a folder or a root that is not a dictionary;
// preferencesDictionary() takes each of these as the sign to write the defaults.
std::optional<QVariantMap> readDictionary(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    const QVariant plist = tw::readPropertyListFile(path);
    if (plist.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return plist.toMap();
}

// Tests the stored type instead of asking whether the value converts, because a string would
// convert to a Boolean too.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace

OPXGeneralPreferences &OPXGeneralPreferences::preferences()
{
    // Never deleted, so it stays usable while other static objects are destroyed. The first call
    // also runs the migration.
    static auto *shared = new OPXGeneralPreferences;
    return *shared;
}

OPXGeneralPreferences::OPXGeneralPreferences(const QString &path)
    : m_path(path)
{
    migratePreferences();
}

QString OPXGeneralPreferences::preferencesPath() const
{
    return m_path.isEmpty() ? KZPPathController::generalPreferencesPath() : m_path;
}

QVariantMap OPXGeneralPreferences::defaultPreferencesDictionary()
{
    // Read once, so both dates in a new file are the same moment.
    const QDateTime now = tw::Clock::now();
    return {{kVersionKey, kLatestVersion},
            {kHelperShowsIconKey, true},
            {kLastOpenedDateKey, now},
            {kLastNotificationDateKey, now}};
}

bool OPXGeneralPreferences::save(const QVariantMap &dictionary) const
{
    tw::Error error;
    // A fresh account may not have the support folder's parents yet.
    QDir().mkpath(QFileInfo(preferencesPath()).absolutePath());
    // The result of mkpath is not checked: without the folder this write fails, and that is what
    // gets logged.
    if (tw::writePropertyListFile(preferencesPath(), dictionary, tw::PropertyListFormat::Xml, &error))
        return true;
    spdlog::warn("General preferences: cannot write '{}': {}", preferencesPath().toStdString(),
                 error.localizedDescription.toStdString());
    return false;
}

bool OPXGeneralPreferences::createPreferences() const
{
    return save(defaultPreferencesDictionary());
}

QVariantMap OPXGeneralPreferences::preferencesDictionary() const
{
    if (auto dictionary = readDictionary(preferencesPath()))
        return *dictionary;
    const QVariantMap defaults = defaultPreferencesDictionary();
    if (save(defaults)) {
        // Reads the file back instead of answering the defaults directly, so the first access
        // gives the same values as later ones.
        if (auto dictionary = readDictionary(preferencesPath()))
            return *dictionary;
    }
    // Unwritable: answer the defaults rather than trying again.
    return defaults;
}

QVariant OPXGeneralPreferences::version() const
{
    return preferencesDictionary().value(kVersionKey);
}

bool OPXGeneralPreferences::isLatestVersion() const
{
    const QVariant value = version();
    // The type test matters: a stored number 2 would also turn into the string "2", but does not
    // count as the latest version.
    return value.typeId() == QMetaType::QString && value.toString() == kLatestVersion;
}

void OPXGeneralPreferences::migratePreferences()
{
    // A missing file ends here: asking for the version writes or answers the defaults, which
    // already carry "2". A keyed archive is itself a property list with a dictionary root but has
    // no "Version" entry, so it goes on.
    if (isLatestVersion())
        return;
    QVariant oldValue;
    // The old bytes must be read before createPreferences() replaces the file, or the user's
    // choice would be lost.
    QFile file(preferencesPath());
    if (file.open(QIODevice::ReadOnly))
        oldValue = tw::KeyedUnarchiver::unarchiveObject(file.readAll());
    file.close();
    createPreferences();
    // An archived false overwrites the default true here; an old value that is missing or not a
    // number leaves the default in place.
    if (isNumber(oldValue))
        setHelperShowsIcon(oldValue.toBool());
}

bool OPXGeneralPreferences::boolForKey(const QString &key) const
{
    return preferencesDictionary().value(key).toBool();
}

void OPXGeneralPreferences::setBool(bool value, const QString &key)
{
    QVariantMap dictionary = preferencesDictionary();
    // The other entries must stay in the dictionary, since save() replaces the whole file.
    dictionary.insert(key, value);
    save(dictionary);
}

QDateTime OPXGeneralPreferences::dateForKey(const QString &key) const
{
    const QVariant value = preferencesDictionary().value(key);
    // Without the type test a stored string could be converted to a date.
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

void OPXGeneralPreferences::setDate(const QDateTime &date, const QString &key)
{
    QVariantMap dictionary = preferencesDictionary();
    // An invalid date removes the entry, so dateForKey() answers an invalid date again afterwards.
    if (date.isValid())
        dictionary.insert(key, date);
    else
        dictionary.remove(key);
    save(dictionary);
}

bool OPXGeneralPreferences::helperShowsIcon() const { return boolForKey(kHelperShowsIconKey); }
void OPXGeneralPreferences::setHelperShowsIcon(bool value) { setBool(value, kHelperShowsIconKey); }
QDateTime OPXGeneralPreferences::lastOpenedDate() const { return dateForKey(kLastOpenedDateKey); }
void OPXGeneralPreferences::setLastOpenedDate(const QDateTime &date) { setDate(date, kLastOpenedDateKey); }
// The defaults hold no such entry, so this is invalid until a quit date has been stored.
QDateTime OPXGeneralPreferences::lastQuitDate() const { return dateForKey(kLastQuitDateKey); }
void OPXGeneralPreferences::setLastQuitDate(const QDateTime &date) { setDate(date, kLastQuitDateKey); }
QDateTime OPXGeneralPreferences::lastNotificationDate() const { return dateForKey(kLastNotificationDateKey); }
void OPXGeneralPreferences::setLastNotificationDate(const QDateTime &date) { setDate(date, kLastNotificationDateKey); }
