/*
 * Maps typed properties onto keys of a user defaults store and brings older stored values into the
 * current form at start-up. Most accessors go straight to the store, while the eight backup
 * switches are copied into members by loadBackupSwitches() and written back together by
 * saveSettings(). Start-up runs in a fixed order: defaults are registered, the cleaner states and
 * the old retention are converted, the version is stamped, the first launch is detected, and then
 * the switches are loaded and announced. The later steps rely on what the earlier ones left in the
 * store.
 */
#include "core/Settings/OPXGeneralPreferencesStorage.h"

#include "core/Analytics/OPXApplicationNotifications.h"
#include "core/OPXConstants.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/UserDefaults.h"

#include <spdlog/spdlog.h>

#include <mutex>

namespace {

// These strings are the names under which values are stored, so their odd spellings have to stay:
// a changed key would no longer find the value saved under the old one.
const QString kFilesFinderKey = QStringLiteral("needToCreateBackupsForFilesFinderPluginData");
const QString kBinariesCutterKey = QStringLiteral("needToCreateBackupsForBinariesCutterPluginData");
const QString kLanguagesCutterKey = QStringLiteral("needToCreateBackupsForLanguagesCutterPluginData");
const QString kCacheCleanerKey = QStringLiteral("needToCreateBackupsForCacheCleanerPluginData");
const QString kLogsCleanerKey = QStringLiteral("needToCreateBackupsForLogsCleanerPluginData");
const QString kDuplicatesFinderKey = QStringLiteral("needToCreateBackupsForDuplicatesFinderPluginData");
const QString kDiskUsageKey = QStringLiteral("needToCreateBackupsForDiskUsagePluginData");
const QString kUninstallerKey = QStringLiteral("needToCreateBackupsForZuriZodarezerazPluginData");
const QString kiOSPhotoCacheKey = QStringLiteral("needToCreateBackupsForiOSPhotoCachPlugin");
const QString kDaysToKeepBackupsKey = QStringLiteral("numberOfDaysToKeepBackups");
const QString kAllowTrackingKey = QStringLiteral("OPXAllowTracking");
const QString kReminderWindowKey = QStringLiteral("ReminderWindowEnabled");
const QString kRequestsUserAttentionKey = QStringLiteral("RequestsUserAttention");
const QString kRequestUserAttentionTypeKey = QStringLiteral("RequestUserAttentionType");
const QString kRequestUserAttentionFrequencyKey = QStringLiteral("RequestUserAttentionFrequency");
const QString kFastCleanUpKey = QStringLiteral("FastCleanUpPlugin");
const QString kMenuApplicationKey = QStringLiteral("MenuApplicationEnabled");

// The keys from here on have no entry in defaultValues(). For the first-launch flag this matters:
// detectFirstLaunch() takes a missing value as a new installation, and a registered default would
// hide that.
const QString kFirstLaunchKey = QStringLiteral("isFirstLaunch");
const QString kInstallDateKey = QStringLiteral("InstallDate");
const QString kPreferencesVersionKey = QStringLiteral("OPXPreferencesVersion");
const QString kTrackingIdKey = QStringLiteral("TrackingId");
const QString kLegacyTrackingKey = QStringLiteral("UIID");
const QString kLegacyDaysToKeepKey = QStringLiteral("numberOfDaysToKeepBackupsInfoData");

// Accepts values that already have a numeric or boolean type. A string such as "10" is refused,
// although QVariant could convert it.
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

// Shared by all instances over the standard defaults; the constructor that takes a store does not
// touch it and runs the sequence each time.
std::once_flag g_standardStartup;

} // namespace

OPXGeneralPreferencesStorage::OPXGeneralPreferencesStorage(QObject *parent)
    : QObject(parent), m_defaults(tw::UserDefaults::standard())
{
    bool ranStartup = false;
    // call_once runs the lambda before it returns, so the captured local is valid and tells
    // whether this instance did the work.
    std::call_once(g_standardStartup, [this, &ranStartup] {
        registerDefaults();
        readAndSetSettingsFromSavedSettings();
        ranStartup = true;
    });
    // A later instance must not save stale switches at quit.
    if (!ranStartup)
        loadBackupSwitches();
}

