/*
 * Checks how the helper's reminders are planned, stored, shown, clicked and counted, with a fake
 * transport, workspace and list of running applications. The controller turns the main
 * application's quitting into scheduled notifications; the center holds them in its scheduler,
 * passes due and new ones through a gate to the transport, and turns clicks into launches.
 * Analytics hits are collected in a list on the way. Tests that depend on dates set a fake clock
 * before they schedule anything, so dates can be compared to the second. The schedule lives in a
 * file under the test's own directory, which lets some tests open it with a second scheduler.
 */
#include "LoginHelper/OPXHelperConstants.h"
#include "LoginHelper/OPXHelperStrings.h"
#include "LoginHelper/OPXQuickCleanupReminders.h"
#include "LoginHelper/OPXQuickCleanupUserNotificationController.h"
#include "LoginHelper/OPXUserNotificationCenter.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Analytics/OPXAnalyticsClient.h"
#include "core/OPXConstants.h"
#include "Platform/Foundation/DistributedNotificationCenter.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/LaunchServices/RunningApplications.h"
#include "Platform/LaunchServices/Workspace.h"
#include "Platform/LaunchServices/WorkspaceFake.h"
#include "Platform/LaunchServices/WorkspaceNotifications.h"
#include "tests/loginhelper/HelperTestSupport.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TreeBuilder.h"

#include <QFile>
#include <QTest>

