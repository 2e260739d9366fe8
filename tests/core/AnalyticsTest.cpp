// Analytics hits through a recording client, and the posting functions.

#include "core/Analytics/OPXAnalytics.h"
#include "core/Analytics/OPXAnalyticsClient.h"
#include "core/Analytics/OPXApplicationNotifications.h"
#include "Platform/Foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Keeps hits in the order they were sent. Its send is unconditional, so a hit that is missing here
// was dropped before send was called.
class RecordingClient : public OPXAnalyticsClient {
public:
    void send(const QVariantMap &hit) override { hits.append(hit); }
    QList<QVariantMap> hits;
};

// Installs a fresh recorder as the shared client for every test. The shared client and the current
// screen name are global state, so both are reset on the way in and out; an opt-out set on one
// recorder does not reach the next.
class AnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetCurrentScreenName();
        OPXAnalyticsClient::setShared(client);
    }
    void TearDown() override
    {
        OPXAnalyticsClient::setShared(nullptr);
        resetCurrentScreenName();
    }
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
};

TEST_F(AnalyticsTest, EventsCarryTheLastNamedScreen)
{
    // No screen has been named yet and no value is passed, so the hit leaves both keys out instead
    // of carrying empty ones.
    trackEvent(QStringLiteral("Application Activities"), QStringLiteral("started"), QStringLiteral("mainApplication"));
    ASSERT_EQ(client->hits.size(), 1);
    EXPECT_FALSE(client->hits[0].contains(kOPXAnalyticsScreenNameKey));
    EXPECT_FALSE(client->hits[0].contains(kOPXAnalyticsValueKey));
    EXPECT_EQ(client->hits[0].value(kOPXAnalyticsCategoryKey).toString(), QStringLiteral("Application Activities"));

    trackScreenView(QStringLiteral("QuickCleanupHome"));
    trackScreenView(QString()); // neither sends nor forgets
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"),
               QStringLiteral("quickCleanupRemoveButton"), qint64(3));
    // The first event, the screen view and the second event make three; the null screen name added
    // none.
    ASSERT_EQ(client->hits.size(), 3);
    EXPECT_EQ(client->hits[1].value(kOPXAnalyticsHitTypeKey).toString(), QStringLiteral("screenview"));
    EXPECT_EQ(client->hits[1].value(kOPXAnalyticsScreenNameKey).toString(), QStringLiteral("QuickCleanupHome"));
    EXPECT_EQ(client->hits[2].value(kOPXAnalyticsScreenNameKey).toString(), QStringLiteral("QuickCleanupHome"));
    EXPECT_EQ(client->hits[2].value(kOPXAnalyticsValueKey).toLongLong(), 3);
}

TEST_F(AnalyticsTest, TimingsInRoundedMilliseconds)
{
    trackScreenView(QStringLiteral("Status"));
    // The screen view is a hit too; clearing it keeps the hit numbers in step with the rows.
    client->hits.clear();
    // Seconds become whole milliseconds, rounded to the nearest with halves going up: 1.2344 s is
    // 1234.4 ms and gives 1234, 0.0025 s is 2.5 ms and gives 3.
    const std::pair<double, qint64> rows[] = {{1.2344, 1234}, {0.0025, 3}, {0.0, 0}, {2.5, 2500}};
    for (const auto &[seconds, ms] : rows)
        trackTiming(QStringLiteral("Scan"), QStringLiteral("duration"), QStringLiteral("quickCleanup"), seconds);
    trackTiming(QStringLiteral("Scan"), QStringLiteral("duration"), QStringLiteral("quickCleanup"), -0.5);
    // Five calls, four hits: the negative duration is dropped, whereas zero is a valid one and is
    // sent.
    ASSERT_EQ(client->hits.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(client->hits[i].value(kOPXAnalyticsIntervalKey).toLongLong(), rows[i].second);
        // Unlike events, timings leave the screen out even though Status is current.
        EXPECT_FALSE(client->hits[i].contains(kOPXAnalyticsScreenNameKey));
    }
}

TEST_F(AnalyticsTest, OptOutDropsEveryHit)
{
    client->setOptOut(true);
    trackScreenView(QStringLiteral("Status"));
    trackEvent(QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("l"));
    trackTiming(QStringLiteral("c"), QStringLiteral("n"), QStringLiteral("l"), 1);
    EXPECT_TRUE(client->hits.isEmpty());
    // The screen name is remembered even though its own hit was dropped.
    EXPECT_EQ(currentScreenName().value_or(QString()), QStringLiteral("Status"));
}

TEST(ApplicationNotificationsTest, EachPostsItsNameWithoutObjectOrUserInfo)
{
    // The strings are what observers register under, so their exact spelling counts: a letter
    // changed on one side alone cuts the link without a compile error.
    const std::pair<void (*)(), QString> rows[] = {
        {postLoadCurrentAccountProfile, QStringLiteral("loadCurrentAccountProfile")},
        {postUnloadCurrentAccountProfile, QStringLiteral("unloadCurrentAccountProfile")},
        {postReloadSelectedAccountProfileSettings, QStringLiteral("reloadSlectedAccountProfileSettings")},
        {postAntiTheftActiveStatusChanged, QStringLiteral("antiTheftIsActiveStatusWasChanged")},
        {postBatteryChargeValueChanged, QStringLiteral("batteryChargeValueWasChanged")},
        {postTimeToEmptyBatteryStringChanged, QStringLiteral("timeToEmptyBatteryStringWasChanged")},
        {postCurrentBatteryProfileNameChanged, QStringLiteral("currentBatteryProfileNameWasChanged")},
        {postStatusScreenApplicationsSummaryChanged,
         QStringLiteral("statusScreenApplicationsSummaryInfoNeedToChangeNotification")},
        {postStatusScreenServerReachable,
         QStringLiteral("sendToStatusScreenNetworkAndAntiTheftServerIsReachableNotification")},
        {postStatusScreenServerNotReachable,
         QStringLiteral("sendToStatusScreenNetworkOrAntiTheftServerIsNotReachableNotification")},
        {postShowSuccessfulBackupPanel,
         QStringLiteral("showSuccessfulBackupPanelIfNeedToShowSuccessfulBackupPanelIsChecked")},
        {postReloadNeedToCreateBackupsCheckBox,
         QStringLiteral("sendReloadStateOfNeedToCreateBackupsCheckBoxForPluginsRemoveOperation")},
    };
    for (const auto &[post, name] : rows) {
        SCOPED_TRACE(name.toStdString());
        // Two observers show that a post reaches everyone registered, not just the first.
        QObject first, second;
        int delivered = 0;
        // The name needs no check in here: the handler is registered for that name alone, so being
        // called proves it.
        const auto handler = [&delivered](const tw::Notification &n) {
            EXPECT_EQ(n.object, nullptr);
            EXPECT_TRUE(n.userInfo.isEmpty());
            ++delivered;
        };
        tw::NotificationCenter::defaultCenter().addObserver(&first, name, nullptr, handler);
        tw::NotificationCenter::defaultCenter().addObserver(&second, name, nullptr, handler);
        post();
        EXPECT_EQ(delivered, 2); // before the call returned
    }
}

} // namespace