OPXGeneralPreferencesStorage::OPXGeneralPreferencesStorage(tw::UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults)
{
    // The store is held by reference and must outlive this object.
    registerDefaults();
    readAndSetSettingsFromSavedSettings();
}

OPXGeneralPreferencesStorage::~OPXGeneralPreferencesStorage() = default;

// Serves both as the registered default and as the base that checkFastCleanupSettings() lays
// stored states over. A cleaner added here therefore reaches existing users with state 1.
QVariantMap OPXGeneralPreferencesStorage::defaultFastCleanupStates()
{
    QVariantMap states;
    for (const QString &identifier :
         {kOPXBinariesCleanerIdentifier, kOPXLanguagesCleanerIdentifier, kOPXCachesCleanerIdentifier,
          kOPXLogsCleanerIdentifier, kOPXJunkFilesCleanerIdentifier, kOPXBrokenPreferencesCleanerIdentifier,
          kOPXLeftoverItemsCleanerIdentifier, kOPXLeftoverLoginItemsCleanerIdentifier,
          kOPXiOSPhotoCacheCleanerIdentifier})
        states.insert(identifier, qint64(1));
    return states;
}

// Also read by setNilValueForKey(), so the retention of 10 days is defined in this one place.
QVariantMap OPXGeneralPreferencesStorage::defaultValues()
{
    return {
        {kFilesFinderKey, true},
        {kBinariesCutterKey, true},
        {kLanguagesCutterKey, true},
        {kCacheCleanerKey, true},
        {kLogsCleanerKey, true},
        {kDuplicatesFinderKey, true},
        {kDiskUsageKey, true},
        {kUninstallerKey, true},
        {kiOSPhotoCacheKey, true},
        {kDaysToKeepBackupsKey, qint64(10)},
        {kAllowTrackingKey, true},
        {kReminderWindowKey, true},
        {kRequestsUserAttentionKey, false},
        {kRequestUserAttentionTypeKey, qint64(10)},
        {kRequestUserAttentionFrequencyKey, qint64(0)},
        {kFastCleanUpKey, defaultFastCleanupStates()},
        {kMenuApplicationKey, true},
    };
}

void OPXGeneralPreferencesStorage::registerDefaults()
{
    m_defaults.registerDefaults(defaultValues());
    // Has to run before migratePreferences(), which only stamps the version and counts on an old
    // archive having been replaced here.
    checkFastCleanupSettings();
    checkKeepBackupsSettings();
    if (!isLatestVersion())
        migratePreferences();
    detectFirstLaunch();
}

void OPXGeneralPreferencesStorage::checkFastCleanupSettings()
{
    // The stored value itself, not the registered default.
    const QVariant stored = m_defaults.persistentDomainForName().value(kFastCleanUpKey);
    // Stored entries win over the defaults. If the store holds just one of the nine identifiers
    // with 0, the result has that one at 0 and the other eight at 1; stored identifiers unknown to
    // the defaults are kept too. A missing value or one that is not a map gives the plain
    // defaults.
    QVariantMap states = defaultFastCleanupStates();
    if (stored.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = stored.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            states.insert(it.key(), it.value());
    }
    m_defaults.setObject(kFastCleanUpKey, states);
}

// Converts the old retention, an archived number, to the current key. An archive of 30 stores 30
// there and drops the old key; a value that is not a byte array, or none at all, leaves both keys
// as they are.
void OPXGeneralPreferencesStorage::checkKeepBackupsSettings()
{
    const QVariant legacy = m_defaults.objectForKey(kLegacyDaysToKeepKey);
    if (legacy.typeId() != QMetaType::QByteArray)
        return;
    const QVariant days = tw::KeyedUnarchiver::unarchiveObject(legacy.toByteArray());
    // Anything but a readable archive of a number counts as 0.
    const quint64 value = isNumber(days) ? days.toULongLong() : 0;
    // A 0, which also stands for an unreadable archive, must not replace the current retention;
    // the stored value or the default of 10 stays in force.
    if (value != 0)
        m_defaults.setObject(kDaysToKeepBackupsKey, QVariant::fromValue<quint64>(value));
    // Removed even when nothing was carried over, so that a later start does not overwrite a
    // retention the user has chosen since.
    m_defaults.removeObject(kLegacyDaysToKeepKey);
}