namespace {

// A fixed UTC time, so that differences in seconds do not depend on the time zone or on when the
// test runs.
const QDateTime kStart(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// Keeps each hit in order instead of sending it, so tests can check both the number and the
// content.
class CountingClient : public OPXAnalyticsClient {
public:
    void send(const QVariantMap &hit) override { hits.append(hit); }
    QList<QVariantMap> hits;
};

class NotificationsTest : public tw::test::HelperTest {
protected:
    void SetUp() override
    {
        HelperTest::SetUp();
        tw::RunningApplications::setShared(m_running);
        tw::Workspace::setShared(m_workspace);
        OPXAnalyticsClient::setShared(m_client);
        auto transport = std::make_unique<OPXFakeNotificationTransport>();
        // The center owns the transport; tests use this pointer to read what was delivered and to
        // simulate clicks.
        m_transport = transport.get();
        m_center = std::make_unique<OPXUserNotificationCenter>(
            std::move(transport), std::make_unique<OPXNotificationScheduler>(schedulePath(), 60000));
        OPXUserNotificationCenter::setSharedCenter(m_center.get());
        // The main application, installed, so clicks can start it.
        tw::test::TreeBuilder tree(env().rootPath(QStringLiteral("Applications/Tidewell.app/Contents")));
        tree.file(QStringLiteral("Info.plist"),
                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                  "<string>com.zavrin.Tidewell</string><key>CFBundleExecutable</key><string>T</string></dict></plist>");
        tree.file(QStringLiteral("MacOS/T"), "#!/bin/sh\n");
    }
    void TearDown() override
    {
        // The center is destroyed while the shared fakes are still installed, so nothing it does
        // on the way out meets a missing one.
        m_center.reset();
        OPXAnalyticsClient::setShared(nullptr);
        tw::Workspace::setShared(nullptr);
        tw::RunningApplications::setShared(nullptr);
        HelperTest::TearDown();
    }
    QString schedulePath() { return env().base() + QStringLiteral("/ScheduledNotifications.plist"); }
    // Replaces the whole list of running applications. The main application is recognised by its
    // bundle identifier; the paths are only filler.
    void setMainRunning(bool running)
    {
        if (running)
            m_running->setApplications({{7, QStringLiteral("/T.app/Contents/MacOS/T"), QStringLiteral("/T.app"),
                                         kOPXMainApplicationBundleIdentifier}});
        else
            m_running->setApplications({});
    }
    // The category decides whether the notification is counted in analytics; without it userInfo
    // stays empty.
    OPXUserNotification monitorNotification(bool withCategory = true)
    {
        OPXUserNotification n;
        n.title = QStringLiteral("Running low on disk space");
        if (withCategory)
            n.userInfo = {{kOPXAnalyticsCategoryKey, kOPXNotificationsAnalyticsCategory},
                          {kOPXAnalyticsLabelKey, QStringLiteral("Low disk space warning")}};
        return n;
    }

    std::shared_ptr<tw::RunningApplicationsFake> m_running = std::make_shared<tw::RunningApplicationsFake>();
    std::shared_ptr<tw::WorkspaceFake> m_workspace = std::make_shared<tw::WorkspaceFake>();
    std::shared_ptr<CountingClient> m_client = std::make_shared<CountingClient>();
    OPXFakeNotificationTransport *m_transport = nullptr;
    std::unique_ptr<OPXUserNotificationCenter> m_center;
};

// Quitting with marked items plans eight reminders: seven single ones, a day apart from the first
// hour on, and a weekly one after them.
TEST_F(NotificationsTest, ReminderSeriesAfterTheMainApplicationQuits)
{
    tw::test::FakeClock clock(kStart);
    OPXQuickCleanupUserNotificationController controller(m_center.get());
    controller.setItemCount(5);
    controller.mainApplicationDidTerminate();
    // The count is used up by the quit, so a later quit without a new count plans no item
    // reminders.
    EXPECT_EQ(controller.itemCount(), 0u);

    const auto scheduled = m_center->scheduledNotifications();
    ASSERT_EQ(scheduled.size(), 8);
    // Hours after the quit: 1 + 24 * i, so the last single reminder (i = 6) comes at 145.
    const qint64 hours[] = {1, 25, 49, 73, 97, 121, 145};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kStart.secsTo(scheduled[i].deliveryDate), hours[i] * 3600);
        EXPECT_EQ(scheduled[i].repeatDays, 0);
        // The number of items is written into the title when the reminder is planned, so it stays
        // 5 although the controller's count is already 0.
        EXPECT_TRUE(scheduled[i].title.contains(QLatin1String("5")));
        EXPECT_EQ(scheduled[i].userInfo.value(kOPXAnalyticsLabelKey).toString(),
                  i == 0 ? QStringLiteral("Quick cleanup 1h") : QStringLiteral("Quick cleanup 1d"));
        EXPECT_EQ(scheduled[i].userInfo.value(kOPXUserNotificationActionNameKey).toString(),
                  kOPXUserNotificationActionLaunchQV);
    }
    // 1126800 s are 313 hours: the last single reminder at 145 plus one week of 168. The weekly
    // one thus starts only when the daily ones are over.
    EXPECT_EQ(kStart.secsTo(scheduled[7].deliveryDate), 1126800);
    EXPECT_EQ(scheduled[7].repeatDays, 7);
    EXPECT_EQ(scheduled[7].userInfo.value(kOPXAnalyticsLabelKey).toString(), QStringLiteral("Quick cleanup 7d"));
    // Without an action name, a click starts the main application plainly instead of opening Quick
    // Cleanup.
    EXPECT_FALSE(scheduled[7].userInfo.contains(kOPXUserNotificationActionNameKey));

    // Without marked items (twice in a row): the maintenance reminder only.
    m_center->removeScheduledNotifications();
    // Each quit adds its own maintenance reminder and leaves the earlier one in place, hence two
    // entries below.
    controller.mainApplicationDidTerminate();
    controller.mainApplicationDidTerminate();
    const auto maintenance = m_center->scheduledNotifications();
    ASSERT_EQ(maintenance.size(), 2);
    // 604800 s are 7 days: with no daily series before it, the weekly reminder counts from the
    // quit itself.
    EXPECT_EQ(kStart.secsTo(maintenance[0].deliveryDate), 604800);
}

