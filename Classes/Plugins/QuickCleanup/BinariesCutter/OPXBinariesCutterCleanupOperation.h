#pragma once
// Thins the marked QVBinaryFile items: with a backup, each executable is
// first copied into the restore point (left in place); then, on the main
// thread and one executable per main-queue turn, the executable is thinned to
// the host's slice. Every item goes to didRemoveHandler once, whatever came
// of it, so the removal and the run it belongs to always end; the progress
// counts each once, and the last one calls completionHandler and resigns it.
//
// What is copied and thinned is the executable file as the scan listed it
// (QVBinaryFile::removalEntry: its path, links inside the bundle resolved
// then, and its identity), and only while it is still that file: the copy
// carries the listing (the helper copies only that entry, never following a
// link), and the thinning opens the file without following a link and
// compares it with the listing before it writes. A program that is no longer
// the file listed (a link now, a new version, changed, gone) is left as it
// is: the item answers with an error and an outcome naming it with why
// (OPXQuickCleanupItem::removalOutcome), so the closing text names it. A
// failed copy or thinning answers with its error and leaves the executable
// as it was. Either way the item's outcome says it stayed whole (refused),
// so it stays in the list, unchecked, to be removed again later.

#include "Classes/Plugins/QuickCleanup/Operations/OPXBaseRemovingOperation.h"

class OPXBinariesCutterCleanupOperation : public OPXBaseRemovingOperation {
public:
    // Copies one file into a restore point, leaving it in place, only while
    // it is still the entry `listed`; answers once on the main thread.
    using BackupCopier =
        std::function<void(const std::shared_ptr<QVFilesBackupUnit> &unit, const QUrl &url, const tw::ListedEntry &listed,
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
