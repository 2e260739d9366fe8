#pragma once
// The list of restore points, their folder on disk and the index that keeps
// them between runs: a keyed archive of the units under
// "backupsListForSaveData" in the user defaults, synchronised at every save.
//
// The index names each restore point's folder and copies relative to the
// Backups folder, so a home folder moved elsewhere keeps its restore points.
// Loading keeps aside (under "backupsListForSaveData.unmatched") every unit
// whose folder is not an entry of the Backups folder, drops records whose
// set-aside copies are gone and units left with none, then removes entries
// of the Backups folder that belong to no listed unit, unless a unit was
// ever kept aside. An index that is present but cannot be read is never taken as
// "no backups": it is kept aside under "backupsListForSaveData.unreadable",
// the fault is logged, and no folder is removed.
//
// Thread-safe; the list's change signals are emitted on the thread that made
// the change (File Backups' list connects queued to the main thread). Folder
// removals go through the root helper's file manager and are not waited for.

#include "core/Backups/QVFilesBackupUnit.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <functional>

class OPXFileManager;
namespace tw {
class UserDefaults;
}

class QVFileBackupsStorage : public QObject {
    Q_OBJECT
public:
    static inline const QString kIndexKey = QStringLiteral("backupsListForSaveData");
    static inline const QString kUnreadableIndexKey = QStringLiteral("backupsListForSaveData.unreadable");
    static inline const QString kUnmatchedIndexKey = QStringLiteral("backupsListForSaveData.unmatched");
    static inline const QString kDaysToKeepKey = QStringLiteral("numberOfDaysToKeepBackups");
    static constexpr quint64 kDefaultDaysToKeep = 10;

    // Over the standard defaults and the shared file manager.
    static QVFileBackupsStorage *sharedInstance();
    // Over another defaults domain and file manager (both must outlive it);
    // a null file manager means the shared one.
    QVFileBackupsStorage(tw::UserDefaults &defaults, OPXFileManager *fileManager, QObject *parent = nullptr);

    // The Backups folder in the support folder, created when missing.
    static QString PellamyRootBackupsFolderPath();
    // A path as the index stores it: relative to the Backups folder when it
    // lies inside, else as it is; and back (a relative path with ".." stays
    // relative, so it never matches).
    static QString indexPathFromPath(const QString &path);
    static QString pathFromIndexPath(const QString &stored);
    // Whether a folder is one of the Backups folder's own entries.
    static bool isBackupsFolderEntry(const QString &folder);

    QList<QVFilesBackupUnitPtr> backupsList() const;
    void addBackupUnit(const QVFilesBackupUnitPtr &unit);
    // Drops the unit and removes its folder; the index is not saved.
    void removeBackupUnit(const QVFilesBackupUnitPtr &unit);
    bool filesBackupUnitWithCreationDateIsExists(const QDateTime &date) const;
    QVFilesBackupUnitPtr backupUnitWithCreationDate(const QDateTime &date) const;
    QList<QVFilesBackupUnitPtr> listOfBackupUnitsNeedtoBeDeleted() const;
    bool filesBackupUnitWithPathComtainsInTheBackupsList(const QString &path) const;

    bool saveBackupInfosIntoDisk();
    // False when the index was present but unreadable (the list is then empty).
    bool readBackupInfosFromDisk();
    QList<QVFilesBackupUnitPtr> getOnlyBackupUnitsThatExistsInFileSystemFromArray(const QList<QVFilesBackupUnitPtr> &units);
    void removeUnnecessaryItemsInBackupsStorageInTheFileSystem();

    // The setting "numberOfDaysToKeepBackups" (10 when unset).
    quint64 numberOfDaysToKeepBackups() const;
    void setDaysToKeepProvider(std::function<quint64()> provider);

    OPXFileManager *fileManager() const;
    // Removes a restore point, an item of one or a stray of the Backups
    // folder through the root helper. The helper takes it without a listing
    // only where its own records name that point; where it has none (a
    // point whose record is missing), it refuses, and the request goes again
    // with a listing of the item as it stands now (tw::ListedEntry::observe),
    // as any removal goes. `completion` (may be empty) gets the last answer.
    using RemovalCompletion =
        std::function<void(const QUrl &url, const tw::OptionalError &error, const QVariantMap &userInfo)>;
    void removeFromBackups(const QUrl &url, RemovalCompletion completion = {});

signals:
    void backupUnitAdded(const QVFilesBackupUnitPtr &unit);
    void backupUnitRemoved(const QVFilesBackupUnitPtr &unit);
    // The list was replaced by a load.
    void backupsListReset();

private:
    tw::UserDefaults &m_defaults;
    OPXFileManager *m_fileManager = nullptr;
    mutable QMutex m_listMutex; // the list
    mutable QMutex m_lock;      // saves and loads
    QList<QVFilesBackupUnitPtr> m_backupsList;
    std::function<quint64()> m_daysToKeep;
};
