/*
 * Creates restore points and runs restores and deletions over the records they hold. An operation
 * first checks each record's paths, then sends one request per accepted item to the file manager
 * or the storage, and collects the replies in shared counters and lists until the last one
 * triggers a closing step. That step updates or drops the unit and posts the handler to the main
 * thread. Helper answers arrive as text, so the second half matches their known prefixes and turns
 * them into errors with a machine-readable reason.
 */
#include "core/Backups/QVFileBackupsManager.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Backups/QVFileBackupsStorage.h"
#include "core/PrivilegedHelper/OPXFileManager.h"
#include "core/XPC/LUNHelperProtocol.h"
#include "Platform/LaunchServices/HandlerStore.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {

// One mutex for the whole process, not one per manager, so managers over different storages also
// take turns when they choose dates.
QMutex &creationMutex()
{
    static QMutex mutex;
    return mutex;
}

// The lines a removal into the unit took out of the user's lists go back
// into them. A line changed since is named and left as it is; a list that
// cannot be written is named, and its lines stay held in the unit.
void putListLinesBack(const QVFilesBackupUnitPtr &unit, QList<tw::Error> &errors)
{
    // Collects the changes that could not be written. It replaces the unit's list at the end, so a
    // change that was put back is not applied a second time by a later restore.
    QStringList held;
    for (const QString &encoded : unit->listChanges()) {
        const std::optional<tw::XdgHandlerStore::ListChange> change = tw::XdgHandlerStore::ListChange::decoded(encoded);
        if (!change)
            continue;
        QList<tw::XdgHandlerStore::ListChange::Line> changedSince;
        QString reason;
        // False means the list itself could not be written, and the whole change stays held. True
        // can still come with single lines that were changed since; these are reported but not
        // held. For a key "text/plain" that was "a.desktop", the error names
        // "text/plain=a.desktop".
        if (!tw::XdgHandlerStore::putBack(*change, changedSince, &reason)) {
            errors.append(QVFileBackupsManager::itemLeftError(change->list, QVFileBackupsManager::LeftReason::ListNotWritten,
                                                              reason));
            held.append(encoded);
            continue;
        }
        for (const tw::XdgHandlerStore::ListChange::Line &line : std::as_const(changedSince))
            errors.append(QVFileBackupsManager::itemLeftError(
                change->list, QVFileBackupsManager::LeftReason::ListLineChanged, line.key + QLatin1Char('=') + line.before));
    }
    unit->setListChanges(held);
}

} // namespace

QVFileBackupsManager *QVFileBackupsManager::sharedInstance()
{
    // Created on first use and never deleted, so the pointer stays valid while other static
    // objects are destroyed at exit.
    static QVFileBackupsManager *instance = new QVFileBackupsManager(QVFileBackupsStorage::sharedInstance());
    return instance;
}

QVFileBackupsManager::QVFileBackupsManager(QVFileBackupsStorage *storage) : m_storage(storage) {}

bool QVFileBackupsManager::dateReserved(const QDateTime &date) const
{
    return m_storage->filesBackupUnitWithCreationDateIsExists(date);
}

QDateTime QVFileBackupsManager::creationeDateForNewestBackups()
{
    // Whole seconds: the folder name carries no more, and the date then reads
    // back from the index exactly as it was chosen.
    QDateTime date = QDateTime::fromSecsSinceEpoch(tw::Clock::now().toSecsSinceEpoch(), Qt::UTC);
    // Steps forward a second at a time until a free one is found: with :05 and :06 taken, a call
    // at :05 returns :07. The result is not reserved by this call; that happens when a unit with
    // the date is listed, which is why createBackupForPlugin holds the creation mutex over both
    // steps.
    while (dateReserved(date))
        date = date.addSecs(1);
    return date;
}

