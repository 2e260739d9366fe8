/*
 * Models one restore point: a table from each item's original path to the record of its set-aside
 * copy, with the running size, counter and state around it. A backup first makes a record per
 * item, which reserves a numbered folder and counts the size, then asks the file manager to copy
 * or move; each reply either enters the record in the table or takes its size back. Encoding and
 * decoding carry the unit through the index, with its folder stored relative to the Backups
 * folder. The instance's fields are guarded by its own mutex, while the busy and damaged marks
 * live in two process-wide sets keyed by object identity. Units must be owned by a shared_ptr,
 * since making records and replies depends on it.
 */
#include "core/Backups/QVFilesBackupUnit.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "core/Backups/QVFileBackupsStorage.h"
#include "core/Extensions/LUNURLResource.h"
#include "core/PrivilegedHelper/OPXFileManager.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutexLocker>
#include <set>
#include <sys/stat.h>

namespace {
constexpr qint64 kSecondsPerDay = 86400;
}

std::shared_ptr<QVFilesBackupUnit> QVFilesBackupUnit::create(const QDateTime &creationDate,
                                                             const QString &pluginOwnerIdentifier,
                                                             const QString &pluginOwnerName,
                                                             const QString &pluginOwnerIconName)
{
    auto unit = std::make_shared<QVFilesBackupUnit>();
    // Kept in UTC, as decode does too, so the date does not shift with the time zone. The folder
    // is derived from the same date and is not recomputed later.
    unit->m_creationDate = creationDate.toUTC();
    unit->m_ownerIdentifier = pluginOwnerIdentifier;
    unit->m_ownerName = pluginOwnerName;
    unit->m_ownerIconName = pluginOwnerIconName;
    unit->m_rootFolder = createPathToRootFolderToStoreBackupsForCreationDate(creationDate);
    return unit;
}

QDateTime QVFilesBackupUnit::creationDate() const
{
    QMutexLocker lock(&m_mutex);
    return m_creationDate;
}

QString QVFilesBackupUnit::pluginOwnerIdentifier() const
{
    QMutexLocker lock(&m_mutex);
    return m_ownerIdentifier;
}

QString QVFilesBackupUnit::pluginOwnerName() const
{
    QMutexLocker lock(&m_mutex);
    return m_ownerName;
}

QString QVFilesBackupUnit::pluginOwnerIconName() const
{
    QMutexLocker lock(&m_mutex);
    return m_ownerIconName;
}

QString QVFilesBackupUnit::rootFolderToStoreBackups() const
{
    QMutexLocker lock(&m_mutex);
    return m_rootFolder;
}

qint64 QVFilesBackupUnit::selectionState() const
{
    QMutexLocker lock(&m_mutex);
    return m_selectionState;
}

void QVFilesBackupUnit::setSelectionState(qint64 state)
{
    QMutexLocker lock(&m_mutex);
    m_selectionState = state;
}

qint64 QVFilesBackupUnit::totalBackupSizeInBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_totalSize;
}

qint64 QVFilesBackupUnit::totalCountOfCreatedBackupFileInfos() const
{
    QMutexLocker lock(&m_mutex);
    return m_createdCount;
}

std::optional<bool> QVFilesBackupUnit::isCompletedUnit() const
{
    QMutexLocker lock(&m_mutex);
    return m_completed;
}

void QVFilesBackupUnit::setCompletedUnit(bool completed)
{
    QMutexLocker lock(&m_mutex);
    m_completed = completed;
}

void QVFilesBackupUnit::setItemDamaged(const QString &original, bool damaged)
{
    QMutexLocker lock(&m_mutex);
    // Marks single items by original path, apart from isDamaged, which marks the unit as a whole.
    // Neither is written by encode, so both last only as long as the process.
    if (damaged)
        m_damagedItems.insert(original);
    else
        m_damagedItems.remove(original);
}

QStringList QVFilesBackupUnit::damagedItems() const
{
    QMutexLocker lock(&m_mutex);
    QStringList items(m_damagedItems.cbegin(), m_damagedItems.cend());
    // The set has no fixed order; sorting gives the same list for the same items at each call.
    items.sort();
    return items;
}

void QVFilesBackupUnit::setItemsLeftByRestore(const QStringList &originals)
{
    QMutexLocker lock(&m_mutex);
    m_itemsLeft = originals;
}

