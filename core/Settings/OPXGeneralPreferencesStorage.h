#pragma once
// The main application's general settings in its user defaults.
//
// At start (once per process for the standard defaults) it registers the 17
// defaults, overlays the stored Quick Cleanup cleaner states on the default
// ones, carries the legacy backup retention forward, brings the settings
// version to "1" and decides whether this is the first launch; then it loads
// the eight per-tool backup switches and posts
// "sendReloadStateOfNeedToCreateBackupsCheckBoxForPluginsRemoveOperation".
//
// The eight backup switches live in this object while the application runs:
// setting one changes nothing stored until saveSettings() (called at quit).
// The other properties read and write the defaults directly; those marked
// "synchronised" write the defaults file at once.
//
// Main thread only. The general preferences pane owns the one instance.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace tw {
class UserDefaults;
}

class OPXGeneralPreferencesStorage : public QObject {
    Q_OBJECT
public:
    static inline const QString kPreferencesVersion = QStringLiteral("1");

    // The standard defaults; the start-up sequence runs for the first
    // instance of the process only.
    explicit OPXGeneralPreferencesStorage(QObject *parent = nullptr);
    // The given defaults (tests, another domain); runs the start-up sequence.
    explicit OPXGeneralPreferencesStorage(tw::UserDefaults &defaults, QObject *parent = nullptr);
    ~OPXGeneralPreferencesStorage() override;

    static QVariantMap defaultValues();
    static QVariantMap defaultFastCleanupStates();

    // Steps of the start-up sequence.
    void registerDefaults();
    void readAndSetSettingsFromSavedSettings();
    // Writes the eight backup switches and synchronises.
    void saveSettings();

    // An emptied bound field: the property takes the registered default
    // stored under the same key (numberOfDaysToKeepBackups → 10). Keys that
    // name no such property are ignored.
    void setNilValueForKey(const QString &key);

    QDateTime installDate() const;
    void setInstallDate(const QDateTime &date);
    bool isFirstLaunch() const;
    void setFirstLaunch(bool value);                     // synchronised
    bool showsReminderWindow() const;
    void setShowsReminderWindow(bool value);             // synchronised
    QString preferencesVersion() const;
    void setPreferencesVersion(const QString &value);    // synchronised
    QString trackingValue() const;
    void setTrackingValue(const QString &value);
    bool isMenuApplicationEnabled() const;
    void setMenuApplicationEnabled(bool value);
    bool requestsUserAttention() const;
    void setRequestsUserAttention(bool value);           // synchronised
    quint64 requestUserAttentionType() const;
    void setRequestUserAttentionType(quint64 value);     // synchronised
    qint64 requestUserAttentionFrequency() const;
    void setRequestUserAttentionFrequency(qint64 value); // synchronised
    bool allowTracking() const;
    void setAllowTracking(bool value);
    quint64 numberOfDaysToKeepBackups() const;
    void setNumberOfDaysToKeepBackups(quint64 value);

    bool needToCreateBackupsForFilesFinderPlugin() const { return m_filesFinder; }
    void setNeedToCreateBackupsForFilesFinderPlugin(bool v) { m_filesFinder = v; }
    bool needToCreateBackupsForBinariesCutterPlugin() const { return m_binariesCutter; }
    void setNeedToCreateBackupsForBinariesCutterPlugin(bool v) { m_binariesCutter = v; }
    bool needToCreateBackupsForLanguagesCutterPlugin() const { return m_languagesCutter; }
    void setNeedToCreateBackupsForLanguagesCutterPlugin(bool v) { m_languagesCutter = v; }
    bool needToCreateBackupsForCacheCleanerPlugin() const { return m_cacheCleaner; }
    void setNeedToCreateBackupsForCacheCleanerPlugin(bool v) { m_cacheCleaner = v; }
    bool needToCreateBackupsForLogsCleanerPlugin() const { return m_logsCleaner; }
    void setNeedToCreateBackupsForLogsCleanerPlugin(bool v) { m_logsCleaner = v; }
    bool needToCreateBackupsForDuplicatesFinderPlugin() const { return m_duplicatesFinder; }
    void setNeedToCreateBackupsForDuplicatesFinderPlugin(bool v) { m_duplicatesFinder = v; }
    bool needToCreateBackupsForDiskUsagePlugin() const { return m_diskUsage; }
    void setNeedToCreateBackupsForDiskUsagePlugin(bool v) { m_diskUsage = v; }
    bool needToCreateBackupsForZuriZodarezerazPlugin() const { return m_uninstaller; }
    void setNeedToCreateBackupsForZuriZodarezerazPlugin(bool v) { m_uninstaller = v; }

signals:
    // Around every change of the retention (key "numberOfDaysToKeepBackups").
    void numberOfDaysToKeepBackupsWillChange();
    void numberOfDaysToKeepBackupsChanged(quint64 days);

private:
    void checkFastCleanupSettings();
    void checkKeepBackupsSettings();
    bool isLatestVersion() const;
    void migratePreferences();
    void detectFirstLaunch();
    void loadBackupSwitches();

    tw::UserDefaults &m_defaults;
    bool m_filesFinder = true;
    bool m_binariesCutter = true;
    bool m_languagesCutter = true;
    bool m_cacheCleaner = true;
    bool m_logsCleaner = true;
    bool m_duplicatesFinder = true;
    bool m_diskUsage = true;
    bool m_uninstaller = true;
};
