// The Duplicates Finder tool over fake removal requests, helper check and
// alerts, on a temporary home.
#include "Classes/Plugins/Duplicates/ui/QVDuplicatesFinderPlugin.h"
#include "Classes/Plugins/Duplicates/ui/QVDuplicatesOutlineModel.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Analytics/OPXAnalyticsClient.h"
#include "core/Analytics/OPXApplicationNotifications.h"
#include "core/PrivilegedHelper/OPXHelperCheck.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"
#include "core/ui/Controls/OPXProgressViewAnimation.h"
#include "core/ui/Controls/OPXThreeStatePopup.h"
#include "tests/core/QuickCleanupTestSupport.h"
#include "tests/support/ScreenRerun.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QParallelAnimationGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QMutex>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTreeView>
#include <algorithm>
#include <unistd.h>
#include <utime.h>

using tw::test::waitFor;

namespace {

// Keeps the label of each hit in the order sent, so a test can check which button presses were
// reported and how often.
class RecordingClient : public OPXAnalyticsClient {
public:
    void send(const QVariantMap &hit) override { labels.append(hit.value(kOPXAnalyticsLabelKey).toString()); }
    QStringList labels;
};

// The bytes depend on size and seed alone: two calls with the same pair give equal files, and
// another seed changes every byte. That lets a test make copies, or files of equal size that are
// no copies.
QByteArray contents(int size, char seed)
{
    QByteArray data(size, 0);
    for (int i = 0; i < size; ++i)
        data[i] = char(seed + i % 31);
    return data;
}

// Runs the tool over fakes that are reached through static hooks. These outlive a single test, so
// whatever SetUp installs TearDown has to take out again, or the next test would call into a
// fixture that is gone.
class DuplicatesTool : public tw::test::QuickCleanupTest {
protected:
    void SetUp() override
    {
        // The base comes first because preferences() and the home folder belong to it. The hooks
        // follow, and the tool is built last, so that nothing it does while starting can reach a
        // real service.
        QuickCleanupTest::SetUp();
        analytics = std::make_shared<RecordingClient>();
        OPXAnalyticsClient::setShared(analytics);
        QVDuplicatesFinderPlugin::setPreferencesController(&preferences());
        // Notes who asked for a restore point and answers a pointer that is not null but has no
        // unit behind it: the shared pointer owns an int and shows its address as a
        // QVFilesBackupUnit. It may be passed on or compared, but must not be dereferenced.
        QVDuplicatesFinderPlugin::setBackupUnitCreator([this](const QVBackupOwner &owner) {
            unitOwners.append(owner.identifier);
            auto token = std::make_shared<int>(1);
            return QVFilesBackupUnitPtr(token, reinterpret_cast<QVFilesBackupUnit *>(token.get()));
        });
        // Answers at once, inside the call, with the value helperError has at that moment. A test
        // can therefore set the error after SetUp has run.
        OPXHelperCheck::setCheck([this](OPXHelperCheck::Done done) { done(helperError); });
        OPXAlertPresenter::clearAnswers();
        // Every alert presented is noted here, the confirmation of a removal included, so an empty
        // list means that the user was asked nothing.
        OPXAlertPresenter::setObserver([this](OPXAlert *alert) { alerts.append(alert->messageText()); });
        requests = std::make_unique<tw::test::FakeRemovalRequests>();
        tool = std::make_unique<QVDuplicatesFinderPlugin>();
        tool->initialize();
        tool->loadViewIfNeeded();
        tool->setSearchURL(QUrl::fromLocalFile(folder()));
        // Every change of the list keeps the model consistent.
        modelTester = std::make_unique<QAbstractItemModelTester>(tool->outlineController(),
                                                                 QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override
    {
        // The tester watches the tool's model and has to go before the tool. Events still queued
        // are then run while the fakes and hooks are in place, and only after that are these
        // cleared.
        modelTester.reset();
        tool.reset();
        QCoreApplication::processEvents();
        requests.reset();
        OPXAlertPresenter::setObserver({});
        OPXAlertPresenter::clearAnswers();
        OPXHelperCheck::setCheck({});
        QVDuplicatesFinderPlugin::setBackupUnitCreator({});
        // The controller belongs to the base fixture, so the plugin has to let go of it before the
        // base is torn down.
        QVDuplicatesFinderPlugin::setPreferencesController(nullptr);
        OPXAnalyticsClient::setShared(nullptr);
        QuickCleanupTest::TearDown();
    }

    // Each test's files live below this one folder, which SetUp also makes the search folder. The
    // cast lets const helpers reach env().
    QString folder() const { return const_cast<DuplicatesTool *>(this)->env().home() + QStringLiteral("/data"); }
    tw::test::TreeBuilder data() { return tw::test::TreeBuilder(folder()); }

    // A group of `copies` equal files of `size` bytes named <name>1, <name>2…
    void group(const QString &name, int copies, int size, char seed)
    {
        // The name fills both %1 places and the number fills %2, so group "g" gives data/g/g1,
        // data/g/g2 and so on: one folder for each group.
        for (int i = 1; i <= copies; ++i)
            data().file(QStringLiteral("%1/%1%2").arg(name).arg(i), contents(size, seed));
    }

    void scanToEnd()
    {
        tool->scanAction();
        // Both conditions are needed: isScanning() can already be false while the operation is
        // still winding down, as it is after Stop.
        ASSERT_TRUE(waitFor([this] { return tool->findDuplicatesOperation() == nullptr && !tool->isScanning(); }));
    }

    // Confirms a removal and waits until it has ended.
    void removeConfirmed()
    {
        // Collects the reports of removingChanged: true at the start, false at the end. The
        // connection is made before removeAction() so that the first report is not missed.
        QList<bool> states;
        const auto connection = QObject::connect(tool.get(), &OPXPluginViewController::removingChanged,
                                                 [&states](bool removing) { states.append(removing); });
        // The answer is queued beforehand, since the alert takes it when it is presented.
        OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);
        tool->removeAction();
        // At least two reports with false as the last one mean that the removal both began and
        // ended. Testing isRemoving() instead could succeed before it had begun.
        const bool ended = waitFor([&states] { return states.size() >= 2 && !states.last(); });
        // The slot writes to a local list, so it is disconnected before the assertion below can
        // leave the function.
        QObject::disconnect(connection);
        ASSERT_TRUE(ended);
        QCoreApplication::processEvents();
    }

    // Finds a group by the start of its name, among the groups shown: one that was removed, or
    // that the search field hides, gives null. Groups in one test therefore need names that do not
    // begin alike, and a test that hides a group must fetch it first.
    QVDuplicateItem::Ptr head(const QString &name)
    {
        for (const auto &h : tool->duplicates()) {
            if (h->name().startsWith(name))
                return h;
        }
        return nullptr;
    }

    std::shared_ptr<RecordingClient> analytics;
    std::unique_ptr<tw::test::FakeRemovalRequests> requests;
    // Empty means that the helper check passes.
    tw::OptionalError helperError;
    QStringList alerts;
    QStringList unitOwners;
    std::unique_ptr<QVDuplicatesFinderPlugin> tool;
    std::unique_ptr<QAbstractItemModelTester> modelTester;
};



TEST_F(DuplicatesTool, ScanShowsGroupsLargestFirstWithMembersAttachedAtTheEnd)
{
    group(QStringLiteral("small"), 2, 2000, 'a');
    group(QStringLiteral("large"), 3, 9000, 'b');
    // As large as the "large" files but with other bytes, so a search that compared sizes alone
    // would put it in their group and make four members.
    data().file(QStringLiteral("other"), contents(9000, 'z'));
    EXPECT_EQ(tool->scanButton()->text(), QStringLiteral("Start Scan"));

    scanToEnd();
    const auto heads = tool->duplicates();
    ASSERT_EQ(heads.size(), 2);
    // A head's size is that of all its copies: 3 × 9000 = 27000 and 2 × 2000 = 4000. The total of
    // 31000 adds these up, the unchecked copies included.
    EXPECT_EQ(heads.at(0)->size(), 27000u);
    EXPECT_EQ(heads.at(1)->size(), 4000u);
    ASSERT_EQ(heads.at(0)->childObjects().size(), 3);
    // The first copy starts unchecked and the others checked, so a removal straight after a scan
    // leaves one file of each group. This mix is what the pop-up's -1 below stands for.
    EXPECT_EQ(heads.at(0)->childObjects().at(0)->checkState(), 0);
    EXPECT_EQ(heads.at(0)->childObjects().at(1)->checkState(), 1);
    EXPECT_EQ(tool->outlineController()->rowCount(tool->outlineController()->index(0, 0)), 3);
    EXPECT_EQ(tool->totalSize().value_or(0), 31000u);
    EXPECT_TRUE(tool->removeButton()->isEnabled());
    EXPECT_EQ(tool->popupSegmentedControl()->state(), -1);
    EXPECT_EQ(tool->scanButton()->text(), QStringLiteral("Rescan"));
    EXPECT_TRUE(tool->outlineView()->isEnabled());

    // A second scan replaces the list: two groups again, not four. The button has changed its
    // meaning, which shows in the second label.
    scanToEnd();
    EXPECT_EQ(tool->duplicates().size(), 2);
    EXPECT_EQ(analytics->labels,
              (QStringList{QStringLiteral("duplicatesFinderScanButton"), QStringLiteral("duplicatesFinderRescanButton")}));
}

TEST_F(DuplicatesTool, CommandLineScansWithExactlyFourArguments)
{
    group(QStringLiteral("g"), 2, 2000, 'a');
    // A folder the test never uses, so that the search URL checked at the end can only have come
    // from the command line.
    tool->setSearchURL(QUrl::fromLocalFile(QStringLiteral("/nowhere")));
    // Five arguments start nothing, although the first four alone would be accepted.
    tool->handleCommandLineArguments({QStringLiteral("app"), QStringLiteral("-plugin"), QStringLiteral("77xx00xx77"),
                                      folder(), QStringLiteral("extra")});
    EXPECT_EQ(tool->findDuplicatesOperation(), nullptr);
    tool->handleCommandLineArguments(
        {QStringLiteral("app"), QStringLiteral("-plugin"), QStringLiteral("77xx00xx77"), folder()});
    // The operation exists as soon as the call returns, so the null checked above really means
    // that no search was started.
    ASSERT_TRUE(tool->findDuplicatesOperation());
    ASSERT_TRUE(waitFor([this] { return tool->findDuplicatesOperation() == nullptr; }));
    EXPECT_EQ(tool->searchURL().toLocalFile(), folder());
    EXPECT_EQ(tool->duplicates().size(), 1);
}

// A folder handed over on the command line before the tool was ever shown:
// the search makes the screens it shows its groups in.
TEST_F(DuplicatesTool, CommandLineMakesTheScreensOfAToolNotShownYet)
{
    group(QStringLiteral("g"), 2, 2000, 'a');
    QVDuplicatesFinderPlugin fresh;
    fresh.initialize();
    // initialize() alone makes no widgets; they appear during the command line call, before the
    // search has delivered a group.
    EXPECT_FALSE(fresh.isViewLoaded());
    EXPECT_EQ(fresh.outlineView(), nullptr);
    fresh.handleCommandLineArguments(
        {QStringLiteral("app"), QStringLiteral("-plugin"), QStringLiteral("77xx00xx77"), folder()});
    ASSERT_TRUE(fresh.isViewLoaded());
    ASSERT_TRUE(waitFor([&fresh] { return fresh.findDuplicatesOperation() == nullptr && !fresh.isScanning(); }));
    EXPECT_EQ(fresh.outlineView()->model()->rowCount(), 1);
    EXPECT_EQ(fresh.scanButton()->text(), QStringLiteral("Rescan"));
}

TEST_F(DuplicatesTool, StopKeepsTheGroupsFoundWithTheirMembers)
{
    // Each group has a size of its own, from 1001 to 1800 bytes, so no two groups share one. The
    // 1600 files give the search enough work to be still running when Stop is pressed.
    for (int i = 0; i < 800; ++i)
        group(QStringLiteral("g%1_").arg(i), 2, 1001 + i, char('a' + i % 20));
    tool->scanAction();
    // Stopping earlier could leave an empty list, and the loop over the members below would then
    // check nothing.
    ASSERT_TRUE(waitFor([this] { return !tool->duplicates().isEmpty(); }));
    tool->scanAction(); // Stop
    // The tool stops scanning at once, but the operation needs a little longer to end. The members
    // are checked after that, because they are attached to their heads at the end, on a stopped
    // search as well.
    EXPECT_FALSE(tool->isScanning());
    ASSERT_TRUE(waitFor([this] { return tool->findDuplicatesOperation() == nullptr; }));
    const auto heads = tool->duplicates();
    ASSERT_FALSE(heads.isEmpty());
    for (const auto &h : heads)
        EXPECT_EQ(h->childObjects().size(), 2) << h->name().toStdString();
    EXPECT_TRUE(analytics->labels.contains(QStringLiteral("duplicatesFinderStopScanButton")));
    EXPECT_TRUE(tool->removeButton()->isEnabled());
}

TEST_F(DuplicatesTool, CheckPopUpAllGivesMixedAndNoneUnchecksEverything)
{
    group(QStringLiteral("a"), 3, 2000, 'a');
    group(QStringLiteral("b"), 2, 3000, 'b');
    scanToEnd();
    // Starts from nothing checked, so the states found after "All" come from the pop-up and not
    // from the scan.
    for (const auto &h : tool->duplicates())
        h->setCheckState(0);
    tool->popupSegmentedControl()->setState(1);
    // "All" still spares the first copy of each group. No head can then be fully checked: each
    // reads -1, and the pop-up goes from the 1 just set back to -1.
    tool->checkUncheck();
    for (const auto &h : tool->duplicates()) {
        EXPECT_EQ(h->checkState(), -1);
        EXPECT_EQ(h->childObjects().at(0)->checkState(), 0);
        EXPECT_EQ(h->childObjects().at(1)->checkState(), 1);
    }
    EXPECT_EQ(tool->popupSegmentedControl()->state(), -1);

    tool->popupSegmentedControl()->setState(0);
    tool->checkUncheck();
    for (const auto &h : tool->duplicates()) {
        EXPECT_EQ(h->checkState(), 0);
        for (const auto &member : h->childObjects())
            EXPECT_EQ(member->checkState(), 0);
    }
    EXPECT_EQ(tool->popupSegmentedControl()->state(), 0);
    EXPECT_FALSE(tool->removeButton()->isEnabled());

    // Remove with nothing checked asks nothing and keeps the total.
    const auto total = tool->totalSize();
    // No answer is queued here, because the tool must return before it presents an alert.
    tool->removeAction();
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(tool->totalSize(), total);
}

TEST_F(DuplicatesTool, RemovingBothCopiesDropsTheGroupAndOneLeavesTwoUncheckedFiles)
{
    // The whole list comes to 3 × 2000 + 3 × 3000 = 15000 bytes. Two copies of "both" are checked,
    // and one of "one" after the change below.
    group(QStringLiteral("both"), 3, 2000, 'a');
    group(QStringLiteral("one"), 3, 3000, 'b');
    scanToEnd();
    // In "one", only the second file stays checked.
    const auto one = head(QStringLiteral("one"));
    ASSERT_TRUE(one);
    const auto kept = one->childObjects().at(2);
    kept->setCheckState(0);
    const auto removed = one->childObjects().at(1);

    // Cancel keeps everything, the total included.
    OPXAlertPresenter::pushNextAnswer(1001);
    tool->removeAction();
    // Gives queued work a chance to run, so that a request sent late would be seen by the check
    // that follows.
    QCoreApplication::processEvents();
    EXPECT_TRUE(requests->requests.isEmpty());
    EXPECT_EQ(tool->totalSize().value_or(0), 15000u);

    int summaries = 0;
    QObject observer;
    // Counts the notifications, to show that one removal of three files posts a single one.
    tw::NotificationCenter::defaultCenter().addObserver(
        &observer, QStringLiteral("statusScreenApplicationsSummaryInfoNeedToChangeNotification"), nullptr,
        [&summaries](const tw::Notification &) { ++summaries; });
    removeConfirmed();
    tw::NotificationCenter::defaultCenter().removeObserver(&observer);

    // Two copies of "both" and one of "one". "both" is left with a single file, which is no
    // duplicate any more, so its group goes; "one" keeps two files of 3000 bytes, hence 6000 for
    // the group and for the total.
    EXPECT_EQ(requests->requests.size(), 3);
    EXPECT_FALSE(head(QStringLiteral("both")));
    ASSERT_EQ(tool->duplicates().size(), 1);
    EXPECT_EQ(one->childObjects().size(), 2);
    EXPECT_FALSE(one->childObjects().contains(removed));
    EXPECT_EQ(one->size(), 6000u);
    EXPECT_EQ(one->checkState(), 0);
    EXPECT_EQ(tool->totalSize().value_or(0), 6000u);
    EXPECT_EQ(summaries, 1);
    EXPECT_EQ(requests->indexSaves, 1);
    // Scan is available again, while Remove stays off because the two files left are both
    // unchecked.
    EXPECT_TRUE(tool->scanButton()->isEnabled());
    EXPECT_FALSE(tool->removeButton()->isEnabled());
}

// A copy whose removal failed stays checked in its group; one the removal
// refused (its file changed since the scan) stays unchecked. The closing
// text, in the header, names both and why; the log names the tool.
TEST_F(DuplicatesTool, FailedMembersStayCheckedAndRefusedOnesUncheckedAndBothAreNamed)
{
    // Each group is to end in its own way: one removal fails, one is refused before it is sent,
    // one succeeds. All three go through the same confirmation.
    group(QStringLiteral("fail"), 2, 2000, 'a');
    group(QStringLiteral("changed"), 2, 3000, 'b');
    group(QStringLiteral("fine"), 2, 4000, 'c');
    scanToEnd();
    // The checked copy of each group (the first file met stays unchecked).
    const auto checkedPath = [this](const char *name) {
        // Members are ordered by path, so index 1 is the second file, for example fail2. A missing
        // group gives an empty path, which the test catches before it opens the file.
        const auto h = head(QString::fromLatin1(name));
        return h ? h->childObjects().at(1)->path() : QString();
    };
    const QString failing = checkedPath("fail");
    requests->failingPaths.insert(failing);
    // Same size, new contents and time: no longer the file the scan compared.
    const QString changed = checkedPath("changed");
    ASSERT_FALSE(changed.isEmpty());
    QFile rewritten(changed);
    ASSERT_TRUE(rewritten.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(rewritten.write(contents(3000, 'q')), 3000);
    rewritten.close();
    // Dates the file far back, so the change shows even where the clock of the file system is
    // coarse. It has to follow close(), since a later write would set the time anew.
    struct utimbuf times {1000000, 1000000};
    ASSERT_EQ(::utime(QFile::encodeName(changed).constData(), &times), 0);

    // The message handler is a plain function pointer, so its lambda can capture nothing and must
    // use statics. The lock is there because messages may come from other threads, and the list is
    // cleared because statics survive a repeated run.
    static QMutex loggedLock;
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            QMutexLocker lock(&loggedLock);
            logged.append(message);
        });
    removeConfirmed();
    // The former handler goes back in before the checks, so their own output does not end up in
    // the list.
    qInstallMessageHandler(previous);