QVFilesBackupUnitPtr QVFileBackupsManager::createBackupForPlugin(const QVBackupOwner &owner)
{
    QVFilesBackupUnitPtr unit;
    {
        // Choosing the date and listing the unit form one step. Without the lock two threads could
        // both see the same second as free and create two units for one folder name.
        QMutexLocker lock(&creationMutex());
        unit = QVFilesBackupUnit::create(creationeDateForNewestBackups(), owner.identifier, owner.name, owner.iconName);
        // Busy until the removal that fills it ends.
        QVFilesBackupUnit::setBusy(unit, true);
        // Listed only after it is marked busy, so nobody finds the new unit in the list without
        // the mark. The index is saved after the lock is released, which keeps the disk write out
        // of the locked section.
        m_storage->addBackupUnit(unit);
    }
    m_storage->saveBackupInfosIntoDisk();
    return unit;
}

void QVFileBackupsManager::completeBackupUnit(const QVFilesBackupUnitPtr &unit)
{
    if (!unit)
        return;
    // List changes count as content too: a removal may have set no item aside and still have taken
    // lines out of a list, which a restore can put back.
    if (unit->descriptionsFilesForBackup().isEmpty() && unit->listChanges().isEmpty())
        m_storage->removeBackupUnit(unit);
    else
        unit->setCompletedUnit(true);
}

void QVFileBackupsManager::restoreBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler)
{
    fileOperationType(Restore, unit, std::move(handler));
}

void QVFileBackupsManager::removeBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler)
{
    fileOperationType(Delete, unit, std::move(handler));
}

bool QVFileBackupsManager::isPlainAbsolutePath(const QString &path)
{
    // An empty or relative path fails here. A NUL character is refused because system calls would
    // end the path at it and act on a different one.
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\0')))
        return false;
    // Compares whole components, so "/a/../b" fails while "/a/..b" passes; doubled slashes are
    // skipped. The path is only examined as text, and links on the disk are not resolved.
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !components.contains(QStringLiteral("..")) && !components.contains(QStringLiteral("."));
}