// Two conditions that stop planning: a main application still running, which passes, and an
// uninstall, which is final for this controller.
TEST_F(NotificationsTest, NothingIsScheduledWhileAnotherInstanceRunsOrAfterUninstall)
{
    tw::test::FakeClock clock(kStart);
    OPXQuickCleanupUserNotificationController controller(m_center.get());
    setMainRunning(true);
    controller.setItemCount(3);
    controller.mainApplicationDidTerminate();
    EXPECT_TRUE(m_center->scheduledNotifications().isEmpty());
    // The count is dropped even though nothing was planned. That is why the next quit, with the
    // application closed, gives one maintenance reminder and not eight.
    EXPECT_EQ(controller.itemCount(), 0u);

    setMainRunning(false);
    controller.mainApplicationDidTerminate();
    ASSERT_EQ(m_center->scheduledNotifications().size(), 1);
    // Called as its bus observer would: a notice posted on the shared test
    // bus would reach the other tests' controllers too.
    controller.willUninstall();
    // The controller lets go of its center, so the quit that follows has nowhere to put a
    // reminder.
    EXPECT_EQ(controller.userNotificationCenter(), nullptr);
    EXPECT_TRUE(m_center->scheduledNotifications().isEmpty());
    controller.mainApplicationDidTerminate();
    EXPECT_TRUE(m_center->scheduledNotifications().isEmpty());
}

TEST_F(NotificationsTest, TheMainApplicationsLaunchRemovesEveryScheduledOne)
{
    tw::test::FakeClock clock(kStart);
    OPXQuickCleanupUserNotificationController controller(m_center.get());
    controller.setItemCount(2);
    controller.mainApplicationDidTerminate();
    ASSERT_EQ(m_center->scheduledNotifications().size(), 8);
    // The launch of some other application must leave the schedule alone; only the main
    // application's bundle identifier clears it. The notice is handled during the call, so no
    // waiting is needed.
    tw::WorkspaceNotifications::shared().noteWillLaunch(QStringLiteral("org.example.Other"));
    EXPECT_EQ(m_center->scheduledNotifications().size(), 8);
    tw::WorkspaceNotifications::shared().noteWillLaunch(kOPXMainApplicationBundleIdentifier);
    EXPECT_TRUE(m_center->scheduledNotifications().isEmpty());
}

// Reads a count out of a notification's userInfo, whose values may be missing or of the wrong
// type.
TEST_F(NotificationsTest, CountFromQuickCleanup)
{
    struct Row {
        QVariant value;
        // A missing key, a negative number and a string all give 0, even "7", which QVariant could
        // convert. A negative value must not wrap round to a huge unsigned count. A double such as
        // 3.0 is accepted.
        quint64 count;
    } rows[] = {{QVariant(), 0}, {qint64(12), 12}, {-4, 0}, {QStringLiteral("7"), 0}, {3.0, 3}};
    for (const Row &row : rows) {
        QVariantMap info;
        // An invalid QVariant stands for a missing key, so nothing is inserted for it.
        if (row.value.isValid())
            info.insert(kOPXEnabledItemCountKey, row.value);
        EXPECT_EQ(OPXQuickCleanupUserNotificationController::itemCountFromUserInfo(info), row.count);
    }
    OPXQuickCleanupUserNotificationController controller(m_center.get());
    tw::DistributedNotificationCenter::defaultCenter().postNotification(kOPXQuickCleanupNotification,
                                                                        {{kOPXEnabledItemCountKey, 9}});
    // The distributed notification arrives through the event loop, not during the post, so the
    // count has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.itemCount() == 9; }, 5000));
}

// A notification is shown only while the status menu is closed and the main application is not
// running, and counted only if it is shown and has a category.
TEST_F(NotificationsTest, DeliveryGateAndCounting)
{
    m_center->deliverNotification(monitorNotification());
    ASSERT_EQ(m_transport->delivered.size(), 1);
    ASSERT_EQ(m_client->hits.size(), 1);
    EXPECT_EQ(m_client->hits[0].value(kOPXAnalyticsActionKey).toString(), QStringLiteral("displayed"));
    EXPECT_EQ(m_client->hits[0].value(kOPXAnalyticsLabelKey).toString(), QStringLiteral("Low disk space warning"));

    tw::NotificationCenter::defaultCenter().postNotification(kOPXStatusItemControllerWillOpenMenuNotification);
    EXPECT_TRUE(m_center->menuOpened());
    // Tried with the menu open; the next try has the menu closed but the main application running.
    // Each condition is thus tested on its own.
    m_center->deliverNotification(monitorNotification());
    tw::NotificationCenter::defaultCenter().postNotification(kOPXStatusItemControllerDidCloseMenuNotification);
    setMainRunning(true);
    m_center->deliverNotification(monitorNotification());
    EXPECT_EQ(m_transport->delivered.size(), 1) << "dropped, not postponed";
    setMainRunning(false);

    // Both conditions are clear again. The total rises from 1 to 2 by this one alone, so the two
    // dropped ones were not kept for later.
    m_center->deliverNotification(monitorNotification(false));
    EXPECT_EQ(m_transport->delivered.size(), 2);
    // Still the single hit from the first delivery: the dropped notifications had a category but
    // were not counted either.
    EXPECT_EQ(m_client->hits.size(), 1) << "no category, not counted";
}

