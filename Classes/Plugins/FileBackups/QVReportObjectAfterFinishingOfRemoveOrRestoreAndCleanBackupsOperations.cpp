/*
 * Gathers the outcomes of a batch of restores and deletions and turns them into one alert. The
 * owner of the report files each unit in one of four lists and passes its errors to noteErrors().
 * At the end of the batch the lists decide which of three choosers is scheduled; the chooser then
 * picks the alert by success, failure or a mix. show() puts the text together from the noted
 * errors, so the report is cleared only after it has run.
 */
#include "Classes/Plugins/FileBackups/QVReportObjectAfterFinishingOfRemoveOrRestoreAndCleanBackupsOperations.h"

#include "Platform/Foundation/StringTable.h"

#include <QPointer>
#include <QTimer>

using Report = QVReportObjectAfterFinishingOfRemoveOrRestoreAndCleanBackupsOperations;

namespace {
// Filled into the %@ of the restore text, which keeps the name out of the string looked up for
// translation.
const QString kProductName = QStringLiteral("Tidewell");
}

Report::QVReportObjectAfterFinishingOfRemoveOrRestoreAndCleanBackupsOperations(QObject *parent)
    : QObject(parent)
{
    createAllInfoArrays();
}

void Report::createAllInfoArrays()
{
    arrayOfFilesBackupUnitsThatWasSuccessfullyRestored = {};
    arrayOfFilesBackupUnitsThatWasSuccessfullyRemoved = {};
    arrayOfFilesBackupUnitsThatWasRestoredWithFail = {};
    arrayOfFilesBackupUnitsThatWasRemovedWithFail = {};
}

// Each chooser ends with this. Anything left over would leak into the next batch: an old
// unexplainedErrors would change its failure text, and old itemsLeft would be listed in its alert.
void Report::clearAllInfo()
{
    arrayOfFilesBackupUnitsThatWasSuccessfullyRestored.clear();
    arrayOfFilesBackupUnitsThatWasSuccessfullyRemoved.clear();
    arrayOfFilesBackupUnitsThatWasRestoredWithFail.clear();
    arrayOfFilesBackupUnitsThatWasRemovedWithFail.clear();
    helperFailure.reset();
    itemsLeft.clear();
    leftReasons.clear();
    unexplainedErrors = 0;
    unitsWithDamagedItemsRemoved.clear();
    createAllInfoArrays();
}

void Report::showOperationWithBackupsIsFinished_AndClearAllInfo()
{
    // The three cases exclude one another. With all four lists empty none applies, and no alert is
    // scheduled. Only the chooser is fixed here; the lists are read again when it runs after the
    // delay.
    if (containsInfoOnlyForRestoredItems())
        schedule(&Report::showAppropriateAlertForOnlyRestoringComplitedOperations);
    else if (containsInfoOnlyForRemovedItems())
        schedule(&Report::showAppropriateAlertForOnlyRemovingComplitedOperations);
    else if (containsInfoForRestoredAndRemovedItems())
        schedule(&Report::showAppropriateAlertForRestoringAndRemovingComplitedOperations);
}

void Report::schedule(void (Report::*chooser)())
{
    // Guards against a report destroyed during the delay, since an outside scheduler would still
    // run the work.
    QPointer<Report> self(this);
    auto work = [self, chooser] {
        // QPointer has no ->* operator, so the plain pointer is taken for the call through the
        // member pointer.
        if (self)
            (self.data()->*chooser)();
    };
    if (m_scheduler)
        m_scheduler(kChooserDelayMs, work);
    else
        QTimer::singleShot(kChooserDelayMs, this, work);
}

void Report::showAppropriateAlertForOnlyRestoringComplitedOperations()
{
    // With 2 units restored and 1 failed, both list tests are false and the mixed alert is shown.
    if (containsOnlySuccessfullyRestoredItemsInArraysOfItemsForRestore())
        showRestoreCheckedBackupsOperationCompletedSuccessfullyAlert();
    else if (containsOnlyUnsuccessfullyRestoredItemsInArraysOfItemsForRestore())
        showRestoreCheckedBackupsOperationCompletedUnsuccessfullyAlert();
    else
        showAlertForCombinationsOfDifferentTypesOfResults();
    // Has to follow the alert, because show() still reads the noted errors.
    clearAllInfo();
}

void Report::showAppropriateAlertForOnlyRemovingComplitedOperations()
{
    if (containsOnlySuccessfullyRemovedItemsInArraysOfItemsForRemove())
        showRemoveCheckedBackupsOperationCompletedSuccessfullyAlert();
    else if (containsOnlyUnsuccessfullyRemovedItemsInArraysOfItemsForRemove())
        showRemoveCheckedBackupsOperationCompletedUnsuccessfullyAlert();
    else
        showAlertForCombinationsOfDifferentTypesOfResults();
    clearAllInfo();
}