// Works in three stages: sort the records into accepted and refused, send one request for each
// accepted one, and let the last reply run the closing step. With a null unit or another type it
// returns at once and the handler is not called.
void QVFileBackupsManager::fileOperationType(int type, const QVFilesBackupUnitPtr &unit, Handler handler)
{
    if ((type != Restore && type != Delete) || !unit)
        return;

    // The trailing slash matters for the prefix test below: without it a sibling folder whose name
    // merely begins with the same text would pass as well.
    const QString backupsFolder = QVFileBackupsStorage::PellamyRootBackupsFolderPath() + QLatin1Char('/');
    QList<QUrl> backups, originals;
    QHash<QString, QString> originalOf; // backup path → original path
    QHash<QString, QStringList> leftInPlace; // backup path → what a tool left at its place
    QList<tw::Error> refused;
    const auto records = unit->descriptionsFilesForBackup();
    for (const QVFileBackupInfoPtr &record : records) {
        const QString original = record->originalFileLocationPath;
        // The copy's path is the record's folder with the full original path appended: "/B/u1" and
        // "/usr/x" give "/B/u1/usr/x". The original starts with a slash, so none is added between
        // them.
        const QString backup = record->folderInBackupUnitForStoringFileBackup + original;
        // The prefix test alone would accept a path that climbs out again through "..", so the
        // joined path has to be plain too.
        if (!isPlainAbsolutePath(original) || !isPlainAbsolutePath(backup) || !backup.startsWith(backupsFolder)) {
            // A restore names it as damaged: its record no longer matches
            // what was set aside, and only deleting it can help.
            if (type == Restore) {
                refused.append(itemLeftError(original, LeftReason::CopyChanged));
                unit->setItemDamaged(original, true);
            } else {
                refused.append(tw::Error(kErrorDomain, kRefusedPathError,
                                         QStringLiteral("The backup of \"%1\" is not where backups are kept; it was left "
                                                        "alone.")
                                             .arg(original)));
            }
            continue;
        }
        // backups and originals are filled together, so the same index belongs to the same item in
        // both. The maps are keyed by backup path because that is what a reply is matched by.
        backups.append(QUrl::fromLocalFile(backup));
        originals.append(QUrl::fromLocalFile(original));
        originalOf.insert(backup, original);
        if (record->hasLeftInPlace())
            leftInPlace.insert(backup, {QString::fromLatin1(record->leftInPlaceDigest.toHex()),
                                        QString::number(record->leftInPlaceDevice),
                                        QString::number(record->leftInPlaceInode),
                                        QString::number(record->leftInPlaceSize)});
    }

    QVFileBackupsStorage *storage = m_storage;
    // These are shared pointers because the replies may come after this function has returned.
    // Starting from the refused records means that one refused record is enough to keep the unit
    // from counting as fully done.
    auto errors = std::make_shared<QList<tw::Error>>(refused);
    auto restored = std::make_shared<QStringList>(); // original paths
    // Replies still awaited. The counter and the lists have no lock of their own, so the replies
    // must not run at the same time as each other.
    auto remaining = std::make_shared<qsizetype>(backups.size());
    // Runs once per operation, either from the last reply or directly when no request was sent.
    auto finish = [storage, unit, errors, restored, handler, type] {
        // Has to come before the check for errors, since a line or list that could not be put back
        // adds one and must keep the unit from being dropped as fully restored.
        if (type == Restore)
            putListLinesBack(unit, *errors);
        if (errors->isEmpty()) {
            storage->removeBackupUnit(unit);
        } else {
            // The point stays with what it still holds: restoring it again
            // later brings back only those items.
            for (const QString &original : std::as_const(*restored))
                unit->removeBackupInfoFromFilesForBackupListWithOriginalFilePath(original);
            if (type == Restore)
                unit->setItemsLeftByRestore(unit->descriptionsFilesForBackup().keys());
            // Every item back and no line held (those named were left as the
            // user changed them): nothing is left to restore.
            if (type == Restore && unit->descriptionsFilesForBackup().isEmpty() && unit->listChanges().isEmpty())
                storage->removeBackupUnit(unit);
        }
        if (handler) {
            // The handler gets a copy, taken now and carried into the queued call, so it runs
            // later on the main thread with a list of its own.
            const QList<tw::Error> result = *errors;
            tw::dispatch::mainAsync([handler, result] { handler(result); });
        }
    };
    if (!refused.isEmpty() && type == Restore)
        QVFilesBackupUnit::setDamaged(unit, true);
    // With nothing to send no reply would ever count down to zero, so the closing step is called
    // here. This also covers a unit that holds only list changes.
    if (backups.isEmpty()) {
        finish();
        return;
    }

    // Shared by both operations and called once for each item. The address in the reply leads back
    // to the original path, so the order of the replies does not matter.
    OPXFileManager::Completion reply = [type, errors, restored, remaining, finish, unit, originalOf,
                                        leftInPlace](const QUrl &url, const tw::OptionalError &error, const QVariantMap &) {
        const QString original = originalOf.value(url.toLocalFile());
        // A successful restore also clears a damage mark that an earlier attempt may have left on
        // the item.
        if (!error) {
            if (type == Restore) {
                restored->append(original);
                unit->setItemDamaged(original, false);
            }
        } else {
            // Empty for a deletion and for a failed connection; in both cases the error is passed
            // on unchanged below.
            std::optional<tw::Error> left = type == Restore ? leftItemFromHelperError(original, *error) : std::nullopt;
            // What stands in place of a thinned program is not what the
            // thinning left: changed since (updated, say), it stays.
            if (left && leftReasonOf(*left) == LeftReason::PlaceTaken && leftInPlace.contains(url.toLocalFile()))
                left = itemLeftError(original, LeftReason::ChangedSinceThinning);
            errors->append(left ? *left : *error);
            // Tests the helper's own text, not the translated error made from it, because the
            // prefix exists only there. Both the unit and the item are marked, so
            // removeDamagedItemsOfBackUpUnit can later find this item.
            if (type == Restore && error->localizedDescription.startsWith(LUNHelperProtocol::kDamagedRestorePointPrefix)) {
                QVFilesBackupUnit::setDamaged(unit, true);
                unit->setItemDamaged(original, true);
            }
        }
        // Counts down after the outcome is recorded, so the closing step sees it. With three items
        // the counter goes 2, 1, 0 and the third reply finishes, whether or not the items
        // succeeded.
        if (--*remaining == 0)
            finish();
    };
    OPXFileManager *manager = storage->fileManager();
    if (type == Restore) {
        // Each item is a separate request, so one that fails does not hold back the others.
        for (qsizetype i = 0; i < backups.size(); ++i) {
            // An item a tool copied in and changed in place replaces what the
            // tool left there, while that is still exactly it.
            if (const auto left = leftInPlace.constFind(backups[i].toLocalFile()); left != leftInPlace.cend())
                manager->restoreItem(backups[i], originals[i], *left, reply, {});
            else
                manager->moveItem(backups[i], originals[i], reply, {});
        }
    } else {
        for (const QUrl &backup : backups)
            storage->removeFromBackups(backup, reply);
    }
}

