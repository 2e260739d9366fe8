// The summary report: which alert a mix of outcomes gets, and that the batch
// is forgotten afterwards.

#include "tests/backups/FileBackupsTestSupport.h"
#include "tests/support/TempEnvironment.h"

#include "Classes/Plugins/FileBackups/QVReportObjectAfterFinishingOfRemoveOrRestoreAndCleanBackupsOperations.h"

#include <gtest/gtest.h>

using namespace tw::test;
using Report = QVReportObjectAfterFinishingOfRemoveOrRestoreAndCleanBackupsOperations;

namespace {
// One row of the table: how many units go into each of the report's four lists, and the alert
// expected from that mix. The row 1, 2, 0, 0 means one unit restored and two removed with no
// failures, which must give "Complete".
struct Case {
    int restored, removed, restoreFailed, removeFailed;
    const char *title; // empty: no alert
    // When empty, the text is not compared and only the title and the failure flag count, as in
    // the last three rows.
    const char *text;
    bool failure = false; // shown as a failure (warning icon), else as a result
};
} // namespace

TEST(BackupsReport, EachMixOfOutcomesGetsItsOneAlertAndTheListsAreEmptiedAfterwards)
{
    TempEnvironment env;
    const QList<Case> cases = {
        {0, 0, 0, 0, "", ""},
        {2, 0, 0, 0, "Undo Complete", "Tidewell has successfully restored the selected backup point(s)."},
        {0, 0, 3, 0, "Redo Unsuccessful",
         "There was a problem recovering from your selected Redo point(s). Please try again later.", true},
        {0, 1, 0, 0, "Redo point(s) deleted", "The selected redo point(s) have been permanently deleted."},
        {0, 0, 0, 2, "Backup Removal Unsuccessful",
         "The selected redo point(s) could not be deleted. Please try again later.", true},
        {1, 2, 0, 0, "Complete", "All operations with the selected redo point(s) have been completed successfully."},
        {0, 0, 1, 1, "Operation Unsuccessful",
         "There was a problem performing your selected action. Please try again later.", true},
        {1, 0, 1, 0, "Partial Success",
         "The selected action with some of the redo points was not successful. Please try again later.", true},
        {0, 1, 0, 1, "Partial Success", "", true},
        {1, 0, 0, 1, "Partial Success", "", true},
        {0, 1, 1, 0, "Partial Success", "", true},
    };
    // Runs on across the rows, so that units get different creation times. The rows make 21 units,
    // seconds 0 to 20; the remainder by 60 keeps the value valid for QTime if more rows are added.
    int second = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("R+%1 D+%2 R-%3 D-%4").arg(c.restored).arg(c.removed).arg(c.restoreFailed)
                         .arg(c.removeFailed).toStdString());
        // A fresh report and scheduler for each row, so units or delayed work left by one mix
        // cannot change the next.
        Report report;
        ManualScheduler scheduler;
        report.setScheduler(scheduler.function());
        QStringList titles, texts;
        QList<bool> failures;
        report.setPresenter([&](const QString &title, const QString &text, bool failure) {
            titles.append(title);
            texts.append(text);
            failures.append(failure);
        });
        for (int i = 0; i < c.restored; ++i)
            report.arrayOfFilesBackupUnitsThatWasSuccessfullyRestored.append(makeUnit(second++ % 60));
        for (int i = 0; i < c.removed; ++i)
            report.arrayOfFilesBackupUnitsThatWasSuccessfullyRemoved.append(makeUnit(second++ % 60));
        for (int i = 0; i < c.restoreFailed; ++i)
            report.arrayOfFilesBackupUnitsThatWasRestoredWithFail.append(makeUnit(second++ % 60));
        for (int i = 0; i < c.removeFailed; ++i)
            report.arrayOfFilesBackupUnitsThatWasRemovedWithFail.append(makeUnit(second++ % 60));

        report.showOperationWithBackupsIsFinished_AndClearAllInfo();
        EXPECT_TRUE(titles.isEmpty()) << "the alert waits for its delay";
        // With four empty lists nothing may even be scheduled. The row ends here because the
        // checks below need an alert to look at.
        if (!*c.title) {
            EXPECT_EQ(scheduler.pendingCount(), 0);
            continue;
        }
        // Must be read before runPending(), which empties the queue. Comparing the whole list also
        // proves that a single call was scheduled, with a delay of 300 ms.
        ASSERT_EQ(scheduler.delays(), QList<int>{300});
        scheduler.runPending();
        // An ASSERT, because texts.first() below needs at least one recorded alert.
        ASSERT_EQ(titles, QStringList{QString::fromUtf8(c.title)});
        EXPECT_EQ(failures, QList<bool>{c.failure});
        if (*c.text) {
            EXPECT_EQ(texts.first(), QString::fromUtf8(c.text));
        }
        // Units left in a list would be counted again in the next batch's summary.
        EXPECT_TRUE(report.arrayOfFilesBackupUnitsThatWasSuccessfullyRestored.isEmpty());
        EXPECT_TRUE(report.arrayOfFilesBackupUnitsThatWasSuccessfullyRemoved.isEmpty());
        EXPECT_TRUE(report.arrayOfFilesBackupUnitsThatWasRestoredWithFail.isEmpty());
        EXPECT_TRUE(report.arrayOfFilesBackupUnitsThatWasRemovedWithFail.isEmpty());
    }
}

// The lists have to be read when the delay ends, not when the summary is requested. At the request
// there is one restored unit, which alone would give "Undo Complete"; the failed one added before
// runPending() turns the mix into 1 restored and 1 failed, hence "Partial Success", and still in
// one alert.
TEST(BackupsReport, AUnitEndingWithinTheDelayJoinsTheSameSummary)
{
    TempEnvironment env;
    Report report;
    ManualScheduler scheduler;
    report.setScheduler(scheduler.function());
    QStringList titles;
    report.setPresenter([&](const QString &title, const QString &, bool) { titles.append(title); });

    report.arrayOfFilesBackupUnitsThatWasSuccessfullyRestored.append(makeUnit(1));
    report.showOperationWithBackupsIsFinished_AndClearAllInfo();
    report.arrayOfFilesBackupUnitsThatWasRestoredWithFail.append(makeUnit(2));
    scheduler.runPending();
    EXPECT_EQ(titles, QStringList{QStringLiteral("Partial Success")});
}
