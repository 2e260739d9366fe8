/*
 * Holds the list of restore points in memory and ties it to two other places: the archived index
 * in the user defaults and the folders on disk. A load decodes the index, sets aside units that
 * lie elsewhere, merges the rest with the units already held, drops what has no copies left, swaps
 * the list in and only then clears strays. m_lock spans a whole save or the reading of the index,
 * while m_listMutex guards just the list; where both are needed, m_lock is taken first. Signals go
 * out after the list lock is released, so a directly connected slot may call back into the
 * storage. Folder deletions all pass through removeFromBackups.
 */
#include "core/Backups/QVFileBackupsStorage.h"

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/KZPPathController.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/PrivilegedHelper/OPXFileManager.h"
#include "core/XPC/LUNHelperProtocol.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {

bool sameSecond(const QDateTime &a, const QDateTime &b)
{
    return a.toSecsSinceEpoch() == b.toSecsSinceEpoch();
}

// The set-aside copy is there (a link counts as itself, even when dangling).
bool copyExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QVFileBackupsStorage *QVFileBackupsStorage::sharedInstance()
{
    // The static's initialiser runs once even when several threads arrive together, so no caller
    // sees the storage before its provider is set. The object is never deleted.
    static QVFileBackupsStorage *instance = [] {
        auto *storage = new QVFileBackupsStorage(tw::UserDefaults::standard(), nullptr);
        // The retention comes from the preferences once the settings have
        // registered their defaults.
        storage->setDaysToKeepProvider([] {
            if (!tw::UserDefaults::standard().objectForKey(kDaysToKeepKey).isValid())
                return kDefaultDaysToKeep;
            return QVPellamyPreferencesController::sharedInstance()->numberOfDaysToKeepBackups();
        });
        return storage;
    }();
    return instance;
}