    QStringList sent;
    for (const auto &request : requests->requests)
        sent.append(request.url.toLocalFile());
    // The failing copy was sent and came back with an error, while the changed one was held back
    // and never became a request. The states below follow from that: 1 for the first, 0 for the
    // second.
    EXPECT_TRUE(sent.contains(failing));
    EXPECT_FALSE(sent.contains(changed));
    EXPECT_FALSE(head(QStringLiteral("fine")));
    const auto fail = head(QStringLiteral("fail"));
    ASSERT_TRUE(fail);
    EXPECT_EQ(fail->childObjects().size(), 2);
    EXPECT_EQ(fail->childObjects().at(1)->checkState(), 1);
    EXPECT_EQ(fail->checkState(), -1);
    const auto refused = head(QStringLiteral("changed"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->childObjects().size(), 2);
    EXPECT_EQ(refused->childObjects().at(1)->checkState(), 0);
    EXPECT_EQ(refused->checkState(), 0);
    // "fail" and "changed" still have both their files, 2 × 2000 and 2 × 3000 bytes. "fine" kept
    // one file and left the total.
    EXPECT_EQ(tool->totalSize().value_or(0), 4000u + 6000u);

    const QString summary = tool->removalSummary();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("1 item removed: fine2."))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("\"%1\" was not removed: Permission denied.").arg(failing)))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("\"%1\" was not removed: it changed since the scan.").arg(changed)))
        << summary.toStdString();
    EXPECT_EQ(tool->titleView()->info(), summary);

    QMutexLocker lock(&loggedLock);
    for (const QString &path : {failing, changed})
        EXPECT_TRUE(std::any_of(logged.cbegin(), logged.cend(), [&](const QString &line) {
            return line.startsWith(QStringLiteral("Duplicates Finder failed to remove '%1'.").arg(path));
        })) << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(std::any_of(logged.cbegin(), logged.cend(),
                             [](const QString &line) { return line.contains(QStringLiteral("Quick Cleanup")); }));
}

