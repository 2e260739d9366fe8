#pragma once
// The settings the tools share, behind one facade: the per-tool backup
// switches, the backup retention, the first-launch and reminder flags, the
// analytics flag and install age, the folder and language lists of Quick
// Cleanup's panes, the Duplicates settings record, and the scan start/finish reports
// that drive the request for the user's attention.
//
// One process-wide instance (sharedInstance), created on first use, on the
// main thread, and never destroyed. Tests may create their own instances over
// another defaults domain.
//
// The general settings (with the per-tool backup switches, which live in
// memory until saveSettings() at quit) are held by the General pane's
// settings object, generalPreferencesController(). The window of the
// preferences is QVPellamyPreferencesWindow (widgets); the list panes'
// settings register here with setPane(): at start-up, those of
// OPXPreferencePanes (a child of the facade), or a pane made with its own
// controller (which must unregister before it goes); and
// saveSettings() asks the universal-binary folders, languages, Duplicates and
// General panes, in this order, to save.
//
// "PluginDidStart"/"PluginDidStop" posted by any object count as a scan
// starting and ending.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "core/Preferences/OPXScanAttention.h"

class OPXGeneralPreferencesStorage;
class OPXPreferencesPane;
class QVDuplicatesPreferencesController;
class QVDuplicatesPreferencesData;
namespace tw {
class UserDefaults;
}

class QVPellamyPreferencesController : public QObject {
    Q_OBJECT
public:
    enum class Pane { BinariesCutter, LanguagesCutter, Duplicates };

    static QVPellamyPreferencesController *sharedInstance();

    // Over the standard defaults: runs the once-per-process settings start-up.
    explicit QVPellamyPreferencesController(QObject *parent = nullptr);
    // Over `defaults` (another domain); `defaults` must outlive this object.
    explicit QVPellamyPreferencesController(tw::UserDefaults &defaults, QObject *parent = nullptr);
    ~QVPellamyPreferencesController() override;

    OPXGeneralPreferencesStorage *generalPreferencesController() const { return m_general; }

    // The pane object, when the window has registered one; not owned.
    OPXPreferencesPane *pane(Pane which) const;
    void setPane(Pane which, OPXPreferencesPane *pane);
    void saveSettings();

    // Scans of every tool.
    void informGeneralSettingsControllerScanDidStart();
    void informGeneralSettingsControllerScanDidFinish();
    quint64 scanCount() const { return m_attention.scanCount(); }
    // How attention is asked for: type 0 until the user activates the
    // application, 10 once. Set by the application's window side.
    void setUserAttentionRequester(std::function<void(quint64 type)> requester);

    // Per-tool backup switches (in memory until saveSettings).
    bool needToCreateBackupsForFilesFinderPlugin() const;
    void setNeedToCreateBackupsForFilesFinderPlugin(bool value);
    bool needToCreateBackupsForBinariesCutterPlugin() const;
    void setNeedToCreateBackupsForBinariesCutterPlugin(bool value);
    bool needToCreateBackupsForLanguagesCutterPlugin() const;
    void setNeedToCreateBackupsForLanguagesCutterPlugin(bool value);
    bool needToCreateBackupsForCacheCleanerPlugin() const;
    void setNeedToCreateBackupsForCacheCleanerPlugin(bool value);
    bool needToCreateBackupsForLogsCleanerPlugin() const;
    void setNeedToCreateBackupsForLogsCleanerPlugin(bool value);
    bool needToCreateBackupsForDuplicatesFinderPlugin() const;
    void setNeedToCreateBackupsForDuplicatesFinderPlugin(bool value);
    bool needToCreateBackupsForDiskUsagePlugin() const;
    void setNeedToCreateBackupsForDiskUsagePlugin(bool value);
    bool needToCreateBackupsForZuriZodarezerazPlugin() const;
    void setNeedToCreateBackupsForZuriZodarezerazPlugin(bool value);

    quint64 numberOfDaysToKeepBackups() const;
    bool allowTracking() const;
    QDateTime installDate() const;
    // Whole days since installDate(); 0 without one.
    quint64 DSI() const;
    bool isFirstLaunch() const;
    void setFirstLaunch(bool value);
    bool showsReminderWindow() const;
    void setShowsReminderWindow(bool value);
    OPXScanAttentionSettings userAttentionSettings() const;

    // Quick Cleanup's lists: stored keyed archives of string arrays, or the
    // defaults (the local Applications folder; English kept).
    QStringList listOfFoldersForSearchBinaries() const;
    QStringList listOfFoldersForSearchLocalizableStrings() const;
    QStringList listOfLocaleIdentifiersForRetain() const;

    // The Duplicates pane's settings logic, when the window has registered
    // it (Pane::Duplicates); not owned. These two belong to the Duplicates
    // tool and are defined beside the application's start-up
    // (Classes/AppDelegate/QVPellamyPreferencesDuplicates.cpp), so that this
    // core class includes nothing of the tools.
    QVDuplicatesPreferencesController *duplicatesPreferencesController() const;
    // The record the duplicates search reads: the pane's, or without a pane a
    // new record with a minimum of 1000 bytes.
    std::shared_ptr<QVDuplicatesPreferencesData> duplicatesPreferencesData() const;

private:
    void observeScans();

    tw::UserDefaults &m_defaults;
    OPXGeneralPreferencesStorage *m_general = nullptr;
    OPXPreferencesPane *m_panes[3] = {nullptr, nullptr, nullptr};
    OPXScanAttention m_attention;
};
