#pragma once
// The backup store's facade for the tools: creates restore points, restores
// or deletes them, and forwards saving and loading of the index.
//
// Creation dates are unique to the second (a unit's folder is named by it):
// they are chosen under a process-wide lock. Restore moves every set-aside
// item back to its original path, into a folder that is there, and never
// replaces anything: an item whose place holds something (again) stays in
// the point, with a kItemLeftError error that names it (the helper decides
// the free place and the move in one step, so what appears meanwhile is
// kept too); delete removes the copies. Either acts only on
// copies inside the Backups folder and on original paths that are absolute
// and free of ".." components; any other record is refused with an error and
// left alone. The handler runs on the main thread with the errors (empty on
// full success, after which the unit leaves the list), also for a unit
// without records. After a restore with errors the unit keeps only the
// records of the items it still holds. A restore the helper refuses because
// its own records do not match the unit (or a record the store refuses
// itself) marks the unit damaged (QVFilesBackupUnit::isDamaged): it can then
// only be deleted.
//
// Thread-safe.

#include "core/Backups/QVBackupOwner.h"
#include "core/Backups/QVFilesBackupUnit.h"

#include <QList>

class QVFileBackupsStorage;

class QVFileBackupsManager {
public:
    using Handler = std::function<void(const QList<tw::Error> &errors)>;
    enum FileOperationType { Restore = 1, Delete = 2 };

    static inline const QString kErrorDomain = QStringLiteral("QVFileBackupsErrorDomain");
    static constexpr qint64 kRefusedPathError = 1;
    // A restored item's place holds something: the item stays in the point.
    static constexpr qint64 kItemLeftError = 2;

    static QVFileBackupsManager *sharedInstance();
    // Over another storage (which must outlive it).
    explicit QVFileBackupsManager(QVFileBackupsStorage *storage);

    QVFileBackupsStorage *storage() const { return m_storage; }

    // A new unit, listed at once and busy (its removal clears the mark when it
    // ends); the index is saved before it returns.
    QVFilesBackupUnitPtr createBackupForPlugin(const QVBackupOwner &owner);

    void restoreBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler);
    void removeBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler);
    // Types other than Restore and Delete do nothing.
    void fileOperationType(int type, const QVFilesBackupUnitPtr &unit, Handler handler);

    // Removes the unit with exactly that date (and its folder) and saves.
    bool removeFromPermanentFilesBackupUnitList_FilesBackupUnitWithCreationdate(const QDateTime &date);

    bool saveBackupInfosIntoDisk();
    bool readBackupInfosFromDisk();

    // The first second from now on that no unit uses.
    QDateTime creationeDateForNewestBackups();
    bool dateReserved(const QDateTime &date) const;

    // "<original> exists again: it was left as it is, and its copy stays in
    // the restore point."
    static tw::Error itemLeftError(const QString &original);

    // A path with no "." or ".." component.
    static bool isPlainAbsolutePath(const QString &path);

private:
    QVFileBackupsStorage *m_storage;
};