// A kept copy that is no longer the file the search compared (here its path
// is now a hard link to a checked copy) keeps every checked copy of its
// group: none is sent, each is unchecked and named.
TEST_F(DuplicatesTool, NoCheckedCopyGoesWhenNoKeptCopyIsStillTheFileCompared)
{
    group(QStringLiteral("song"), 3, 5000, 's');
    group(QStringLiteral("other"), 2, 6000, 'o');
    scanToEnd();
    const auto song = head(QStringLiteral("song"));
    ASSERT_TRUE(song);
    const QString kept = song->childObjects().at(0)->path();
    const QString linked = song->childObjects().at(1)->path();
    const QString third = song->childObjects().at(2)->path();
    // The kept path now leads to the same file as the first checked copy. Removing that copy and
    // the third one would leave the old contents only through this link, not through the file that
    // was compared.
    ASSERT_EQ(::unlink(QFile::encodeName(kept).constData()), 0);
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(), QFile::encodeName(kept).constData()), 0);

    removeConfirmed();
    QStringList sent;
    for (const auto &request : requests->requests)
        sent.append(request.url.toLocalFile());
    // The other group is not held up by this one: its checked copy goes as usual.
    EXPECT_EQ(sent, QStringList{folder() + QStringLiteral("/other/other2")});
    ASSERT_EQ(song->childObjects().size(), 3);
    for (const auto &member : song->childObjects())
        EXPECT_EQ(member->checkState(), 0) << member->path().toStdString();
    const QString summary = tool->removalSummary();
    // The linked copy itself changed too (its link count): it says so first.
    EXPECT_TRUE(summary.contains(QStringLiteral("\"%1\" was not removed: it changed since the scan.").arg(linked)))
        << summary.toStdString();
    // The third copy did not change itself, so its reason is that of the group, and it names the
    // kept path that no longer matches.
    EXPECT_TRUE(summary.contains(QStringLiteral("\"%1\" was not removed: no copy kept of its group is still the "
                                                "file that was compared (\"%2\" changed since the scan).")
                                     .arg(third, kept)))
        << summary.toStdString();
}