QStringList QVFilesBackupUnit::itemsLeftByRestore() const
{
    QMutexLocker lock(&m_mutex);
    QStringList items;
    // Filtered on reading, not on writing: an item whose record has been removed since the restore
    // is no longer reported, though it remains in m_itemsLeft and is still archived.
    for (const QString &original : m_itemsLeft)
        if (m_records.contains(original))
            items.append(original);
    return items;
}

void QVFilesBackupUnit::setListChanges(const QStringList &changes)
{
    QMutexLocker lock(&m_mutex);
    m_listChanges = changes;
}

QStringList QVFilesBackupUnit::listChanges() const
{
    QMutexLocker lock(&m_mutex);
    return m_listChanges;
}

QHash<QString, QVFileBackupInfoPtr> QVFilesBackupUnit::descriptionsFilesForBackup() const
{
    QMutexLocker lock(&m_mutex);
    // The table is a copy, but its records are shared with the unit: removing an entry from it
    // does not touch the unit, while changing a record does.
    return m_records;
}

void QVFilesBackupUnit::setFileManager(OPXFileManager *fileManager)
{
    QMutexLocker lock(&m_mutex);
    m_fileManager = fileManager;
}

OPXFileManager *QVFilesBackupUnit::fileManager() const
{
    QMutexLocker lock(&m_mutex);
    return m_fileManager ? m_fileManager : OPXFileManager::defaultFileManager();
}