void Report::showAppropriateAlertForRestoringAndRemovingComplitedOperations()
{
    // Looks at both kinds together: one successful restore and one failed deletion are neither all
    // good nor all failed, so they end in the mixed alert.
    if (containsInfoForRestoredOrRemovedItemsThatWasOnlySuccessfullyFinished())
        showAllOperations_RemoveAndRestore_WithBackupsWasCompletedSuccessfullyAlert();
    else if (containsInfoForRestoredOrRemovedItemsThatWasOnlyFailed())
        showAllOperations_RemoveAndRestore_WithBackupsWasCompletedUnsuccessfullyAlert();
    else
        showAlertForCombinationsOfDifferentTypesOfResults();
    clearAllInfo();
}

void Report::showAlertForCombinationsOfDifferentTypesOfResults()
{
    // The test matters when the lists are empty. If two batches end within the delay, two choosers
    // are scheduled; the first clears the report, and the second falls through to here and shows
    // nothing.
    if (containsInfoOnlyForOperationsThatWasSuccessfullyComplitedAndFailed())
        showSomeOperations_RemoveAndRestore_WithBackupsWasCompletedSuccessfullyAndSomeUnsuccessfullyAlert();
}

void Report::noteErrors(const QList<tw::Error> &errors)
{
    // Errors with a known reason are listed by their description, the others only counted. Each
    // reason is kept once, in the order first seen, so its advice appears once. Two items with
    // PlaceTaken and one unknown error give two itemsLeft, one leftReasons entry and
    // unexplainedErrors of 1.
    for (const tw::Error &error : errors) {
        if (const auto reason = QVFileBackupsManager::leftReasonOf(error)) {
            itemsLeft.append(error.localizedDescription);
            if (!leftReasons.contains(*reason))
                leftReasons.append(*reason);
        } else {
            ++unexplainedErrors;
        }
    }
}

namespace {

// What the user can do about items left for `reason`, or nothing.
QString adviceFor(QVFileBackupsManager::LeftReason reason)
{
    using Reason = QVFileBackupsManager::LeftReason;
    // There is no default branch, so a compiler that warns about unhandled enumerators will point
    // out a new reason that lacks advice. The English sentences are themselves the keys of the
    // lookup: rewording one here changes its key too.
    switch (reason) {
    case Reason::PlaceTaken:
        return tw::localizedString(QStringLiteral(
            "Where an item exists again, move the new item away (or rename it), then restore the point again."));
    case Reason::FolderMissing:
        return tw::localizedString(QStringLiteral(
            "Where a folder no longer exists, make it again (or move it back) at the same place, then restore the "
            "point again."));
    case Reason::FolderIsLink:
        return tw::localizedString(QStringLiteral(
            "Where a folder is a link now, put the folder back in place of the link, then restore the point again."));
    case Reason::FolderOnOtherVolume:
        return tw::localizedString(QStringLiteral(
            "Where a folder is now another volume, unmount the volume mounted over it, then restore the point again."));
    case Reason::CopyChanged:
        return tw::localizedString(QStringLiteral(
            "A saved copy that changed since it was set aside cannot be restored; you can delete the damaged items."));
    case Reason::RecordMissing:
        return tw::localizedString(QStringLiteral(
            "Where the helper's record of a saved copy is missing, copy the item back yourself from the restore "
            "point if you still want it; the copy is not damaged and is never offered for deletion as such."));
    case Reason::GainedEntries:
        return tw::localizedString(QStringLiteral(
            "Where a saved folder holds what was not in it, move those items out of the restore point, then restore "
            "the point again."));
    case Reason::ListLineChanged:
        return tw::localizedString(QStringLiteral(
            "A line of a file types' list that changed since the removal is kept as it is now; set the "
            "association again with Default Apps if you want it."));
    case Reason::ListNotWritten:
        return tw::localizedString(QStringLiteral(
            "Where a list cannot be written, make it a file of your own that you can write, then restore the point "
            "again."));
    case Reason::ChangedSinceThinning:
        return tw::localizedString(QStringLiteral(
            "A program that changed since it was thinned (updated, say) is kept as it is; delete the restore point "
            "once you no longer need its copy."));
    // Gives an empty string, which show() leaves out of the advice.
    case Reason::Other:
        break;
    }
    return {};
}

} // namespace

QString Report::failureText(const QString &key, const QString &explainedKey) const
{
    // The callers' ordinary text asks the user to try again later, which does not help when an
    // obstacle has to be cleared first. The explained text drops that request, but only if every
    // noted error had a known reason: two PlaceTaken errors choose it, one more unknown error
    // brings the ordinary text back. With no errors noted the ordinary text is used as well.
    return tw::localizedString(unexplainedErrors == 0 && !itemsLeft.isEmpty() ? explainedKey : key);
}