bool OPXGeneralPreferencesStorage::isLatestVersion() const
{
    const QVariant version = m_defaults.objectForKey(kPreferencesVersionKey);
    // The type is checked too: a number 1 does not count as the version "1".
    return version.typeId() == QMetaType::QString && version.toString() == kPreferencesVersion;
}

void OPXGeneralPreferencesStorage::migratePreferences()
{
    // Settings without a version stored the cleaner states as an archive;
    // the overlay above has already replaced any such value by a
    // dictionary, so there is nothing left to convert here.
    setPreferencesVersion(kPreferencesVersion);
}

// The flag goes through three states over successive starts. Missing: it becomes true and the
// install date is set. True: it becomes false. False: nothing is written. isFirstLaunch() thus
// stays true for the whole first run, and the install date is not touched by later starts.
void OPXGeneralPreferencesStorage::detectFirstLaunch()
{
    const QVariant flag = m_defaults.objectForKey(kFirstLaunchKey);
    if (!flag.isValid()) {
        setFirstLaunch(true);
        setInstallDate(tw::Clock::now());
    } else if (flag.toBool()) {
        setFirstLaunch(false);
    }
}

void OPXGeneralPreferencesStorage::loadBackupSwitches()
{
    const QVariant filesFinder = m_defaults.objectForKey(kFilesFinderKey);
    // A stored value that is not a number, such as a string, counts as switched on; a stored 0 or
    // false switches it off.
    m_filesFinder = isNumber(filesFinder) ? filesFinder.toBool() : true;
    m_binariesCutter = m_defaults.boolForKey(kBinariesCutterKey);
    m_languagesCutter = m_defaults.boolForKey(kLanguagesCutterKey);
    m_cacheCleaner = m_defaults.boolForKey(kCacheCleanerKey);
    m_logsCleaner = m_defaults.boolForKey(kLogsCleanerKey);
    m_duplicatesFinder = m_defaults.boolForKey(kDuplicatesFinderKey);
    m_diskUsage = m_defaults.boolForKey(kDiskUsageKey);
    m_uninstaller = m_defaults.boolForKey(kUninstallerKey);
}

void OPXGeneralPreferencesStorage::readAndSetSettingsFromSavedSettings()
{
    // A missing, empty or non-string legacy value leaves the current tracking value alone.
    const QVariant legacyTracking = m_defaults.objectForKey(kLegacyTrackingKey);
    if (legacyTracking.typeId() == QMetaType::QString && !legacyTracking.toString().isEmpty())
        setTrackingValue(legacyTracking.toString());
    // Loaded before the notification is posted, so that a receiver asking this object gets the
    // stored switches and not the member initialisers.
    loadBackupSwitches();
    postReloadNeedToCreateBackupsCheckBox();
}

// Writes all eight members whether or not they changed, so they must have been loaded first.
// Values that came from the registered defaults become stored ones here, and a later change in
// defaultValues() no longer affects them.
void OPXGeneralPreferencesStorage::saveSettings()
{
    m_defaults.setObject(kFilesFinderKey, m_filesFinder);
    m_defaults.setObject(kBinariesCutterKey, m_binariesCutter);
    m_defaults.setObject(kLanguagesCutterKey, m_languagesCutter);
    m_defaults.setObject(kCacheCleanerKey, m_cacheCleaner);
    m_defaults.setObject(kLogsCleanerKey, m_logsCleaner);
    m_defaults.setObject(kDuplicatesFinderKey, m_duplicatesFinder);
    m_defaults.setObject(kDiskUsageKey, m_diskUsage);
    m_defaults.setObject(kUninstallerKey, m_uninstaller);
    m_defaults.synchronize();
}

void OPXGeneralPreferencesStorage::setNilValueForKey(const QString &key)
{
    if (key == kDaysToKeepBackupsKey) {
        // Goes through the setter so that both change signals are sent and a bound field shows the
        // 10 again.
        setNumberOfDaysToKeepBackups(defaultValues().value(key).toULongLong());
        return;
    }
    spdlog::debug("General preferences: no default for an empty '{}'", key.toStdString());
}

