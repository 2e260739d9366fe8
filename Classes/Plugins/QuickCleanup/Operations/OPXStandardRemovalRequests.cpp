/*
 * Forwards each request to one of two collaborators, the file manager for removals and the backup
 * store for restore points. A move goes to the unit itself, which receives the single URL as a
 * one-element list. Completion and user-info are passed straight on, so the answer comes from the
 * object called and nothing is kept here between requests.
 */
#include "OPXStandardRemovalRequests.h"

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPlugin.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/PrivilegedHelper/OPXFileManager.h"

namespace {
constexpr int kMoveOption = 1;
}

OPXRemovalRequests &standardRemovalRequests()
{
    // Created on first use and never deleted, so references obtained through current() stay valid
    // while other statics are destroyed at exit.
    static OPXStandardRemovalRequests *requests = new OPXStandardRemovalRequests;
    return *requests;
}

OPXStandardRemovalRequests::OPXStandardRemovalRequests(QVFileBackupsManager *backups, OPXFileManager *files)
    : m_backups(backups)
    , m_files(files)
{
}

QVFileBackupsManager *OPXStandardRemovalRequests::backups() const
{
    // Looked up at each call rather than in the constructor, so building this object does not
    // touch the shared store.
    return m_backups ? m_backups : QVFileBackupsManager::sharedInstance();
}

OPXFileManager *OPXStandardRemovalRequests::files() const
{
    return m_files ? m_files : OPXFileManager::defaultFileManager();
}

std::shared_ptr<QVFilesBackupUnit> OPXStandardRemovalRequests::createBackupUnit(const OPXQuickCleanupPlugin &cleaner)
{
    // The cleaner is reduced to its owner record, so cleaners and other tools take the same path
    // through the store.
    return backups()->createBackupForPlugin(cleaner.backupOwner());
}

std::shared_ptr<QVFilesBackupUnit> OPXStandardRemovalRequests::createBackupUnitForOwner(const QVBackupOwner &owner)
{
    return backups()->createBackupForPlugin(owner);
}

void OPXStandardRemovalRequests::completeBackupUnit(const std::shared_ptr<QVFilesBackupUnit> &unit)
{
    backups()->completeBackupUnit(unit);
}

void OPXStandardRemovalRequests::saveBackupIndex()
{
    backups()->saveBackupInfosIntoDisk();
}

void OPXStandardRemovalRequests::removeFile(const QUrl &url, Completion completion, const QVariantMap &userInfo)
{
    files()->removeFile(url, std::move(completion), userInfo);
}

void OPXStandardRemovalRequests::moveIntoBackup(const std::shared_ptr<QVFilesBackupUnit> &unit, const QUrl &url,
                                                Completion completion, const QVariantMap &userInfo)
{
    // The unit is dereferenced untested, so a move needs a unit that was really created; only
    // creationDate() accepts null.
    unit->makeBackupForURLs({url}, kMoveOption, std::move(completion), userInfo);
}

void OPXStandardRemovalRequests::removeListed(const QUrl &url, const std::optional<tw::ListedEntry> &listed,
                                               Completion completion, const QVariantMap &userInfo)
{
    files()->removeFile(url, std::move(completion), userInfo, listed);
}

void OPXStandardRemovalRequests::moveListedIntoBackup(const std::shared_ptr<QVFilesBackupUnit> &unit, const QUrl &url,
                                                       const std::optional<tw::ListedEntry> &listed,
                                                       Completion completion, const QVariantMap &userInfo)
{
    // Stays empty when the scan gave no listing, otherwise holds one entry to match the one URL.
    QList<tw::ListedEntry> entries;
    if (listed) {
        entries.append(*listed);
        entries.last().path = url.toLocalFile(); // as the move finds it
    }
    unit->makeBackupForURLs({url}, kMoveOption, std::move(completion), userInfo, entries);
}

QDateTime OPXStandardRemovalRequests::creationDate(const std::shared_ptr<QVFilesBackupUnit> &unit) const
{
    // No unit gives a null QDateTime, which callers can detect with isValid().
    return unit ? unit->creationDate() : QDateTime();
}