tw::Error QVFileBackupsManager::itemLeftError(const QString &original)
{
    return itemLeftError(original, LeftReason::PlaceTaken);
}

// Follows the same pattern as fileOperationType, but starts from the damage marks instead of all
// the records. A null unit returns without calling the handler.
void QVFileBackupsManager::removeDamagedItemsOfBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler)
{
    if (!unit)
        return;
    const QString backupsFolder = QVFileBackupsStorage::PellamyRootBackupsFolderPath() + QLatin1Char('/');
    const auto records = unit->descriptionsFilesForBackup();
    QList<QUrl> backups;
    QHash<QString, QString> originalOf; // backup path → original path
    for (const QString &original : unit->damagedItems()) {
        // A mark without a record has nothing to delete. It is cleared here, since it would
        // otherwise keep the unit damaged for good.
        const QVFileBackupInfoPtr record = records.value(original);
        if (!record) {
            unit->setItemDamaged(original, false);
            continue;
        }
        const QString backup = record->folderInBackupUnitForStoringFileBackup + original;
        if (!isPlainAbsolutePath(original) || !isPlainAbsolutePath(backup) || !backup.startsWith(backupsFolder)) {
            // A record that points outside the Backups folder holds nothing
            // of ours: it goes, what it points at stays.
            unit->removeBackupInfoFromFilesForBackupListWithOriginalFilePath(original);
            unit->setItemDamaged(original, false);
            continue;
        }
        backups.append(QUrl::fromLocalFile(backup));
        originalOf.insert(backup, original);
    }

    QVFileBackupsStorage *storage = m_storage;
    auto errors = std::make_shared<QList<tw::Error>>();
    auto remaining = std::make_shared<qsizetype>(backups.size());
    auto finish = [storage, unit, errors, handler] {
        // Checked after all the replies: an item whose deletion failed keeps its mark and its
        // record, so the unit stays damaged and a later call tries that item again.
        if (unit->damagedItems().isEmpty())
            QVFilesBackupUnit::setDamaged(unit, false);
        if (unit->descriptionsFilesForBackup().isEmpty())
            storage->removeBackupUnit(unit);
        if (handler) {
            const QList<tw::Error> result = *errors;
            tw::dispatch::mainAsync([handler, result] { handler(result); });
        }
    };
    if (backups.isEmpty()) {
        finish();
        return;
    }
    const QVFileBackupsStorage::RemovalCompletion removed =
        [unit, errors, remaining, finish, originalOf](const QUrl &url, const tw::OptionalError &error, const QVariantMap &) {
            const QString original = originalOf.value(url.toLocalFile());
            // The record goes only once the copy is gone. Dropping it earlier would leave a copy
            // in the folder that no record leads to.
            if (error) {
                errors->append(*error);
            } else {
                unit->removeBackupInfoFromFilesForBackupListWithOriginalFilePath(original);
                unit->setItemDamaged(original, false);
            }
            if (--*remaining == 0)
                finish();
        };
    for (const QUrl &backup : backups)
        storage->removeFromBackups(backup, removed);
}