void Report::show(const QString &titleKey, const QString &text, bool failure)
{
    // Only the title is looked up here; the text must arrive already localized.
    const QString title = tw::localizedString(titleKey);
    QString shown = text;
    // A failure text grows by paragraphs: first the items left, one per line, then the advice,
    // then the helper's failure.
    if (failure && !itemsLeft.isEmpty()) {
        shown += QStringLiteral("\n\n") + itemsLeft.join(QLatin1Char('\n'));
        QStringList advice;
        // as_const keeps the loop from detaching the implicitly shared list.
        for (const QVFileBackupsManager::LeftReason reason : std::as_const(leftReasons))
            if (const QString line = adviceFor(reason); !line.isEmpty())
                advice.append(line);
        // If the only reason is Other, there is no advice and no empty paragraph is added.
        if (!advice.isEmpty())
            shown += QStringLiteral("\n\n") + advice.join(QLatin1Char('\n'));
    }
    if (failure && helperFailure)
        shown += QStringLiteral("\n\n") + helperFailure->localizedDescription;
    // The presenter is optional; alertShown is emitted with the localized title either way.
    if (m_presenter)
        m_presenter(title, shown, failure);
    emit alertShown(title);
}

void Report::showRestoreCheckedBackupsOperationCompletedSuccessfullyAlert()
{
    show(QStringLiteral("Undo Complete"),
         tw::stringWithFormat(tw::localizedString(QStringLiteral("%@ has successfully restored the selected backup point(s).")),
                              {kProductName}), false);
}

void Report::showRestoreCheckedBackupsOperationCompletedUnsuccessfullyAlert()
{
    show(QStringLiteral("Redo Unsuccessful"),
         failureText(QStringLiteral(
                         "There was a problem recovering from your selected Redo point(s). Please try again later."),
                     QStringLiteral("There was a problem recovering from your selected Redo point(s).")),
         true);
}

void Report::showRemoveCheckedBackupsOperationCompletedSuccessfullyAlert()
{
    // Equal sizes mean that every deletion of the batch took only damaged items. Two such units
    // give 2 and 2 and this text; one of them beside a whole unit gives 1 and 2 and the general
    // text below. The comparison relies on the chooser, which comes here only with at least one
    // success and no failed deletion.
    if (unitsWithDamagedItemsRemoved.size() == arrayOfFilesBackupUnitsThatWasSuccessfullyRemoved.size()) {
        show(QStringLiteral("Damaged items deleted"),
             tw::localizedString(QStringLiteral(
                 "The damaged items have been permanently deleted. The other items stay in their restore point(s).")),
             false);
        return;
    }
    show(QStringLiteral("Redo point(s) deleted"),
         tw::localizedString(QStringLiteral("The selected redo point(s) have been permanently deleted.")), false);
}

void Report::showRemoveCheckedBackupsOperationCompletedUnsuccessfullyAlert()
{
    // The text does not depend on the noted errors, but as a failure it still gets the items left
    // and their advice from show().
    show(QStringLiteral("Backup Removal Unsuccessful"),
         tw::localizedString(QStringLiteral("The selected redo point(s) could not be deleted. Please try again later.")), true);
}

void Report::showAllOperations_RemoveAndRestore_WithBackupsWasCompletedSuccessfullyAlert()
{
    show(QStringLiteral("Complete"),
         tw::localizedString(
             QStringLiteral("All operations with the selected redo point(s) have been completed successfully.")), false);
}

void Report::showAllOperations_RemoveAndRestore_WithBackupsWasCompletedUnsuccessfullyAlert()
{
    show(QStringLiteral("Operation Unsuccessful"),
         failureText(QStringLiteral("There was a problem performing your selected action. Please try again later."),
                     QStringLiteral("There was a problem performing your selected action.")),
         true);
}

void Report::showSomeOperations_RemoveAndRestore_WithBackupsWasCompletedSuccessfullyAndSomeUnsuccessfullyAlert()
{
    // Passed as a failure although some units succeeded, so that show() lists what was left and
    // why.
    show(QStringLiteral("Partial Success"),
         failureText(QStringLiteral(
                         "The selected action with some of the redo points was not successful. Please try again later."),
                     QStringLiteral("The selected action with some of the redo points was not successful.")),
         true);
}

// The predicates, over the four list sizes.

bool Report::containsInfoForRestoredItems() const
{
    // Failed restores count too: the question is which kind of operation ran, not how it ended.
    return !arrayOfFilesBackupUnitsThatWasSuccessfullyRestored.isEmpty()
        || !arrayOfFilesBackupUnitsThatWasRestoredWithFail.isEmpty();
}