TEST_F(DuplicatesTool, ARemovalTheHelpersConnectionFailedEndsWithAnAlert)
{
    group(QStringLiteral("g"), 3, 2000, 'a');
    scanToEnd();
    // The same error answers each failing path. What marks it as a failed connection is the
    // LUNXPCConnectionFailure entry: the second half of the test uses the same domain and code
    // without it and expects no alert.
    requests->failure = tw::Error(QStringLiteral("LUNXPCErrorDomain"), -123456, QStringLiteral("Connection invalid"),
                                  {{QStringLiteral("LUNXPCConnectionFailure"), true}});
    const auto g = head(QStringLiteral("g"));
    ASSERT_TRUE(g);
    // All members are listed for simplicity, though only the two checked ones are sent.
    for (const auto &member : g->childObjects())
        requests->failingPaths.insert(member->path());
    const QString saidWhy = QStringLiteral("The duplicates could not be removed");
    removeConfirmed();
    // The copies stay checked, and the user reads why (after the confirmation).
    EXPECT_EQ(g->childObjects().size(), 3);
    // Two copies fail for the same reason, yet the user is told once, and after the confirmation,
    // which is also in the list.
    EXPECT_EQ(alerts.count(saidWhy), 1);
    EXPECT_EQ(alerts.last(), saidWhy);

    // An item's own failure is the item's: no alert.
    alerts.clear();
    requests->failure = tw::Error(QStringLiteral("LUNXPCErrorDomain"), -123456, QStringLiteral("Permission denied"));
    // Works without a new scan because the copies that failed have stayed in the list, checked.
    removeConfirmed();
    EXPECT_EQ(alerts.count(saidWhy), 0);
}