QString QVFilesBackupUnit::dateDescription(const QDateTime &date)
{
    // 14:07:09.500 on 5 March 2024 at two hours ahead of UTC gives "2024-03-05 12:07:09 +0000".
    // Milliseconds are dropped, so two units created within the same second get the same folder.
    // The text is used as the folder name, so changing the format changes where new units go.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QString QVFilesBackupUnit::createPathToRootFolderToStoreBackupsForCreationDate(const QDateTime &date)
{
    return QVFileBackupsStorage::PellamyRootBackupsFolderPath() + QLatin1Char('/') + dateDescription(date);
}

QString QVFilesBackupUnit::createTemporaryPathForFileBackupInfoWithIndex(qint64 index, const QString &rootFolder,
                                                                         const QString &originalPath)
{
    // Index 3 and "/Applications/A.app" give "<root>/3/Applications/A.app". The original path
    // brings its own leading slash and must be absolute. The number keeps apart two copies that
    // come from the same original path.
    return rootFolder + QLatin1Char('/') + QString::number(index) + originalPath;
}

// The record is not entered in the unit's table here; addFileBackUpInfo does that once the copy is
// there. The size is counted at once, though, so a caller whose copy fails has to take it back, as
// the reply in makeBackupForURLs does.
QVFileBackupInfoPtr QVFilesBackupUnit::createBackupInfoForURL(const QUrl &url, quint64 size)
{
    auto info = std::make_shared<QVFileBackupInfo>();
    info->setFilesBackupUnitOwner(shared_from_this());
    info->originalFileLocationPath = url.toLocalFile();
    info->fileSizeInBytes = size;
    QMutexLocker lock(&m_mutex);
    // The counter only rises, also when an item fails or its record is removed later, so a
    // numbered folder is not handed out twice by this unit.
    const qint64 index = ++m_createdCount;
    info->folderInBackupUnitForStoringFileBackup = m_rootFolder + QLatin1Char('/') + QString::number(index);
    info->temporaryFileLocationPath =
        createTemporaryPathForFileBackupInfoWithIndex(index, m_rootFolder, info->originalFileLocationPath);
    m_totalSize += qint64(size);
    return info;
}

QVFileBackupInfoPtr QVFilesBackupUnit::backup(const QString &path, quint64 size)
{
    return createBackupInfoForURL(QUrl::fromLocalFile(path), size);
}

void QVFilesBackupUnit::addFileBackUpInfo(const QVFileBackupInfoPtr &info)
{
    if (!info)
        return;
    QMutexLocker lock(&m_mutex);
    // A second record for the same original path replaces the first in the table.
    m_records.insert(info->originalFileLocationPath, info);
}

// Records what identifies a file that stayed at its original place: device, inode, size and
// SHA-256 digest. Returns false and leaves the record as it was when the path is not a regular
// file, cannot be read, changed meanwhile, or has no record.
bool QVFilesBackupUnit::noteLeftInPlace(const QString &original)
{
    const QByteArray path = QFile::encodeName(original);
    QFile file(original);
    struct stat before {}, after {};
    // lstat does not follow links, so a link is refused here even when it points to a regular
    // file.
    if (::lstat(path.constData(), &before) != 0 || !S_ISREG(before.st_mode) || !file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The second look goes through the open handle, so it describes the very file that was hashed.
    // If the path was swapped for another file between lstat and open, the device or inode
    // differs; if a file of 4096 bytes grew to 5000 during the reading, the size does.
    if (!hash.addData(&file) || ::fstat(file.handle(), &after) != 0 || after.st_dev != before.st_dev
        || after.st_ino != before.st_ino || after.st_size != before.st_size)
        return false;
    // Locked only after the hashing, so a large file does not hold up other users of the unit. The
    // record is looked up now because it may have been removed in the meantime.
    QMutexLocker lock(&m_mutex);
    const QVFileBackupInfoPtr info = m_records.value(original);
    if (!info)
        return false;
    info->leftInPlaceDevice = quint64(after.st_dev);
    info->leftInPlaceInode = quint64(after.st_ino);
    info->leftInPlaceSize = quint64(after.st_size);
    info->leftInPlaceDigest = hash.result();
    return true;
}

QVFileBackupInfoPtr QVFilesBackupUnit::fileBackupInfoWithPath(const QString &path, const QList<QVFileBackupInfoPtr> &infos)
{
    for (const QVFileBackupInfoPtr &info : infos) {
        if (info && info->originalFileLocationPath == path)
            return info;
    }
    return nullptr;
}

void QVFilesBackupUnit::removeBackupInfoFromFilesForBackupListWithOriginalFilePath(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    // take() returns null for an unknown path, so a repeated call does not subtract twice. With
    // records of 300 and 200 bytes, dropping the second leaves a total of 300.
    const QVFileBackupInfoPtr info = m_records.take(path);
    if (info)
        m_totalSize -= qint64(info->fileSizeInBytes);
}

void QVFilesBackupUnit::makeBackupForPaths(const QStringList &paths, int options, Completion completion,
                                           const QVariantMap &userInfo)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    makeBackupForURLs(urls, options, std::move(completion), userInfo);
}

void QVFilesBackupUnit::makeBackupForURLs(const QList<QUrl> &urls, int options, Completion completion,
                                          const QVariantMap &userInfo, const QList<tw::ListedEntry> &listed)
{
    QList<QVFileBackupInfoPtr> records;
    QList<QUrl> destinations;
    for (const QUrl &url : urls) {
        // Measured before the request goes out, because after a move nothing is left at the
        // original place to measure.
        const QVFileBackupInfoPtr info = createBackupInfoForURL(url, lun_folderSize(url));
        records.append(info);
        destinations.append(QUrl::fromLocalFile(info->temporaryFileLocationPath));
    }

    // The reply reaches the unit through a weak pointer and locks it only while it runs. If the
    // unit is gone by then, the bookkeeping is skipped and the caller still gets the answer.
    std::weak_ptr<QVFilesBackupUnit> weakUnit = weak_from_this();
    // Shared on the heap because a std::function may be copied; all copies of the reply must count
    // in the same place.
    auto successes = std::make_shared<qsizetype>(0);
    const qsizetype expected = urls.size();
    OPXFileManager::Completion reply = [weakUnit, records, successes, expected, completion](
                                           const QUrl &url, const tw::OptionalError &error, const QVariantMap &info) {
        if (auto unit = weakUnit.lock()) {
            const QVFileBackupInfoPtr record = fileBackupInfoWithPath(url.toLocalFile(), records);
            if (!error) {
                unit->addFileBackUpInfo(record);
                // Completed only when each URL has succeeded: with three items of which one fails,
                // the count stops at 2 and this call does not set the state.
                if (++*successes == expected)
                    unit->setCompletedUnit(true);
            } else if (record) {
                // Nothing of it went in: its size was never recovered.
                QMutexLocker lock(&unit->m_mutex);
                unit->m_totalSize -= qint64(record->fileSizeInBytes);
            }
        }
        // Called outside the unit's lock, so the caller may use the unit's methods from its
        // completion without blocking on itself.
        if (completion)
            completion(url, error, info);
    };

    OPXFileManager *manager = fileManager();
    // Zero copies and leaves the originals; any other value moves them.
    if (options == 0)
        manager->copyItems(urls, destinations, reply, userInfo, listed);
    else
        manager->moveItems(urls, destinations, reply, userInfo, listed);
}

bool QVFilesBackupUnit::isNeedToCleanup(quint64 daysToKeep) const
{
    const QDateTime created = creationDate();
    // The comparison is strict: with 10 days, a unit made on 1 January at 12:00 is kept up to and
    // including 11 January at 12:00 and expires after that. A unit without a valid date never
    // expires.
    return created.isValid() && created.addSecs(qint64(daysToKeep) * kSecondsPerDay) < tw::Clock::now();
}

// Duplicates the records too, each owned by the new unit, so later changes to one unit's records
// do not show in the other. The completed state and the damaged items are not carried over, and
// since the marks go by identity, the copy is neither busy nor marked damaged.
std::shared_ptr<QVFilesBackupUnit> QVFilesBackupUnit::copy() const
{
    auto unit = std::make_shared<QVFilesBackupUnit>();
    QMutexLocker lock(&m_mutex);
    unit->m_creationDate = m_creationDate;
    unit->m_ownerIdentifier = m_ownerIdentifier;
    unit->m_ownerName = m_ownerName;
    unit->m_ownerIconName = m_ownerIconName;
    unit->m_rootFolder = m_rootFolder;
    unit->m_selectionState = m_selectionState;
    unit->m_totalSize = m_totalSize;
    unit->m_createdCount = m_createdCount;
    unit->m_fileManager = m_fileManager;
    unit->m_itemsLeft = m_itemsLeft;
    unit->m_listChanges = m_listChanges;
    for (auto it = m_records.constBegin(); it != m_records.constEnd(); ++it) {
        auto record = std::make_shared<QVFileBackupInfo>(*it.value());
        record->setFilesBackupUnitOwner(unit);
        unit->m_records.insert(it.key(), record);
    }
    return unit;
}

// The keys and value types must agree with decode. The completed state is not written, because
// decode sets it for each unit it loads.
void QVFilesBackupUnit::encode(tw::KeyedArchiver &archiver) const
{
    QMutexLocker lock(&m_mutex);
    archiver.encodeObject(m_ownerIdentifier, QStringLiteral("pluginOwnerIdentifier"));
    archiver.encodeObject(m_ownerName, QStringLiteral("pluginOwnerName"));
    archiver.encodeObject(m_ownerIconName, QStringLiteral("pluginOwnerIconName"));
    archiver.encodeObject(QVFileBackupsStorage::indexPathFromPath(m_rootFolder), QStringLiteral("rootFolderToStoreBackups"));
    // A QVariantMap is ordered by key, unlike the hash it is filled from, so the records are
    // written in the order of their original paths.
    QVariantMap records;
    for (auto it = m_records.constBegin(); it != m_records.constEnd(); ++it)
        records.insert(it.key(), QVariant::fromValue(tw::ArchivablePtr(it.value())));
    archiver.encodeObject(records, QStringLiteral("descriptionsFilesForBackup"));
    archiver.encodeObject(m_selectionState, QStringLiteral("selectionState"));
    archiver.encodeObject(m_creationDate, QStringLiteral("creationDate"));
    archiver.encodeObject(m_totalSize, QStringLiteral("totalBackupSizeInBytes"));
    // Archived so that numbering goes on after a load: a unit saved at 7 puts its next item in
    // folder 8 and does not reuse a folder already filled.
    archiver.encodeInt64(m_createdCount, QStringLiteral("totalCountOfCreatedBackupFileInfos"));
    // Written only when there is something to say, so decode has to accept archives without these
    // two keys.
    if (!m_itemsLeft.isEmpty())
        archiver.encodeObject(m_itemsLeft, QStringLiteral("itemsLeftByRestore"));
    if (!m_listChanges.isEmpty())
        archiver.encodeObject(m_listChanges, QStringLiteral("listChanges"));
}

tw::ArchivablePtr QVFilesBackupUnit::decode(tw::KeyedUnarchiver &unarchiver)
{
    auto unit = std::make_shared<QVFilesBackupUnit>();
    unit->m_ownerIdentifier = unarchiver.decodeObjectForKey(QStringLiteral("pluginOwnerIdentifier")).toString();
    unit->m_ownerName = unarchiver.decodeObjectForKey(QStringLiteral("pluginOwnerName")).toString();
    unit->m_ownerIconName = unarchiver.decodeObjectForKey(QStringLiteral("pluginOwnerIconName")).toString();
    // Joins a relative folder to the present Backups folder; an absolute one stays as stored, and
    // the storage decides later whether it belongs there.
    unit->m_rootFolder = QVFileBackupsStorage::pathFromIndexPath(
        unarchiver.decodeObjectForKey(QStringLiteral("rootFolderToStoreBackups")).toString());
    unit->m_selectionState = unarchiver.decodeObjectForKey(QStringLiteral("selectionState")).toLongLong();
    unit->m_creationDate = unarchiver.decodeObjectForKey(QStringLiteral("creationDate")).toDateTime().toUTC();
    unit->m_totalSize = unarchiver.decodeObjectForKey(QStringLiteral("totalBackupSizeInBytes")).toLongLong();
    unit->m_createdCount = unarchiver.decodeInt64ForKey(QStringLiteral("totalCountOfCreatedBackupFileInfos"));
    unit->m_completed = true;
    for (const QVariant &item : unarchiver.decodeObjectForKey(QStringLiteral("itemsLeftByRestore")).toList())
        unit->m_itemsLeft.append(item.toString());
    for (const QVariant &change : unarchiver.decodeObjectForKey(QStringLiteral("listChanges")).toList())
        unit->m_listChanges.append(change.toString());

    const QVariant records = unarchiver.decodeObjectForKey(QStringLiteral("descriptionsFilesForBackup"));
    // One check after the keys are read covers the fields above as well. Any failure here makes
    // the storage treat the whole index as unreadable, not just this unit.
    if (unarchiver.failed())
        return nullptr;
    const QVariantMap table = records.toMap();
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        auto info = std::dynamic_pointer_cast<QVFileBackupInfo>(it.value().value<tw::ArchivablePtr>());
        if (!info) {
            unarchiver.failWithError(QStringLiteral("A backup record of the wrong kind."));
            return nullptr;
        }
        info->setFilesBackupUnitOwner(unit);
        unit->m_records.insert(it.key(), info);
    }
    // The date is what units are matched by and expire by, and the folder is what the cleanup
    // compares, so a unit lacking either cannot be managed and fails the archive.
    if (!unit->m_creationDate.isValid() || unit->m_rootFolder.isEmpty()) {
        unarchiver.failWithError(QStringLiteral("A backup unit without its date or folder."));
        return nullptr;
    }
    return unit;
}