QDateTime OPXGeneralPreferencesStorage::installDate() const { return m_defaults.dateForKey(kInstallDateKey); }
void OPXGeneralPreferencesStorage::setInstallDate(const QDateTime &date) { m_defaults.setObject(kInstallDateKey, date); }

bool OPXGeneralPreferencesStorage::isFirstLaunch() const { return m_defaults.boolForKey(kFirstLaunchKey); }
void OPXGeneralPreferencesStorage::setFirstLaunch(bool value)
{
    // Written out at once: if the flag were lost, the next start would take the first-launch
    // branch again and set a new install date.
    m_defaults.setObject(kFirstLaunchKey, value);
    m_defaults.synchronize();
}

bool OPXGeneralPreferencesStorage::showsReminderWindow() const { return m_defaults.boolForKey(kReminderWindowKey); }
void OPXGeneralPreferencesStorage::setShowsReminderWindow(bool value)
{
    m_defaults.setObject(kReminderWindowKey, value);
    m_defaults.synchronize();
}

QString OPXGeneralPreferencesStorage::preferencesVersion() const { return m_defaults.stringForKey(kPreferencesVersionKey); }
void OPXGeneralPreferencesStorage::setPreferencesVersion(const QString &value)
{
    m_defaults.setObject(kPreferencesVersionKey, value);
    m_defaults.synchronize();
}

QString OPXGeneralPreferencesStorage::trackingValue() const { return m_defaults.stringForKey(kTrackingIdKey); }
void OPXGeneralPreferencesStorage::setTrackingValue(const QString &value) { m_defaults.setObject(kTrackingIdKey, value); }

bool OPXGeneralPreferencesStorage::isMenuApplicationEnabled() const { return m_defaults.boolForKey(kMenuApplicationKey); }
void OPXGeneralPreferencesStorage::setMenuApplicationEnabled(bool value) { m_defaults.setObject(kMenuApplicationKey, value); }

bool OPXGeneralPreferencesStorage::requestsUserAttention() const { return m_defaults.boolForKey(kRequestsUserAttentionKey); }
void OPXGeneralPreferencesStorage::setRequestsUserAttention(bool value)
{
    m_defaults.setObject(kRequestsUserAttentionKey, value);
    m_defaults.synchronize();
}

quint64 OPXGeneralPreferencesStorage::requestUserAttentionType() const
{
    return quint64(m_defaults.integerForKey(kRequestUserAttentionTypeKey));
}
void OPXGeneralPreferencesStorage::setRequestUserAttentionType(quint64 value)
{
    m_defaults.setObject(kRequestUserAttentionTypeKey, QVariant::fromValue<quint64>(value));
    m_defaults.synchronize();
}

qint64 OPXGeneralPreferencesStorage::requestUserAttentionFrequency() const
{
    return m_defaults.integerForKey(kRequestUserAttentionFrequencyKey);
}
void OPXGeneralPreferencesStorage::setRequestUserAttentionFrequency(qint64 value)
{
    m_defaults.setObject(kRequestUserAttentionFrequencyKey, value);
    m_defaults.synchronize();
}

bool OPXGeneralPreferencesStorage::allowTracking() const { return m_defaults.boolForKey(kAllowTrackingKey); }
void OPXGeneralPreferencesStorage::setAllowTracking(bool value) { m_defaults.setObject(kAllowTrackingKey, value); }

quint64 OPXGeneralPreferencesStorage::numberOfDaysToKeepBackups() const
{
    // Read as a QVariant and converted to unsigned, matching the quint64 that the setter stores.
    // With nothing stored, the registered 10 is returned.
    return m_defaults.objectForKey(kDaysToKeepBackupsKey).toULongLong();
}

void OPXGeneralPreferencesStorage::setNumberOfDaysToKeepBackups(quint64 value)
{
    // Sent before the write, so a slot connected directly still reads the old value. Going from 10
    // to 30, it reads 10 here, while the second signal carries 30 with 30 already stored. Both are
    // sent even when the new value equals the old one.
    emit numberOfDaysToKeepBackupsWillChange();
    m_defaults.setObject(kDaysToKeepBackupsKey, QVariant::fromValue<quint64>(value));
    emit numberOfDaysToKeepBackupsChanged(value);
}