// Clicks three kinds of notification: an item reminder, the weekly one, and one with neither
// action nor category.
TEST_F(NotificationsTest, ClicksOpenQuickCleanupOrTheMainApplication)
{
    OPXQuickCleanupUserNotificationController controller(m_center.get());
    tw::test::FakeClock clock(kStart);
    controller.setItemCount(1);
    controller.mainApplicationDidTerminate();
    const auto scheduled = m_center->scheduledNotifications();
    m_transport->click(scheduled[0]);
    m_transport->click(scheduled[7]);
    m_transport->click(monitorNotification(false));
    const auto launches = m_workspace->launches();
    ASSERT_EQ(launches.size(), 3);
    // The action name stored in the reminder becomes launch arguments that open Quick Cleanup. The
    // other two clicks launch with no arguments set at all, which differs from an empty list.
    EXPECT_EQ(launches[0].arguments, (QStringList{QStringLiteral("-plugin"), QStringLiteral("63re80xj53")}));
    EXPECT_FALSE(launches[1].arguments.has_value());
    EXPECT_FALSE(launches[2].arguments.has_value());
    ASSERT_EQ(m_client->hits.size(), 2) << "the clicks with a category are counted";
    EXPECT_EQ(m_client->hits[0].value(kOPXAnalyticsActionKey).toString(), QStringLiteral("actioned"));
}

// Opens the same file with a second scheduler, as after a restart, with both entries already
// overdue.
TEST_F(NotificationsTest, TheScheduleSurvivesARestartAndAClockJump)
{
    tw::test::FakeClock clock(kStart);
    {
        // The inner scope destroys this scheduler before the next one is made, so the second can
        // know the entries only from the file.
        OPXNotificationScheduler scheduler(schedulePath());
        OPXUserNotification once = monitorNotification();
        once.deliveryDate = kStart.addSecs(3600);
        scheduler.schedule(once);
        OPXUserNotification weekly = monitorNotification();
        weekly.title = QStringLiteral("weekly");
        weekly.deliveryDate = kStart.addSecs(7200);
        weekly.repeatDays = 7;
        scheduler.schedule(weekly);
    }
    // Three hours on, the single entry is two hours late and the weekly one is one hour late.
    clock.advance(3 * 3600);
    OPXNotificationScheduler scheduler(schedulePath(), 50);
    QList<OPXUserNotification> due;
    // The handler must be set before start(), which hands out overdue entries during the call.
    scheduler.setDueHandler([&](const OPXUserNotification &n) { due.append(n); });
    scheduler.start();
    ASSERT_EQ(due.size(), 2) << "each due one delivered once at start";
    ASSERT_EQ(scheduler.scheduledNotifications().size(), 1);
    // The next date is reckoned from the planned one, not from the late delivery: 2 hours plus 7
    // days after kStart, not 3 hours plus 7 days. A delay therefore does not shift the weekly
    // rhythm.
    EXPECT_EQ(scheduler.scheduledNotifications()[0].deliveryDate, kStart.addSecs(7200).addDays(7));
    // Real time passes here while the fake clock stands still, so further checks must find nothing
    // due.
    QTest::qWait(200);
    EXPECT_EQ(due.size(), 2);

    // The clock is now 7 days and 3 hours past kStart, one hour beyond the weekly entry's next
    // date.
    clock.advance(7 * 86400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return due.size() == 3; }, 2000)) << "the next check delivers it";
}