QVFileBackupsStorage::QVFileBackupsStorage(tw::UserDefaults &defaults, OPXFileManager *fileManager, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_fileManager(fileManager)
{
}

QString QVFileBackupsStorage::PellamyRootBackupsFolderPath()
{
    const QString path = KZPPathController::supportDirectoryPath() + QStringLiteral("/Backups");
    if (!QFileInfo(path).isDir())
        QDir().mkpath(path);
    return path;
}

OPXFileManager *QVFileBackupsStorage::fileManager() const
{
    return m_fileManager ? m_fileManager : OPXFileManager::defaultFileManager();
}

// The first request carries no listing. Only a refusal recognised by the end of its error text
// leads to a second one; any other error goes straight to the caller. The reply captures the file
// manager and not the storage, so it does not need the storage to be alive.
void QVFileBackupsStorage::removeFromBackups(const QUrl &url, RemovalCompletion completion)
{
    OPXFileManager *files = fileManager();
    files->removeFile(url, [files, completion](const QUrl &removed, const tw::OptionalError &error,
                                               const QVariantMap &userInfo) {
        if (error && error->localizedDescription.endsWith(LUNHelperProtocol::kUnlistedRefusalEnd)) {
            // When the item cannot be observed there is nothing to list, and the first error is
            // reported below. The second request gets the caller's completion itself and not this
            // lambda, so there is at most one retry and the caller is answered by one request
            // only.
            if (const auto listed = tw::ListedEntry::observe(removed.toLocalFile(), tw::scanStartNow())) {
                files->removeFile(removed, completion, {}, listed);
                return;
            }
        }
        if (completion)
            completion(removed, error, userInfo);
    }, {});
}

quint64 QVFileBackupsStorage::numberOfDaysToKeepBackups() const
{
    // The provider is asked at every call, so a changed setting counts from the next check on.
    // Without a provider the value comes from this storage's own defaults domain.
    if (m_daysToKeep)
        return m_daysToKeep();
    const QVariant days = m_defaults.objectForKey(kDaysToKeepKey);
    return days.isValid() ? days.toULongLong() : kDefaultDaysToKeep;
}

void QVFileBackupsStorage::setDaysToKeepProvider(std::function<quint64()> provider)
{
    m_daysToKeep = std::move(provider);
}

QList<QVFilesBackupUnitPtr> QVFileBackupsStorage::backupsList() const
{
    QMutexLocker lock(&m_listMutex);
    return m_backupsList;
}

void QVFileBackupsStorage::addBackupUnit(const QVFilesBackupUnitPtr &unit)
{
    if (!unit)
        return;
    // Only a manager given to the constructor is handed on. Without one the unit keeps its own, or
    // falls back to the shared one by itself.
    if (m_fileManager)
        unit->setFileManager(m_fileManager);
    {
        QMutexLocker lock(&m_listMutex);
        m_backupsList.append(unit);
    }
    emit backupUnitAdded(unit);
}

void QVFileBackupsStorage::removeBackupUnit(const QVFilesBackupUnitPtr &unit)
{
    if (!unit)
        return;
    {
        QMutexLocker lock(&m_listMutex);
        // Units are matched by pointer, not by date or folder, so a copy() of a listed unit
        // removes nothing. A second call for the same unit ends here, with no second deletion and
        // no second signal.
        if (!m_backupsList.removeOne(unit))
            return;
    }
    // The folder comes from the index: delete it as root only when it is one
    // of the Backups folder's own entries.
    const QString folder = unit->rootFolderToStoreBackups();
    if (isBackupsFolderEntry(folder))
        removeFromBackups(QUrl::fromLocalFile(folder));
    else
        spdlog::warn("Backups: the restore point's folder '{}' is not in the Backups folder; it was left alone",
                     folder.toStdString());
    // Sent even when the folder was left alone, because the unit has left the list either way.
    emit backupUnitRemoved(unit);
}

bool QVFileBackupsStorage::filesBackupUnitWithCreationDateIsExists(const QDateTime &date) const
{
    QMutexLocker lock(&m_listMutex);
    for (const QVFilesBackupUnitPtr &unit : m_backupsList) {
        if (sameSecond(unit->creationDate(), date))
            return true;
    }
    return false;
}

QVFilesBackupUnitPtr QVFileBackupsStorage::backupUnitWithCreationDate(const QDateTime &date) const
{
    QMutexLocker lock(&m_listMutex);
    for (const QVFilesBackupUnitPtr &unit : m_backupsList) {
        // Exact to the millisecond, unlike the check above: a date that makes
        // filesBackupUnitWithCreationDateIsExists return true can still find no unit here.
        if (unit->creationDate() == date)
            return unit;
    }
    return nullptr;
}

QList<QVFilesBackupUnitPtr> QVFileBackupsStorage::listOfBackupUnitsNeedtoBeDeleted() const
{
    const quint64 days = numberOfDaysToKeepBackups();
    QList<QVFilesBackupUnitPtr> expired;
    // Walks a snapshot, so the list lock is not held while each unit is asked, and the caller may
    // remove the returned units one by one.
    for (const QVFilesBackupUnitPtr &unit : backupsList()) {
        if (unit->isNeedToCleanup(days))
            expired.append(unit);
    }
    return expired;
}

bool QVFileBackupsStorage::filesBackupUnitWithPathComtainsInTheBackupsList(const QString &path) const
{
    QMutexLocker lock(&m_listMutex);
    for (const QVFilesBackupUnitPtr &unit : m_backupsList) {
        if (unit->rootFolderToStoreBackups() == path)
            return true;
    }
    return false;
}

QString QVFileBackupsStorage::indexPathFromPath(const QString &path)
{
    // The trailing slash keeps a sibling such as "Backups2/x" from passing as a path inside
    // "Backups". A folder "<Backups>/2024-03-05 12:07:09 +0000" is stored as "2024-03-05 12:07:09
    // +0000"; the size check keeps the Backups folder itself from turning into an empty string.
    const QString backupsFolder = PellamyRootBackupsFolderPath() + QLatin1Char('/');
    if (QVFileBackupsManager::isPlainAbsolutePath(path) && path.startsWith(backupsFolder)
        && path.size() > backupsFolder.size())
        return path.mid(backupsFolder.size());
    return path;
}

QString QVFileBackupsStorage::pathFromIndexPath(const QString &stored)
{
    // An empty value must stay empty: joined to the Backups folder it would name that folder
    // itself, whereas QVFilesBackupUnit::decode rejects a unit with an empty folder.
    if (stored.isEmpty() || stored.startsWith(QLatin1Char('/')))
        return stored;
    const QString path = PellamyRootBackupsFolderPath() + QLatin1Char('/') + stored;
    return QVFileBackupsManager::isPlainAbsolutePath(path) ? path : stored;
}

bool QVFileBackupsStorage::isBackupsFolderEntry(const QString &folder)
{
    const QString backupsFolder = PellamyRootBackupsFolderPath() + QLatin1Char('/');
    // Exactly one level down counts: "<Backups>/A" passes, while "<Backups>/A/1", "<Backups>/" and
    // "<Backups>" do not. Both removeBackupUnit and the load rely on this before a folder from the
    // index is acted on.
    return QVFileBackupsManager::isPlainAbsolutePath(folder) && folder.startsWith(backupsFolder)
        && !folder.mid(backupsFolder.size()).contains(QLatin1Char('/')) && folder.size() > backupsFolder.size();
}

bool QVFileBackupsStorage::saveBackupInfosIntoDisk()
{
    // Held from the snapshot to the synchronise, so of two saves at once the one with the older
    // list cannot write last.
    QMutexLocker lock(&m_lock);
    QVariantList units;
    for (const QVFilesBackupUnitPtr &unit : backupsList())
        units.append(QVariant::fromValue(tw::ArchivablePtr(unit)));
    tw::Error error;
    const QByteArray data = tw::KeyedArchiver::archivedData(units, &error);
    // Returning before setObject leaves the index stored so far as it was.
    if (data.isEmpty()) {
        qWarning("The backup index could not be archived: %s", qPrintable(error.localizedDescription));
        return false;
    }
    m_defaults.setObject(kIndexKey, data);
    if (!m_defaults.synchronize(&error)) {
        qWarning("The backup index could not be written: %s", qPrintable(error.localizedDescription));
        return false;
    }
    return true;
}

bool QVFileBackupsStorage::readBackupInfosFromDisk()
{
    QList<QVFilesBackupUnitPtr> units;
    bool readable = true;
    {
        QMutexLocker lock(&m_lock);
        const QVariant stored = m_defaults.objectForKey(kIndexKey);
        if (stored.isValid()) {
            tw::Error error;
            QVariant root;
            if (stored.typeId() != QMetaType::QByteArray) {
                error.localizedDescription = QStringLiteral("the stored value is not data");
            } else {
                tw::KeyedUnarchiver unarchiver(stored.toByteArray());
                unarchiver.setClass(QVFilesBackupUnit::kClassName, &QVFilesBackupUnit::decode);
                unarchiver.setClass(QVFileBackupInfo::kClassName, &QVFileBackupInfo::decode);
                root = unarchiver.decodeObjectForKey(QStringLiteral("root"));
                if (unarchiver.failed()) {
                    error = unarchiver.error();
                    root = QVariant();
                } else if (root.typeId() != QMetaType::QVariantList) {
                    error.localizedDescription = QStringLiteral("the archive holds no list");
                    root = QVariant();
                }
            }
            // An invalid root is the one sign of failure from here on; an archived empty list is
            // valid and loads as no units. The loop walks the list that toList() returned, so
            // resetting root inside it does not disturb the iteration.
            for (const QVariant &item : root.toList()) {
                auto unit = std::dynamic_pointer_cast<QVFilesBackupUnit>(item.value<tw::ArchivablePtr>());
                // The cast gives null for an object of another class. One such item discards the
                // whole list, since a partial list would make the folders of the missing units
                // look like strays.
                if (!unit) {
                    error.localizedDescription = QStringLiteral("the list holds something other than backup units");
                    units.clear();
                    root = QVariant();
                    break;
                }
                units.append(unit);
            }
            if (!root.isValid()) {
                readable = false;
                qWarning("The backup index cannot be read (%s); it is kept as \"%s\" and no backup folder is removed.",
                         qPrintable(error.localizedDescription), qPrintable(kUnreadableIndexKey));
                // The raw value is stored under the other key before the index key is removed, so
                // the data is under at least one key throughout.
                m_defaults.setObject(kUnreadableIndexKey, stored);
                m_defaults.removeObject(kIndexKey);
                m_defaults.synchronize();
            }
        }
    }

    // A unit whose folder is not in the Backups folder (an index from another
    // place, or edited) is kept aside, never a reason to remove anything.
    QList<QVFilesBackupUnitPtr> unmatched;
    for (auto it = units.begin(); it != units.end();) {
        if (isBackupsFolderEntry((*it)->rootFolderToStoreBackups())) {
            ++it;
        } else {
            unmatched.append(*it);
            it = units.erase(it);
        }
    }
    if (!unmatched.isEmpty()) {
        QMutexLocker lock(&m_lock);
        QVariantList aside;
        for (const QVFilesBackupUnitPtr &unit : unmatched)
            aside.append(QVariant::fromValue(tw::ArchivablePtr(unit)));
        qWarning("%d restore point(s) of the backup index are not in the Backups folder; they are kept as \"%s\".",
                 int(unmatched.size()), qPrintable(kUnmatchedIndexKey));
        m_defaults.setObject(kUnmatchedIndexKey, tw::KeyedArchiver::archivedData(aside));
        m_defaults.synchronize();
    }
    // Asks the defaults and not the local list, so units set aside by an earlier load also hold
    // back the cleanup below.
    const bool keptAside = m_defaults.objectForKey(kUnmatchedIndexKey).isValid();

    // A unit this storage already holds keeps its object: a removal may still
    // be filling it (its records, or the unit itself, not yet in the stored
    // index), and a restore or deletion under way knows its unit by identity.
    {
        QMutexLocker lock(&m_listMutex);
        for (const QVFilesBackupUnitPtr &held : std::as_const(m_backupsList)) {
            // Matched by second, since a freshly decoded unit is always a different object from
            // the held one. A held unit that the index does not name stays only while it is busy;
            // otherwise it drops out of the list.
            const auto same = std::find_if(units.begin(), units.end(), [&held](const QVFilesBackupUnitPtr &unit) {
                return sameSecond(unit->creationDate(), held->creationDate());
            });
            if (same != units.end())
                *same = held;
            else if (QVFilesBackupUnit::isBusy(held))
                units.append(held);
        }
    }
    // Runs after the merge, so that busy units taken over from the old list are seen and pass
    // through unfiltered.
    units = getOnlyBackupUnitsThatExistsInFileSystemFromArray(units);
    for (const QVFilesBackupUnitPtr &unit : units) {
        if (m_fileManager)
            unit->setFileManager(m_fileManager);
    }
    {
        QMutexLocker lock(&m_listMutex);
        m_backupsList = units;
    }
    emit backupsListReset();
    // Must follow the swap of m_backupsList, because the cleanup looks folders up there: on a
    // first load, run any earlier, it would find an empty list and take every restore point for a
    // stray.
    if (readable && !keptAside)
        removeUnnecessaryItemsInBackupsStorageInTheFileSystem();
    return readable;
}

QList<QVFilesBackupUnitPtr>
QVFileBackupsStorage::getOnlyBackupUnitsThatExistsInFileSystemFromArray(const QList<QVFilesBackupUnitPtr> &units)
{
    QList<QVFilesBackupUnitPtr> kept;
    for (const QVFilesBackupUnitPtr &unit : units) {
        if (!unit)
            continue;
        // A unit being filled gets its copies as they arrive.
        if (QVFilesBackupUnit::isBusy(unit)) {
            kept.append(unit);
            continue;
        }
        // This is a copy of the unit's table, so records can be removed from the unit while the
        // loop runs. Each removal also lowers the unit's total size. The changes are made to the
        // units passed in, not to copies.
        const auto records = unit->descriptionsFilesForBackup();
        for (auto it = records.constBegin(); it != records.constEnd(); ++it) {
            if (!copyExists(it.value()->temporaryFileLocationPath))
                unit->removeBackupInfoFromFilesForBackupListWithOriginalFilePath(it.key());
        }
        if (!unit->descriptionsFilesForBackup().isEmpty())
            kept.append(unit);
    }
    return kept;
}

void QVFileBackupsStorage::removeUnnecessaryItemsInBackupsStorageInTheFileSystem()
{
    const QDir folder(PellamyRootBackupsFolderPath());
    // Hidden takes in dot files, and System takes in links whose target is gone, which QDir
    // otherwise leaves out; without them such strays would stay for good.
    const QStringList entries =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : entries) {
        const QString path = folder.absoluteFilePath(name);
        // Compares the full path as text with each unit's folder. Only entries directly in the
        // Backups folder are looked at, so leftovers inside a listed unit's folder are not
        // touched.
        if (!filesBackupUnitWithPathComtainsInTheBackupsList(path))
            removeFromBackups(QUrl::fromLocalFile(path));
    }
}