bool Report::containsInfoForRemovedItems() const
{
    return !arrayOfFilesBackupUnitsThatWasSuccessfullyRemoved.isEmpty()
        || !arrayOfFilesBackupUnitsThatWasRemovedWithFail.isEmpty();
}

bool Report::containsInfoOnlyForRestoredItems() const
{
    return containsInfoForRestoredItems() && !containsInfoForRemovedItems();
}

bool Report::containsInfoOnlyForRemovedItems() const
{
    return containsInfoForRemovedItems() && !containsInfoForRestoredItems();
}

bool Report::containsInfoForRestoredAndRemovedItems() const
{
    return containsInfoForRestoredItems() && containsInfoForRemovedItems();
}

bool Report::containsOnlySuccessfullyRestoredItemsInArraysOfItemsForRestore() const
{
    // Not the opposite of the unsuccessful test below: both are false when the two lists are empty
    // and when both are filled.
    return !arrayOfFilesBackupUnitsThatWasSuccessfullyRestored.isEmpty()
        && arrayOfFilesBackupUnitsThatWasRestoredWithFail.isEmpty();
}

bool Report::containsOnlyUnsuccessfullyRestoredItemsInArraysOfItemsForRestore() const
{
    return arrayOfFilesBackupUnitsThatWasSuccessfullyRestored.isEmpty()
        && !arrayOfFilesBackupUnitsThatWasRestoredWithFail.isEmpty();
}

bool Report::containsOnlySuccessfullyRemovedItemsInArraysOfItemsForRemove() const
{
    return !arrayOfFilesBackupUnitsThatWasSuccessfullyRemoved.isEmpty()
        && arrayOfFilesBackupUnitsThatWasRemovedWithFail.isEmpty();
}

bool Report::containsOnlyUnsuccessfullyRemovedItemsInArraysOfItemsForRemove() const
{
    return arrayOfFilesBackupUnitsThatWasSuccessfullyRemoved.isEmpty()
        && !arrayOfFilesBackupUnitsThatWasRemovedWithFail.isEmpty();
}

bool Report::containsOnlySuccessfullyRestoredItems() const
{
    // Stricter than the list test alone: with one unit restored and one deleted, the list test is
    // true but this is false.
    return containsInfoOnlyForRestoredItems() && containsOnlySuccessfullyRestoredItemsInArraysOfItemsForRestore();
}

bool Report::containsOnlyUnsuccessfullyRestoredItems() const
{
    return containsInfoOnlyForRestoredItems() && containsOnlyUnsuccessfullyRestoredItemsInArraysOfItemsForRestore();
}

bool Report::containsOnlySuccessfullyRemovedItems() const
{
    return containsInfoOnlyForRemovedItems() && containsOnlySuccessfullyRemovedItemsInArraysOfItemsForRemove();
}

bool Report::containsOnlyUnsuccessfullyRemovedItems() const
{
    // A deletion that succeeded, or a restore with either outcome, makes this false.
    return containsInfoOnlyForRemovedItems() && containsOnlyUnsuccessfullyRemovedItemsInArraysOfItemsForRemove();
}

bool Report::containsInfoForRestoredOrRemovedItemsThatWasOnlySuccessfullyFinished() const
{
    // The sum keeps an empty report from passing as a success. One kind alone is enough; the
    // chooser for both kinds has already checked that both are present.
    return arrayOfFilesBackupUnitsThatWasRestoredWithFail.isEmpty() && arrayOfFilesBackupUnitsThatWasRemovedWithFail.isEmpty()
        && arrayOfFilesBackupUnitsThatWasSuccessfullyRestored.size() + arrayOfFilesBackupUnitsThatWasSuccessfullyRemoved.size() > 0;
}

bool Report::containsInfoForRestoredOrRemovedItemsThatWasOnlyFailed() const
{
    // Here too the sum rules out the empty report, which has no successes but no failures either.
    return arrayOfFilesBackupUnitsThatWasSuccessfullyRestored.isEmpty()
        && arrayOfFilesBackupUnitsThatWasSuccessfullyRemoved.isEmpty()
        && arrayOfFilesBackupUnitsThatWasRestoredWithFail.size() + arrayOfFilesBackupUnitsThatWasRemovedWithFail.size() > 0;
}

bool Report::containsInfoOnlyForOperationsThatWasSuccessfullyComplitedAndFailed() const
{
    // The mix may lie within one kind or across both: one restore that worked and one that failed
    // qualify, as do a good restore and a failed deletion.
    return arrayOfFilesBackupUnitsThatWasRestoredWithFail.size() + arrayOfFilesBackupUnitsThatWasRemovedWithFail.size() > 0
        && arrayOfFilesBackupUnitsThatWasSuccessfullyRestored.size() + arrayOfFilesBackupUnitsThatWasSuccessfullyRemoved.size() > 0;
}
