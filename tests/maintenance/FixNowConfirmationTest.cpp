// "Fix now" changes the system's scheduler only after the user confirms, and
// the run screen shows a skipped task as skipped.
#include "MaintenanceTestSupport.h"

#include "Classes/Plugins/Maintenance/OPXAllPeriodics.h"
#include "Classes/Plugins/Maintenance/OPXTaskUIObject.h"
#include "Classes/Plugins/Maintenance/ui/OPXFixNowButtonCell.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceAdditionalView.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceResultCell.h"
#include "Classes/Plugins/Maintenance/ui/OPXPeriodicsTableModel.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"

#include <QTableView>
#include <QTest>

using namespace tw::test;

// The answer queue and the observer are static state of OPXAlertPresenter and outlast a test, so
// both are cleared here; the first test's observer captures a local counter by reference and must
// not be called after that test.
class FixNowConfirmationTest : public MaintenanceTest {
protected:
    void TearDown() override
    {
        OPXAlertPresenter::clearAnswers();
        OPXAlertPresenter::setObserver({});
        MaintenanceTest::TearDown();
    }
};

TEST_F(FixNowConfirmationTest, FixNowRunsOnlyAfterTheUserConfirms)
{
    OPXAllPeriodics task;
    auto *view = qobject_cast<OPXAllPeriodicsView *>(createAdditionalView(&task));
    ASSERT_TRUE(view);
    auto *cell = qobject_cast<OPXFixNowButtonCell *>(
        view->tableView()->itemDelegateForColumn(OPXPeriodicsTableModel::FixNowColumn));
    ASSERT_TRUE(cell);
    int alerts = 0;
    OPXAlertPresenter::setObserver([&](OPXAlert *) { ++alerts; });

    // Queued before the click, because the alert takes its answer from this queue; a count of zero
    // then shows that the question was answered.
    OPXAlertPresenter::pushNextAnswer(OPXAlertSecondButtonReturn); // "Cancel"
    emit cell->fixNowClicked(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return OPXAlertPresenter::queuedAnswerCount() == 0; }, 5000));
    // One more pass of the event loop lets a command started by the answer show up before the
    // calls are checked.
    QTest::qWait(0);
    EXPECT_EQ(alerts, 1);
    EXPECT_TRUE(executor.calls.isEmpty()) << "declined: nothing runs";

    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn); // "Fix now"
    emit cell->fixNowClicked(2);
    // The declined click left no call, so a size of one belongs to the confirmed click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return executor.calls.size() == 1; }, 5000));
    EXPECT_EQ(executor.calls[0].path, QStringLiteral("/bin/launchctl"));
    delete view;
}

TEST_F(FixNowConfirmationTest, ASkippedTaskShowsWhyAndIsNeitherDoneNorFailed)
{
    auto task = std::make_shared<FakeTask>(QStringLiteral("mail"));
    OPXTaskUIObject row;
    row.representedObject = task;
    row.completitionTitle = QStringLiteral("Compacted");
    row.progressState = OPXTaskUIObject::Finished;
    // The finished state alone would read as done; the skip error replaces the completion title
    // "Compacted" with its reason.
    row.completitionError = OPXMaintenanceObject::skippedError(QStringLiteral("No mail index was found"));
    EXPECT_EQ(OPXMaintenanceResultCell::statusText(row), QStringLiteral("Skipped: No mail index was found"));
    EXPECT_EQ(OPXMaintenanceResultCell::statusImageName(row), QStringLiteral("WarningYellowCircle"));
    EXPECT_FALSE(OPXMaintenanceObject::isFailure(row.completitionError));

    // The state stays Finished from here on, so the error alone moves the picture from yellow to
    // green to red.
    row.completitionError.reset();
    EXPECT_EQ(OPXMaintenanceResultCell::statusImageName(row), QStringLiteral("GreenTick"));
    row.completitionError = tw::Error(QStringLiteral("NSPOSIXErrorDomain"), 1, QStringLiteral("failed"));
    EXPECT_EQ(OPXMaintenanceResultCell::statusImageName(row), QStringLiteral("WarningRedCircle"));
}