TEST_F(DuplicatesTool, BackupSwitchDecidesTheRestorePointAndTheIndexIsSavedEitherWay)
{
    group(QStringLiteral("g"), 2, 2000, 'a');
    scanToEnd();
    // With backups off no unit is asked for and the request is a plain removal, yet the index is
    // saved.
    preferences().setNeedToCreateBackupsForDuplicatesFinderPlugin(false);
    removeConfirmed();
    EXPECT_TRUE(unitOwners.isEmpty());
    EXPECT_EQ(requests->requests.value(0).kind, QStringLiteral("remove"));
    EXPECT_EQ(requests->completedUnits, 0);
    EXPECT_EQ(requests->indexSaves, 1);

    // Cleared so that value(0) below is the request of the second removal. The counters are not
    // reset, which is why the index saves reach 2. An empty list gives a default request here, and
    // the comparison fails without reading out of range.
    requests->requests.clear();
    // The second removal needs a checked copy in the list, so the folder is scanned again.
    scanToEnd();
    preferences().setNeedToCreateBackupsForDuplicatesFinderPlugin(true);
    removeConfirmed();
    EXPECT_EQ(unitOwners, QStringList{QStringLiteral("77xx00xx77")});
    EXPECT_EQ(requests->requests.value(0).kind, QStringLiteral("backup"));
    EXPECT_EQ(requests->completedUnits, 1);
    EXPECT_EQ(requests->indexSaves, 2);
}

