#pragma once
// Thins the marked QVBinaryFile items: with a backup, each executable is
// first copied into the restore point (left in place); then, on the main
// thread and one executable per main-queue turn, the executable is thinned to
// the host's slice. Only an item whose thinning succeeded goes to
// didRemoveHandler (and so leaves the cleaner's list); a failed copy is
// logged and leaves the executable untouched, a failed thinning leaves the
// file as it was (the reason goes to standard error). Every item counts once
// on the progress; the last one calls completionHandler and resigns it.

#include "Classes/Plugins/QuickCleanup/Operations/OPXBaseRemovingOperation.h"

class OPXBinariesCutterCleanupOperation : public OPXBaseRemovingOperation {
public:
    // Copies one file into a restore point, leaving it in place; answers once
    // on the main thread.
    using BackupCopier = std::function<void(const std::shared_ptr<QVFilesBackupUnit> &unit, const QUrl &url,
                                            OPXRemovalRequests::Completion completion, const QVariantMap &userInfo)>;

    OPXBinariesCutterCleanupOperation();
    ~OPXBinariesCutterCleanupOperation() override;

    // Tests: replace the copy into the restore point (empty: the backup store's).
    static void setBackupCopier(BackupCopier copier);

    void main() override;

private:
    void sendRequests();
    void itemDidAnswer(const QUrl &url, const tw::OptionalError &error, const QVariantMap &userInfo);
};
