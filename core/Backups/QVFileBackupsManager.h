#pragma once
// The backup store's facade for the tools: creates restore points, restores
// or deletes them, and forwards saving and loading of the index.
//
// Creation dates are unique to the second (a unit's folder is named by it):
// they are chosen under a process-wide lock. Restore moves every set-aside
// item back to its original path, into a folder that is there, and never
// replaces anything: an item whose place holds something (again) stays in
// the point (the helper decides the free place and the move in one step, so
// what appears meanwhile is kept too); so does one whose folder is gone or
// is reached through a link that was not on its way when it was set aside,
// or now lies on another volume (one mounted over it since), one whose saved
// copy changed (anything in it written or changed in the point), and one the
// helper refused for any other reason. Each such item gets a kItemLeftError error that names it and says
// why (its LeftReason under kLeftReasonKey); only a failed connection to the
// helper is passed on as it came. An item a tool copied in and then changed
// in place (a thinned program, whose record notes what the tool left there)
// is restored over what stands at its place only while that is still exactly
// what the tool left (device, inode, size and digest, checked by the
// helper); anything else there stays, and the item with it (reason
// ChangedSinceThinning). Delete removes the copies. Either acts only on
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
#include <optional>

class QVFileBackupsStorage;

class QVFileBackupsManager {
public:
    using Handler = std::function<void(const QList<tw::Error> &errors)>;
    enum FileOperationType { Restore = 1, Delete = 2 };

    static inline const QString kErrorDomain = QStringLiteral("QVFileBackupsErrorDomain");
    static constexpr qint64 kRefusedPathError = 1;
    // A restore left the item in the point; the user-info's kLeftReasonKey
    // says why.
    static constexpr qint64 kItemLeftError = 2;
    enum class LeftReason {
        PlaceTaken = 1,       // something stands at its place (again)
        FolderMissing,        // its folder was removed or renamed
        FolderIsLink,         // its folder, or one on its way, is a link now
        CopyChanged,          // its saved copy is not what was set aside
        ChangedSinceThinning, // a program changed since a tool thinned it
        FolderOnOtherVolume,  // its folder now lies on another volume (one mounted over it)
        RecordMissing,        // the helper has no record of it (nothing says it changed)
        GainedEntries,        // a saved folder holds what it did not, all it held unchanged
        ListLineChanged,      // a line of a list the removal edited changed since: left as it is
        ListNotWritten,       // a list the removal edited cannot be written: its lines stay held
        Other,                // the helper said why in its own words
    };
    static inline const QString kLeftReasonKey = QStringLiteral("QVFileBackupsLeftReason");

    static QVFileBackupsManager *sharedInstance();
    // Over another storage (which must outlive it).
    explicit QVFileBackupsManager(QVFileBackupsStorage *storage);

    QVFileBackupsStorage *storage() const { return m_storage; }

    // A new unit, listed at once and busy (its removal clears the mark when it
    // ends); the index is saved before it returns.
    QVFilesBackupUnitPtr createBackupForPlugin(const QVBackupOwner &owner);
    // Ends the filling of a unit: it is complete, unless nothing went into it
    // (no item and no list's change): then it is no restore point at all and
    // leaves the list (with its folder, if one was made). Saves neither.
    void completeBackupUnit(const QVFilesBackupUnitPtr &unit);

    void restoreBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler);
    void removeBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler);
    // Deletes only the unit's damaged items (QVFilesBackupUnit::damagedItems)
    // and drops their records; every intact item stays. The unit leaves the
    // list when nothing is left in it, and is no longer damaged when none of
    // its items is. The handler runs on the main thread with the errors.
    void removeDamagedItemsOfBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler);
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
    // The sentence for an item left for `reason`; detail: the folder for
    // FolderMissing, FolderIsLink and FolderOnOtherVolume, the helper's words
    // for Other, the copy's path for RecordMissing, what it gained for
    // GainedEntries; for the list reasons `original` is the list, and detail
    // the line as it was (ListLineChanged) or why it cannot be written.
    static tw::Error itemLeftError(const QString &original, LeftReason reason, const QString &detail = {});
    // Why a restore left an item, from the helper's answer: nothing for a
    // failed connection (nothing was tried).
    static std::optional<tw::Error> leftItemFromHelperError(const QString &original, const tw::Error &error);
    static std::optional<LeftReason> leftReasonOf(const tw::Error &error);

    // A path with no "." or ".." component.
    static bool isPlainAbsolutePath(const QString &path);

private:
    QVFileBackupsStorage *m_storage;
};