namespace {

// The folder a helper's answer names: “<folder>” before `tail`.
QString quotedFolder(const QString &description, const QString &tail)
{
    // For “/opt/a” the opening takes 12 characters: found at 20, with the closing quote at 38, it
    // gives the 6 characters from 32 on.
    const QString opening = QStringLiteral("Its folder “");
    const qsizetype start = description.indexOf(opening);
    // Searches from the end, so a folder name that itself contains a closing quote is not cut
    // short.
    const qsizetype end = description.lastIndexOf(QStringLiteral("”") + tail);
    // Also catches a missing tail (-1) and one that stands before the folder. The empty result
    // makes the caller fall back on the item's parent folder.
    if (start < 0 || end < start + opening.size())
        return {};
    return description.mid(start + opening.size(), end - start - opening.size());
}

// What a helper's answer holds between `opening` (its start, when empty:
// after the prefix and "“") and the first `closing` after it.
QString quotedAfter(const QString &description, const QString &opening, const QString &closing)
{
    // A failed search returns -1. With no opening given, adding 1 makes that 0, which is refused
    // below. With an opening of 30 characters it makes 29, less than the opening's own length, and
    // is refused too.
    const qsizetype start = opening.isEmpty() ? description.indexOf(QStringLiteral("“")) + 1
                                              : description.indexOf(opening) + opening.size();
    if (start <= 0 || (!opening.isEmpty() && start < opening.size()))
        return {};
    // Takes the first closing text after the start, unlike quotedFolder. When there is none, -1
    // lies before the start and the result is empty.
    const qsizetype end = description.indexOf(closing, start);
    return end < start ? QString() : description.mid(start, end - start);
}

} // namespace

tw::Error QVFileBackupsManager::itemLeftError(const QString &original, LeftReason reason, const QString &detail)
{
    // The English sentence is itself the key for the translation. The arguments fill its %@ places
    // in order, so a reason with two places needs exactly one more argument than the original
    // path.
    QString key;
    QStringList arguments{original};
    switch (reason) {
    case LeftReason::PlaceTaken:
        key = QStringLiteral("%@ exists again: it was left as it is, and its copy stays in the restore point.");
        break;
    case LeftReason::FolderMissing:
        key = QStringLiteral("%@ was not restored: its folder %@ no longer exists. Its copy stays in the restore point.");
        arguments.append(detail);
        break;
    case LeftReason::FolderIsLink:
        key = QStringLiteral("%@ was not restored: its folder %@ is a link now. Its copy stays in the restore point.");
        arguments.append(detail);
        break;
    case LeftReason::CopyChanged:
        key = QStringLiteral("%@ was not restored: its saved copy changed since it was set aside.");
        break;
    case LeftReason::FolderOnOtherVolume:
        key = QStringLiteral("%@ was not restored: its folder %@ is now another volume. Its copy stays in the restore point.");
        arguments.append(detail);
        break;
    case LeftReason::RecordMissing:
        key = QStringLiteral("%@ was not restored: the helper's record of its saved copy is missing, so nothing tells "
                             "that the copy is what was set aside. The copy is not known to be damaged; it stays in "
                             "the restore point, at %@.");
        arguments.append(detail);
        break;
    case LeftReason::GainedEntries:
        key = QStringLiteral("%@ was not restored: its saved folder holds what was not in it when it was set aside "
                             "(%@); everything it held is unchanged. It stays whole in the restore point.");
        arguments.append(detail);
        break;
    case LeftReason::ListLineChanged:
        key = QStringLiteral("The line “%@” of %@ was not put back: it changed since the removal took it out, and "
                             "it stays as it is now.");
        // Prepended, because this sentence names the line first and the list second.
        arguments.prepend(detail);
        break;
    case LeftReason::ListNotWritten:
        key = QStringLiteral("The lines the removal took out of %@ were not put back: %@ They stay held in the "
                             "restore point.");
        arguments.append(detail);
        break;
    case LeftReason::ChangedSinceThinning:
        key = QStringLiteral("%@ was not restored: it changed since it was thinned, so it was left as it is. "
                             "Its copy stays in the restore point.");
        break;
    case LeftReason::Other:
        key = QStringLiteral("%@ was not restored, and its copy stays in the restore point: %@");
        arguments.append(detail);
        break;
    }
    // The reason travels as a number beside the text, so callers can tell the cases apart through
    // leftReasonOf in whatever language the sentence is.
    return tw::Error(kErrorDomain, kItemLeftError, tw::stringWithFormat(tw::localizedString(key), arguments),
                     {{kLeftReasonKey, int(reason)}});
}