TEST_F(DuplicatesTool, AFailingHelperCheckSendsNothingAndSaysWhy)
{
    group(QStringLiteral("g"), 2, 2000, 'a');
    scanToEnd();
    helperError = tw::Error(QStringLiteral("OPXErrorDomain"), 1, QStringLiteral("no helper"));
    // A refusal is reported through this signal, with the text of the helper's error as its first
    // argument. The spy must be in place before removeAction().
    QSignalSpy refused(tool.get(), &QVDuplicatesFinderPlugin::removalRefused);
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);
    tool->removeAction();
    ASSERT_TRUE(waitFor([&refused] { return refused.count() == 1; }));
    EXPECT_EQ(refused.at(0).at(0).toString(), QStringLiteral("no helper"));
    EXPECT_TRUE(requests->requests.isEmpty());
    EXPECT_FALSE(tool->isRemoving());
    EXPECT_EQ(tool->duplicates().size(), 1);
}

// --- What a removal takes: the groups shown, at the moment of confirmation ---

TEST_F(DuplicatesTool, HiddenGroupsKeepTheirChecksAndAreNotRemoved)
{
    group(QStringLiteral("alpha"), 2, 2000, 'a');
    group(QStringLiteral("beta"), 2, 3000, 'b');
    scanToEnd();
    // Kept in a variable because head() no longer finds the group once the filter hides it.
    const auto beta = head(QStringLiteral("beta"));
    ASSERT_TRUE(beta);

    tool->searchTextField()->setText(QStringLiteral("alpha"));
    // The filter takes effect within setText(), without waiting for events.
    ASSERT_EQ(tool->duplicates().size(), 1);
    // "None" unchecks the shown group only; nothing shown is checked, so
    // Remove is off although the hidden group is still checked.
    tool->popupSegmentedControl()->setState(0);
    tool->checkUncheck();
    EXPECT_EQ(head(QStringLiteral("alpha"))->checkState(), 0);
    EXPECT_EQ(beta->checkState(), -1);
    EXPECT_EQ(beta->childObjects().at(1)->checkState(), 1);
    EXPECT_FALSE(tool->removeButton()->isEnabled());
    // checkedItems() leaves out what the filter hides, and Remove therefore has nothing to ask
    // about, although beta2 is still checked.
    EXPECT_TRUE(tool->checkedItems().isEmpty());
    tool->removeAction();
    EXPECT_TRUE(alerts.isEmpty());

    // "All" checks the shown group; Remove takes its copy and nothing else.
    tool->popupSegmentedControl()->setState(1);
    tool->checkUncheck();
    EXPECT_TRUE(tool->removeButton()->isEnabled());
    removeConfirmed();
    ASSERT_EQ(requests->requests.size(), 1);
    EXPECT_EQ(requests->requests.at(0).url.toLocalFile(), folder() + QStringLiteral("/alpha/alpha2"));

    tool->searchTextField()->clear();
    ASSERT_EQ(tool->duplicates().size(), 1);
    // The very same group object returns when the filter is cleared, so its checks have come
    // through both the pop-up and the removal.
    EXPECT_EQ(tool->duplicates().at(0), beta);
    EXPECT_EQ(beta->childObjects().size(), 2);
    EXPECT_EQ(beta->childObjects().at(1)->checkState(), 1);
    EXPECT_TRUE(tool->removeButton()->isEnabled());

    // A filter that hides every checked group turns Remove off at once.
    tool->searchTextField()->setText(QStringLiteral("nothing like it"));
    EXPECT_FALSE(tool->removeButton()->isEnabled());
}

