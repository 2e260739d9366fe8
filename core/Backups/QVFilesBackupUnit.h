#pragma once
// One restore point: the items one removal set aside, each in a numbered
// folder below the unit's folder (Backups/<creation date>/<n>/<original
// path>). Keyed-archivable as "QVFilesBackupUnit"; the completion flag is not
// archived, so a decoded unit counts as complete.
//
// makeBackupForURLs() measures every item, then moves (or copies) them
// through the root helper's file manager; records appear as their replies
// arrive, on the main thread, and an item that did not go in takes its size
// back out of the unit's total. The record table and counters are guarded by
// the unit's own lock, so a unit may be filled from a background removal
// while the main thread reads it. Units are shared (std::shared_ptr); the
// storage list holds them.

#include "Platform/Foundation/Archivable.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/ListedEntry.h"
#include "core/Backups/QVFileBackupInfo.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class OPXFileManager;

class QVFilesBackupUnit : public tw::Archivable, public std::enable_shared_from_this<QVFilesBackupUnit> {
public:
    using Completion = std::function<void(const QUrl &url, const tw::OptionalError &error, const QVariantMap &userInfo)>;

    QVFilesBackupUnit() = default;
    static std::shared_ptr<QVFilesBackupUnit> create(const QDateTime &creationDate, const QString &pluginOwnerIdentifier,
                                                     const QString &pluginOwnerName, const QString &pluginOwnerIconName);

    QDateTime creationDate() const;
    QString pluginOwnerIdentifier() const;
    QString pluginOwnerName() const;
    QString pluginOwnerIconName() const;
    QString rootFolderToStoreBackups() const;
    qint64 selectionState() const;
    void setSelectionState(qint64 state);
    qint64 totalBackupSizeInBytes() const;
    qint64 totalCountOfCreatedBackupFileInfos() const;
    // Unset until every item of a backup succeeded or the caller marks it.
    std::optional<bool> isCompletedUnit() const;
    void setCompletedUnit(bool completed);
    // Busy while the removal that created the unit is still filling it: set
    // when the backup manager creates it, cleared when that removal ends
    // (whatever its outcome). Kept beside the units, by identity, never in
    // them: units read back are never busy, and the mark never touches the
    // unit object itself. Any thread.
    static bool isBusy(const std::shared_ptr<QVFilesBackupUnit> &unit);
    static void setBusy(const std::shared_ptr<QVFilesBackupUnit> &unit, bool busy);
    // Damaged: a restore of it was refused because what the index says does
    // not match what the root helper recorded when it set the items aside
    // (an edited, planted or stale index), or because a record points
    // outside the Backups folder. Such a unit can only be deleted. Kept
    // beside the units by identity, like the busy mark. Any thread.
    static bool isDamaged(const std::shared_ptr<QVFilesBackupUnit> &unit);
    static void setDamaged(const std::shared_ptr<QVFilesBackupUnit> &unit, bool damaged);

    // The items of the unit (by original path) whose restore was refused as
    // damaged: their saved copies no longer match what was set aside (or
    // their records point outside the Backups folder). Kept in memory only,
    // beside the unit-wide mark. Any thread.
    void setItemDamaged(const QString &original, bool damaged);
    QStringList damagedItems() const;
    // The items a restore left in the unit, by original path, until they
    // leave it; archived with the unit.
    void setItemsLeftByRestore(const QStringList &originals);
    QStringList itemsLeftByRestore() const;
    // What a removal into the unit changed in the user's lists beside the
    // items (the MIME applications lists' lines naming launchers that went:
    // each list's change as tw::XdgHandlerStore::ListChange::encoded()),
    // which a restore of the unit puts back; archived with the unit.
    void setListChanges(const QStringList &changes);
    QStringList listChanges() const;

    // A snapshot of the records, keyed by original path.
    QHash<QString, QVFileBackupInfoPtr> descriptionsFilesForBackup() const;

    // options 0 copies, anything else moves. The completion runs once per URL.
    // `listed`: what a scan showed of items (by path) that a move or a copy
    // takes only while they are still that (OPXFileManager::moveItem,
    // copyItem).
    void makeBackupForURLs(const QList<QUrl> &urls, int options, Completion completion, const QVariantMap &userInfo = {},
                           const QList<tw::ListedEntry> &listed = {});
    void makeBackupForPaths(const QStringList &paths, int options, Completion completion, const QVariantMap &userInfo = {});

    // A new numbered record (not yet in the table); counts its size.
    QVFileBackupInfoPtr createBackupInfoForURL(const QUrl &url, quint64 size);
    QVFileBackupInfoPtr backup(const QString &path, quint64 size);
    void addFileBackUpInfo(const QVFileBackupInfoPtr &info);
    // After a tool that copied the item at `original` into the unit changed
    // it in place (thinned a program): notes what stands there now (device,
    // inode, size, SHA-256 digest of a regular file) on its record, so that
    // a restore may replace exactly that. False when there is no such record
    // or nothing readable stands there. Any thread.
    bool noteLeftInPlace(const QString &original);
    static QVFileBackupInfoPtr fileBackupInfoWithPath(const QString &path, const QList<QVFileBackupInfoPtr> &infos);
    void removeBackupInfoFromFilesForBackupListWithOriginalFilePath(const QString &path);

    static QString createTemporaryPathForFileBackupInfoWithIndex(qint64 index, const QString &rootFolder,
                                                                 const QString &originalPath);
    static QString createPathToRootFolderToStoreBackupsForCreationDate(const QDateTime &date);
    // "YYYY-MM-DD HH:MM:SS +0000", in UTC.
    static QString dateDescription(const QDateTime &date);

    // Expired: creation date + days × 86,400 s lies before now (tw::Clock).
    bool isNeedToCleanup(quint64 daysToKeep) const;

    // The file manager the unit moves items with (the shared one when unset).
    void setFileManager(OPXFileManager *fileManager);
    OPXFileManager *fileManager() const;

    // A new unit with the archived fields and a snapshot of the records.
    std::shared_ptr<QVFilesBackupUnit> copy() const;

    static inline const QString kClassName = QStringLiteral("QVFilesBackupUnit");
    QString className() const override { return kClassName; }
    void encode(tw::KeyedArchiver &archiver) const override;
    static tw::ArchivablePtr decode(tw::KeyedUnarchiver &unarchiver);

private:
    mutable QMutex m_mutex;
    QDateTime m_creationDate;
    QString m_ownerIdentifier;
    QString m_ownerName;
    QString m_ownerIconName;
    QString m_rootFolder;
    QHash<QString, QVFileBackupInfoPtr> m_records;
    qint64 m_selectionState = 0;
    qint64 m_totalSize = 0;
    qint64 m_createdCount = 0;
    std::optional<bool> m_completed;
    QSet<QString> m_damagedItems;
    QStringList m_itemsLeft;
    QStringList m_listChanges;
    OPXFileManager *m_fileManager = nullptr;
};

using QVFilesBackupUnitPtr = std::shared_ptr<QVFilesBackupUnit>;