// Reminders that come due (also those due when the helper starts) are held
// to the rule of new ones: none is shown while the main application runs.
TEST_F(NotificationsTest, DueRemindersAreDroppedWhileTheMainApplicationRuns)
{
    tw::test::FakeClock clock(kStart);
    // Both cases share one center and one clock, so the transport's list is cleared and the date
    // is taken from clock.now() in each round.
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "main application runs" : "main application closed");
        m_transport->delivered.clear();
        OPXUserNotification once = monitorNotification();
        once.deliveryDate = clock.now().addSecs(60);
        m_center->scheduler().schedule(once);
        setMainRunning(running);
        // The entry was planned 60 s ahead; after 120 s it is overdue, and start() deals with it
        // at once.
        clock.advance(120);
        m_center->scheduler().start();
        EXPECT_EQ(m_transport->delivered.size(), running ? 0 : 1);
        EXPECT_TRUE(m_center->scheduledNotifications().isEmpty()) << "a due one-off leaves the schedule either way";
    }
}

// Damage to the whole file and damage to single entries are treated differently: the first sets
// the file aside and starts empty, the second costs only the bad entries.
TEST_F(NotificationsTest, AnUnreadableScheduleIsMovedAside)
{
    tw::test::TreeBuilder tree(env().base());
    tree.file(QStringLiteral("ScheduledNotifications.plist"), "not a property list");
    OPXNotificationScheduler scheduler(schedulePath());
    scheduler.start();
    EXPECT_TRUE(scheduler.scheduledNotifications().isEmpty());
    // The unreadable content is kept under a new name, so it can still be looked at and does not
    // block the next start.
    EXPECT_TRUE(QFile::exists(schedulePath() + QStringLiteral(".corrupt")));

    // Entries with a bad date or repeat interval are dropped, the rest kept.
    tree.file(QStringLiteral("ScheduledNotifications.plist"),
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>"
              "<dict><key>identifier</key><string>a</string><key>title</key><string>ok</string>"
              "<key>deliveryDate</key><date>2026-03-03T09:00:00Z</date></dict>"
              "<dict><key>identifier</key><string>b</string><key>deliveryDate</key><string>soon</string></dict>"
              "<dict><key>identifier</key><string>c</string><key>deliveryDate</key><date>2026-03-03T09:00:00Z</date>"
              "<key>repeatDays</key><integer>-3</integer></dict>"
              "</array></plist>");
    // The good entry is dated one day after kStart. Under this clock it is not yet due, so start()
    // leaves it in the schedule, where it can be checked.
    tw::test::FakeClock clock(kStart);
    OPXNotificationScheduler again(schedulePath());
    again.start();
    ASSERT_EQ(again.scheduledNotifications().size(), 1);
    EXPECT_EQ(again.scheduledNotifications()[0].title, QStringLiteral("ok"));
}

} // namespace

// Every count the helper puts into words, in the helper's English table.
TEST_F(NotificationsTest, CountsTakeTheirPluralForm)
{
    // `text` selects which function a row goes through. Zero and 21 take the plural, since the
    // English table has a singular for 1 alone.
    const struct {
        const char *text;
        quint64 count;
        const char *expected;
    } rows[] = {
        {"reminder", 0, "0 items can be cleaned up"},
        {"reminder", 1, "1 item can be cleaned up"},
        {"reminder", 2, "2 items can be cleaned up"},
        {"reminder", 21, "21 items can be cleaned up"},
        {"folder row", 1, "%lu item"},
        {"folder row", 7, "%lu items"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.text) + " " + std::to_string(row.count));
        // The reminder title has the number filled in, while the pluralizing function only picks
        // the form and leaves "%lu" for its caller to replace.
        const QString text = QLatin1String(row.text) == QLatin1String("reminder")
                                 ? OPXQuickCleanupReminders::issueReminderWithCount(row.count).title
                                 : OPXHelperPluralizedString(QStringLiteral("%lu items"), row.count);
        EXPECT_EQ(text, QString::fromUtf8(row.expected));
    }
    EXPECT_EQ(OPXHelperPluralizedString(QStringLiteral("issueReminder.informativeText"), 2),
              QStringLiteral("Open Quick Cleanup to review and remove them."))
        << "a key without plural forms reads as its own text";
}