TEST_F(DuplicatesTool, TheRemovalTakesWhatWasConfirmedWhileTheHelperCheckWaits)
{
    group(QStringLiteral("a"), 3, 2000, 'a');
    group(QStringLiteral("b"), 2, 3000, 'b');
    scanToEnd();
    // What is checked when the user confirms: all but the first copy of each group. The list is in
    // path order, to match the sorted requests below.
    const QStringList confirmed{folder() + QStringLiteral("/a/a2"), folder() + QStringLiteral("/a/a3"),
                                folder() + QStringLiteral("/b/b2")};
    // The check is held until the test answers it.
    OPXHelperCheck::Done pending;
    OPXHelperCheck::setCheck([&pending](OPXHelperCheck::Done done) { pending = std::move(done); });

    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);
    tool->removeAction();
    // The check may be asked for after removeAction() has returned, so the test waits until the
    // callback arrives.
    ASSERT_TRUE(waitFor([&pending] { return bool(pending); }));
    EXPECT_TRUE(tool->isRemoving());
    // While the answer is open the tool counts as removing, and each control that could change the
    // list or start something else is off.
    for (QWidget *control : std::initializer_list<QWidget *>{
             tool->outlineView(), tool->searchTextField(), tool->popupSegmentedControl(), tool->scanButton(),
             tool->removeButton(), tool->changeFolderButton(), tool->needToCreateBackupsCheckBox()})
        EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();

    // Whatever changes meanwhile, and a second press, change nothing.
    head(QStringLiteral("a"))->childObjects().at(1)->setCheckState(0);
    // These calls reach the items directly, past the disabled list. If the removal read the list
    // again now, it would see only group b with both files checked, and would send b1 and b2
    // instead of the three confirmed files.
    head(QStringLiteral("b"))->childObjects().at(0)->setCheckState(1);
    tool->searchTextField()->setText(QStringLiteral("b"));
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);
    tool->removeAction();
    QCoreApplication::processEvents();
    // One alert in all: the second press returned without asking, and its answer stays queued
    // until TearDown clears it.
    EXPECT_EQ(alerts.size(), 1);

    // Taking the callback out of the variable first makes a second check visible, as that would
    // fill the variable again.
    auto answer = std::move(pending);
    answer(std::nullopt);
    ASSERT_TRUE(waitFor([this] { return !tool->isRemoving(); }));
    QStringList sent;
    for (const auto &request : requests->requests)
        sent.append(request.url.toLocalFile());
    // The order in which the requests arrive is not what is tested here.
    sent.sort();
    EXPECT_EQ(sent, confirmed);
    EXPECT_FALSE(pending); // one check for one confirmation
    EXPECT_TRUE(tool->searchTextField()->isEnabled());
    EXPECT_TRUE(tool->outlineView()->isEnabled());
}

TEST_F(DuplicatesTool, ARefusedHelperCheckGivesTheControlsBack)
{
    group(QStringLiteral("g"), 2, 2000, 'a');
    scanToEnd();
    OPXHelperCheck::Done pending;
    OPXHelperCheck::setCheck([&pending](OPXHelperCheck::Done done) { pending = std::move(done); });
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);
    tool->removeAction();
    ASSERT_TRUE(waitFor([&pending] { return bool(pending); }));
    EXPECT_FALSE(tool->scanButton()->isEnabled());

    auto answer = std::move(pending);
    // Answering with an error ends the removal inside this call, so the states below are checked
    // without waiting.
    answer(tw::Error(QStringLiteral("OPXErrorDomain"), 1, QStringLiteral("not now")));
    EXPECT_FALSE(tool->isRemoving());
    EXPECT_TRUE(requests->requests.isEmpty());
    EXPECT_TRUE(tool->scanButton()->isEnabled());
    EXPECT_TRUE(tool->searchTextField()->isEnabled());
    EXPECT_TRUE(tool->removeButton()->isEnabled());
    // The copy is still checked, so the user can press Remove again without choosing anew.
    EXPECT_EQ(head(QStringLiteral("g"))->childObjects().at(1)->checkState(), 1);
}

TEST_F(DuplicatesTool, TheKeptCopyIsTheFirstByPathWhateverOrderTheFolderListsIn)
{
    // Created in reverse name order: a file system lists them in creation
    // order, the reverse or hash order; the walk takes them by name.
    const QStringList folders{QStringLiteral("e"), QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b"),
                              QStringLiteral("a")};
    for (const QString &name : folders)
        data().file(name + QStringLiteral("/report.pdf"), contents(4000, 'r'));
    scanToEnd();
    ASSERT_EQ(tool->duplicates().size(), 1);
    const auto members = tool->duplicates().at(0)->childObjects();
    ASSERT_EQ(members.size(), 5);
    QStringList paths;
    // Cuts off the folder and its slash, which leaves a short path such as a/report.pdf.
    for (const auto &member : members)
        paths.append(member->path().mid(folder().size() + 1));
    EXPECT_EQ(paths, (QStringList{QStringLiteral("a/report.pdf"), QStringLiteral("b/report.pdf"),
                                  QStringLiteral("c/report.pdf"), QStringLiteral("d/report.pdf"),
                                  QStringLiteral("e/report.pdf")}));
    // Only a/report.pdf, first by path although it was created last, is spared; the other four are
    // checked.
    EXPECT_EQ(members.at(0)->checkState(), 0);
    for (qsizetype i = 1; i < members.size(); ++i)
        EXPECT_EQ(members.at(i)->checkState(), 1) << i;
}

