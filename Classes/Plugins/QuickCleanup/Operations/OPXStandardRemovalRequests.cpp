#include "OPXRemovalRequests.h"

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPlugin.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/PrivilegedHelper/OPXFileManager.h"

namespace {

// Items go through the root helper's file manager; restore points are units
// of the backup store. A move into a unit is a plain move (options 1).
class StandardRemovalRequests final : public OPXRemovalRequests {
public:
    std::shared_ptr<QVFilesBackupUnit> createBackupUnit(const OPXQuickCleanupPlugin &cleaner) override
    {
        return QVFileBackupsManager::sharedInstance()->createBackupForPlugin(cleaner.backupOwner());
    }
    void completeBackupUnit(const std::shared_ptr<QVFilesBackupUnit> &unit) override
    {
        if (unit)
            unit->setCompletedUnit(true);
    }
    void saveBackupIndex() override { QVFileBackupsManager::sharedInstance()->saveBackupInfosIntoDisk(); }
    void removeFile(const QUrl &url, Completion completion, const QVariantMap &userInfo) override
    {
        OPXFileManager::defaultFileManager()->removeFile(url, std::move(completion), userInfo);
    }
    void moveIntoBackup(const std::shared_ptr<QVFilesBackupUnit> &unit, const QUrl &url, Completion completion,
                        const QVariantMap &userInfo) override
    {
        unit->makeBackupForURLs({url}, 1, std::move(completion), userInfo);
    }
    QDateTime creationDate(const std::shared_ptr<QVFilesBackupUnit> &unit) const override
    {
        return unit ? unit->creationDate() : QDateTime();
    }
};

} // namespace

OPXRemovalRequests &standardRemovalRequests()
{
    static StandardRemovalRequests *requests = new StandardRemovalRequests;
    return *requests;
}