std::optional<tw::Error> QVFileBackupsManager::leftItemFromHelperError(const QString &original, const tw::Error &error)
{
    // No connection means that the helper gave no verdict on the item, so there is no reason to
    // report and the caller keeps the original error.
    if (error.userInfo.value(LUNHelperProtocol::kConnectionFailureKey).toBool())
        return std::nullopt;
    // From here the answer is sorted by how its text begins, and the first match wins. The
    // prefixes come from LUNHelperProtocol, but the phrases searched for after them are written
    // out here and have to match the helper's wording.
    const QString &description = error.localizedDescription;
    if (description.startsWith(LUNHelperProtocol::kPlaceTakenPrefix))
        return itemLeftError(original, LeftReason::PlaceTaken);
    if (description.startsWith(LUNHelperProtocol::kFolderMissingPrefix)) {
        // The folder named by the helper may lie further up than the item's own. If it cannot be
        // read from the text, the parent is used: "/opt/a" for "/opt/a/b.txt".
        const QString folder = quotedFolder(description, QStringLiteral(" no longer exists"));
        return itemLeftError(original, LeftReason::FolderMissing, folder.isEmpty() ? QFileInfo(original).path() : folder);
    }
    if (description.startsWith(LUNHelperProtocol::kFolderIsLinkPrefix)) {
        const QString folder = quotedFolder(description, QStringLiteral(" is a link now"));
        return itemLeftError(original, LeftReason::FolderIsLink, folder.isEmpty() ? QFileInfo(original).path() : folder);
    }
    if (description.startsWith(LUNHelperProtocol::kFolderOtherVolumePrefix)) {
        const QString folder = quotedFolder(description, QStringLiteral(" is now another volume"));
        return itemLeftError(original, LeftReason::FolderOnOtherVolume,
                             folder.isEmpty() ? QFileInfo(original).path() : folder);
    }
    if (description.startsWith(LUNHelperProtocol::kDamagedRestorePointPrefix))
        return itemLeftError(original, LeftReason::CopyChanged);
    // The detail is the copy's path, from the first opening quote up to the closing quote followed
    // by a colon.
    if (description.startsWith(LUNHelperProtocol::kRecordMissingPrefix))
        return itemLeftError(original, LeftReason::RecordMissing, quotedAfter(description, {}, QStringLiteral("”: ")));
    if (description.startsWith(LUNHelperProtocol::kGainedEntriesPrefix))
        return itemLeftError(original, LeftReason::GainedEntries,
                             quotedAfter(description, QStringLiteral("now holds what was not in it: "),
                                         QStringLiteral(". Nothing was restored")));
    // An answer with no known prefix is still reported for this item, with the helper's full text
    // as the detail.
    return itemLeftError(original, LeftReason::Other, description);
}

std::optional<QVFileBackupsManager::LeftReason> QVFileBackupsManager::leftReasonOf(const tw::Error &error)
{
    if (error.domain != kErrorDomain || error.code != kItemLeftError)
        return std::nullopt;
    // An error of this kind without a stored reason counts as PlaceTaken, the same default that
    // the one-argument itemLeftError uses.
    const int reason = error.userInfo.value(kLeftReasonKey, int(LeftReason::PlaceTaken)).toInt();
    // The valid range runs from the first enumerator to the last, 1 to 11, so Other has to stay
    // last when a reason is added. A value outside it, such as 12, or 0 from something that is not
    // a number, becomes Other.
    if (reason < int(LeftReason::PlaceTaken) || reason > int(LeftReason::Other))
        return LeftReason::Other;
    return LeftReason(reason);
}

bool QVFileBackupsManager::removeFromPermanentFilesBackupUnitList_FilesBackupUnitWithCreationdate(const QDateTime &date)
{
    const QVFilesBackupUnitPtr unit = m_storage->backupUnitWithCreationDate(date);
    // False means that no unit has this date; nothing is changed or saved then.
    if (!unit)
        return false;
    m_storage->removeBackupUnit(unit);
    // Saved after the unit has left the list, so the index on disk no longer names it.
    m_storage->saveBackupInfosIntoDisk();
    return true;
}

bool QVFileBackupsManager::saveBackupInfosIntoDisk()
{
    return m_storage->saveBackupInfosIntoDisk();
}

bool QVFileBackupsManager::readBackupInfosFromDisk()
{
    return m_storage->readBackupInfosFromDisk();
}
