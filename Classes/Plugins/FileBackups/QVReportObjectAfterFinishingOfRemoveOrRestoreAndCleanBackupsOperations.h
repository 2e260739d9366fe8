#pragma once
// The outcome of every restore and deletion of the current batch of File
// Backups, and the one summary alert shown when the batch is over.
//
// The tool adds each unit that ended to one of four lists; when its count of
// running operations reaches 0 it calls
// showOperationWithBackupsIsFinished_AndClearAllInfo(), which picks the
// chooser that fits the kinds recorded and runs it 0.3 s later. The chooser
// reads the lists then (so a unit ending within the 0.3 s joins the same
// summary), shows one alert and empties the lists. A failure alert names
// every item a restore left with its reason and says what to do for each
// kind; it asks to try again later only where no reason is known.
//
// Widget-free: the alert goes through a presenter (the tool installs one that
// shows QVAlertFactory's sheet) and the delay through a scheduler, both
// replaceable in tests. Main thread only.

#include "Platform/Foundation/Error.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/Backups/QVFilesBackupUnit.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>

class QVReportObjectAfterFinishingOfRemoveOrRestoreAndCleanBackupsOperations : public QObject {
    Q_OBJECT
public:
    // Title and informative text, both already localized; `failure` when
    // some of the batch failed (else the alert reports a result).
    using Presenter = std::function<void(const QString &title, const QString &text, bool failure)>;
    using Scheduler = std::function<void(int milliseconds, std::function<void()> work)>;

    static constexpr int kChooserDelayMs = 300;

    explicit QVReportObjectAfterFinishingOfRemoveOrRestoreAndCleanBackupsOperations(QObject *parent = nullptr);

    void setPresenter(Presenter presenter) { m_presenter = std::move(presenter); }
    // Default: a single-shot timer on this object's thread.
    void setScheduler(Scheduler scheduler) { m_scheduler = std::move(scheduler); }

    QList<QVFilesBackupUnitPtr> arrayOfFilesBackupUnitsThatWasSuccessfullyRestored;
    QList<QVFilesBackupUnitPtr> arrayOfFilesBackupUnitsThatWasSuccessfullyRemoved;
    QList<QVFilesBackupUnitPtr> arrayOfFilesBackupUnitsThatWasRestoredWithFail;
    QList<QVFilesBackupUnitPtr> arrayOfFilesBackupUnitsThatWasRemovedWithFail;
    // The batch's first error that came from the helper's connection,
    // explained; a failure alert ends with it (what happened, what to do).
    tw::OptionalError helperFailure;
    // The batch's items that restores left in their restore points, one
    // sentence each saying which and why; a failure alert lists them, then
    // says what to do for each kind of reason (leftReasons, each once).
    QStringList itemsLeft;
    QList<QVFileBackupsManager::LeftReason> leftReasons;
    // The batch's errors that say nothing of why (a failed connection, a
    // deletion that failed): only with one of them, or with no item named,
    // does a failure alert ask to try again later.
    int unexplainedErrors = 0;
    // The units of the removal lists whose deletion took only their damaged
    // items: when every deletion of the batch was such, the success alert
    // says that the other items stay.
    QList<QVFilesBackupUnitPtr> unitsWithDamagedItemsRemoved;
    // Records one unit's errors (from a restore or a deletion).
    void noteErrors(const QList<tw::Error> &errors);

    void createAllInfoArrays();
    void clearAllInfo();

    void showOperationWithBackupsIsFinished_AndClearAllInfo();

    // The choosers (each shows one alert, then clears the lists).
    void showAppropriateAlertForOnlyRestoringComplitedOperations();
    void showAppropriateAlertForOnlyRemovingComplitedOperations();
    void showAppropriateAlertForRestoringAndRemovingComplitedOperations();
    void showAlertForCombinationsOfDifferentTypesOfResults();

    // The seven alerts.
    void showRestoreCheckedBackupsOperationCompletedSuccessfullyAlert();
    void showRestoreCheckedBackupsOperationCompletedUnsuccessfullyAlert();
    void showRemoveCheckedBackupsOperationCompletedSuccessfullyAlert();
    void showRemoveCheckedBackupsOperationCompletedUnsuccessfullyAlert();
    void showAllOperations_RemoveAndRestore_WithBackupsWasCompletedSuccessfullyAlert();
    void showAllOperations_RemoveAndRestore_WithBackupsWasCompletedUnsuccessfullyAlert();
    void showSomeOperations_RemoveAndRestore_WithBackupsWasCompletedSuccessfullyAndSomeUnsuccessfullyAlert();

    // Pure tests of the four list sizes.
    bool containsInfoForRestoredItems() const;
    bool containsInfoForRemovedItems() const;
    bool containsInfoOnlyForRestoredItems() const;
    bool containsInfoOnlyForRemovedItems() const;
    bool containsInfoForRestoredAndRemovedItems() const;
    bool containsOnlySuccessfullyRestoredItemsInArraysOfItemsForRestore() const;
    bool containsOnlyUnsuccessfullyRestoredItemsInArraysOfItemsForRestore() const;
    bool containsOnlySuccessfullyRemovedItemsInArraysOfItemsForRemove() const;
    bool containsOnlyUnsuccessfullyRemovedItemsInArraysOfItemsForRemove() const;
    bool containsOnlySuccessfullyRestoredItems() const;
    bool containsOnlyUnsuccessfullyRestoredItems() const;
    bool containsOnlySuccessfullyRemovedItems() const;
    bool containsOnlyUnsuccessfullyRemovedItems() const;
    bool containsInfoForRestoredOrRemovedItemsThatWasOnlySuccessfullyFinished() const;
    bool containsInfoForRestoredOrRemovedItemsThatWasOnlyFailed() const;
    bool containsInfoOnlyForOperationsThatWasSuccessfullyComplitedAndFailed() const;

signals:
    // After the alert was handed to the presenter (title as localized).
    void alertShown(const QString &title);

private:
    void show(const QString &titleKey, const QString &text, bool failure);
    // A failure's text: `explainedKey` when every failure of the batch is
    // explained by the items named, else `key` (which asks to try again
    // later).
    QString failureText(const QString &key, const QString &explainedKey) const;
    void schedule(void (QVReportObjectAfterFinishingOfRemoveOrRestoreAndCleanBackupsOperations::*chooser)());

    Presenter m_presenter;
    Scheduler m_scheduler;
};