namespace {

// Weak pointers let a mark outlive its unit without keeping the unit alive. owner_less orders them
// by their shared control block, which stays the same after the unit is destroyed, so expired
// entries do not upset the set's order.
struct BusyUnits {
    QMutex mutex;
    std::set<std::weak_ptr<QVFilesBackupUnit>, std::owner_less<std::weak_ptr<QVFilesBackupUnit>>> units;
};

BusyUnits &busyUnits()
{
    static BusyUnits busy;
    return busy;
}

BusyUnits &damagedUnits()
{
    static BusyUnits damaged;
    return damaged;
}

bool isMarked(BusyUnits &marks, const std::shared_ptr<QVFilesBackupUnit> &unit)
{
    if (!unit)
        return false;
    QMutexLocker lock(&marks.mutex);
    // Looks for this very object. A copy() or a freshly decoded unit for the same date is not
    // found, which is why a load puts the held object back into the list.
    return marks.units.count(unit) > 0;
}

// Marks are not counted: marking a unit twice and clearing it once leaves it unmarked, so
// overlapping pieces of work on one unit must agree on who clears it.
void setMarked(BusyUnits &marks, const std::shared_ptr<QVFilesBackupUnit> &unit, bool marked)
{
    if (!unit)
        return;
    QMutexLocker lock(&marks.mutex);
    // Units gone meanwhile leave with the next change.
    std::erase_if(marks.units, [](const auto &entry) { return entry.expired(); });
    if (marked)
        marks.units.insert(unit);
    else
        marks.units.erase(unit);
}

} // namespace

bool QVFilesBackupUnit::isBusy(const std::shared_ptr<QVFilesBackupUnit> &unit)
{
    return isMarked(busyUnits(), unit);
}

// While the mark is set, a load keeps the unit in the list even if the index does not name it, and
// does not drop its records for copies that have yet to arrive. Clear it once the work has ended,
// or those checks stay off for this unit.
void QVFilesBackupUnit::setBusy(const std::shared_ptr<QVFilesBackupUnit> &unit, bool isBusy)
{
    setMarked(busyUnits(), unit, isBusy);
}

bool QVFilesBackupUnit::isDamaged(const std::shared_ptr<QVFilesBackupUnit> &unit)
{
    return isMarked(damagedUnits(), unit);
}

void QVFilesBackupUnit::setDamaged(const std::shared_ptr<QVFilesBackupUnit> &unit, bool isDamaged)
{
    setMarked(damagedUnits(), unit, isDamaged);
}
