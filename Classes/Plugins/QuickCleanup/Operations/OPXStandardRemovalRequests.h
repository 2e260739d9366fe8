#pragma once
// The removal requests of the running application: items go through the root
// helper's file manager, restore points are units of the backup store, and a
// move into a unit is a plain move. By default the shared file manager and
// the shared backup store; another pair may be given (tests on a temporary
// root), which must outlive this object.
//
// Main thread.

#include "OPXRemovalRequests.h"

class OPXFileManager;
class QVFileBackupsManager;

class OPXStandardRemovalRequests final : public OPXRemovalRequests {
public:
    OPXStandardRemovalRequests(QVFileBackupsManager *backups = nullptr, OPXFileManager *files = nullptr);

    std::shared_ptr<QVFilesBackupUnit> createBackupUnit(const OPXQuickCleanupPlugin &cleaner) override;
    std::shared_ptr<QVFilesBackupUnit> createBackupUnitForOwner(const QVBackupOwner &owner) override;
    void completeBackupUnit(const std::shared_ptr<QVFilesBackupUnit> &unit) override;
    void saveBackupIndex() override;
    void removeFile(const QUrl &url, Completion completion, const QVariantMap &userInfo) override;
    void moveIntoBackup(const std::shared_ptr<QVFilesBackupUnit> &unit, const QUrl &url, Completion completion,
                        const QVariantMap &userInfo) override;
    void removeListed(const QUrl &url, const std::optional<tw::ListedEntry> &listed, Completion completion,
                      const QVariantMap &userInfo) override;
    void moveListedIntoBackup(const std::shared_ptr<QVFilesBackupUnit> &unit, const QUrl &url,
                              const std::optional<tw::ListedEntry> &listed, Completion completion,
                              const QVariantMap &userInfo) override;
    QDateTime creationDate(const std::shared_ptr<QVFilesBackupUnit> &unit) const override;

private:
    QVFileBackupsManager *backups() const;
    OPXFileManager *files() const;

    QVFileBackupsManager *m_backups;
    OPXFileManager *m_files;
};