// At 960×600 without a window manager, a closing text naming every checked
// copy of twelve groups (each group's kept copy changed since the scan) can be
// read to its end in the header, and covers no control: the list's select
// menu and the Search field lie below the header, on screen.
TEST_F(DuplicatesTool, ALongClosingTextCanBeReadToItsEndAndCoversNoControl)
{
    static constexpr char kOnSmallScreen[] = "TW_TEST_DUPLICATES_SMALL_SCREEN";
    // The first pass only starts the rerun on the small screen and returns. The checks below run
    // where the variable is set.
    if (!qEnvironmentVariableIsSet(kOnSmallScreen)) {
        tw::test::rerunOnScreenOfSize(kOnSmallScreen, QSize(960, 600));
        return;
    }
    // The number is padded to two digits, group00 to group11, and each group has its own size,
    // 2000 to 2011 bytes, so that the twelve groups stay apart.
    for (int i = 0; i < 12; ++i)
        group(QStringLiteral("group%1-with-a-longer-name").arg(i, 2, 10, QLatin1Char('0')), 2, 2000 + i, char('a' + i));
    // The tool's part of a main window filling the screen.
    tool->setGeometry(0, 0, 760, 560);
    tool->show();
    scanToEnd();
    for (const auto &h : tool->duplicates()) {
        const QString kept = h->childObjects().at(0)->path();
        QFile rewritten(kept);
        ASSERT_TRUE(rewritten.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Opening the file has already truncated it, so its size reads 0 here and a single byte
        // takes the place of the 2000 or more. The kept copy then no longer matches the scan, and
        // its checked copy is refused with a long sentence.
        ASSERT_EQ(rewritten.write(contents(int(QFileInfo(kept).size()) + 1, 'z')), QFileInfo(kept).size() + 1);
    }
    removeConfirmed();
    // The band has slid out.
    ASSERT_TRUE(waitFor([] {
        // The geometry is read only once the animation has stopped; while it runs, the places of
        // the widgets are still changing.
        return OPXProgressViewAnimation::hideAnimation()->state() == QAbstractAnimation::Stopped;
    }));
    QCoreApplication::processEvents();
    const QString summary = tool->removalSummary();
    // One sentence for each of the twelve checked copies, which makes the text long enough to need
    // scrolling.
    ASSERT_GE(summary.count(QStringLiteral("was not removed")), 12) << summary.toStdString();

    const QRect header = tool->titleView()->geometry();
    const QWidget *list = tool->outlineView()->parentWidget();
    // The list is nested inside other widgets, so its corner is mapped to the tool's coordinates
    // before it is compared with the other rectangles.
    const QRect listPlace(list->mapTo(tool.get(), QPoint(0, 0)), list->size());
    EXPECT_FALSE(listPlace.intersects(header)) << "the list lies over the header's text";
    for (const QWidget *control : {static_cast<QWidget *>(tool->searchTextField()),
                                   static_cast<QWidget *>(tool->popupSegmentedControl())}) {
        const QRect place(control->mapTo(tool.get(), QPoint(0, 0)), control->size());
        // QRect::bottom() is the last row inside the rectangle, so the first free row below the
        // header is bottom() + 1.
        EXPECT_GE(place.top(), header.bottom() + 1) << "the header covers " << control->metaObject()->className();
        EXPECT_FALSE(listPlace.intersects(place)) << "the list covers " << control->metaObject()->className();
        EXPECT_TRUE(tool->rect().contains(place)) << control->metaObject()->className();
        EXPECT_TRUE(control->isVisible());
    }
    // The text's frame lies inside the header, and scrolled to its end shows
    // its last line.
    auto *frame = tool->titleView()->findChild<QScrollArea *>(QStringLiteral("OPXHeaderInfoScrollArea"));
    ASSERT_TRUE(frame);
    EXPECT_TRUE(tool->titleView()->rect().contains(frame->geometry()));
    frame->verticalScrollBar()->setValue(frame->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const QWidget *text = frame->widget();
    // The part of the text that can be seen: its rectangle in the viewport's coordinates, cut to
    // the viewport. With a text 300 high in a viewport of 100, scrolled by 200, the last row lies
    // at -200 + 299 = 99, which is also the viewport's last row. Scrolled any less, the cut would
    // end above the text's last row and the two numbers would differ.
    const QRect shown = QRect(text->mapTo(frame->viewport(), QPoint(0, 0)), text->size()).intersected(frame->viewport()->rect());
    EXPECT_EQ(shown.bottom(), text->mapTo(frame->viewport(), QPoint(0, text->height() - 1)).y())
        << "the text's last line is out of its frame";
}

} // namespace
