/*
 * Checks that the login helper's analytics follow the settings which the main application stores.
 * The tests write to the main application's defaults domain, build an OPXAnalytics object and look
 * at the hits that reach a recording client, or at the values the class reports. SetUp() installs
 * that client and a bundle whose Info.plist supplies the installer identifier. Both are
 * process-wide settings, so TearDown() clears them before the next test.
 */
#include "LoginHelper/OPXAnalytics.h"
#include "LoginHelper/OPXHelperConstants.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Analytics/OPXAnalyticsClient.h"
#include "core/OPXConstants.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/DistributedNotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/loginhelper/HelperTestSupport.h"
#include "tests/support/TreeBuilder.h"

#include <QTest>

namespace {

// Keeps hits in memory instead of sending them. The opt-out flag is left to the base class, so the
// tests can read it from there.
class RecordingClient : public OPXAnalyticsClient {
public:
    void send(const QVariantMap &hit) override { hits.append(hit); }
    void dispatch() override { ++dispatches; }
    QList<QVariantMap> hits;
    int dispatches = 0;
};

class HelperAnalyticsTest : public tw::test::HelperTest {
protected:
    void SetUp() override
    {
        HelperTest::SetUp();
        OPXAnalyticsClient::setShared(m_client);
        tw::test::TreeBuilder tree(env().homePath(QStringLiteral("Helper.app")));
        tree.file(QStringLiteral("Contents/Info.plist"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>CFBundleIdentifier</key><string>com.zavrin.Tidewell.LoginHelper</string>"
                  "<key>LUNBundleInstallerID</key><string>installer-7</string></dict></plist>\n");
        tw::Bundle::setMainBundlePath(tree.base());
    }
    void TearDown() override
    {
        OPXAnalyticsClient::setShared(nullptr);
        tw::Bundle::setMainBundlePath(QString());
        HelperTest::TearDown();
    }
    // Uses a defaults object of its own and synchronizes it, so the value is stored before the
    // code under test looks for it. A failed ASSERT here ends only this helper, not the calling
    // test.
    void storeInMainDomain(const QString &key, const QVariant &value)
    {
        tw::UserDefaults main(kOPXMainApplicationBundleIdentifier);
        main.setObject(key, value);
        ASSERT_TRUE(main.synchronize());
    }
    std::shared_ptr<RecordingClient> m_client = std::make_shared<RecordingClient>();
};

TEST_F(HelperAnalyticsTest, TheMainApplicationsOptOutIsFollowed)
{
    // Stored before the object is built, so the opt-out must already hold for the first event.
    storeInMainDomain(kOPXAllowTrackingKey, false);
    OPXAnalytics analytics;
    trackEvent(kOPXNotificationsAnalyticsCategory, QStringLiteral("displayed"), QStringLiteral("Low disk"));
    EXPECT_TRUE(m_client->hits.isEmpty());

    storeInMainDomain(kOPXAllowTrackingKey, true);
    tw::DistributedNotificationCenter::defaultCenter().postNotification(kOPXPreferencesNotification);
    // The notification may be delivered later, through the event loop, so the test waits until the
    // client's flag has changed before it tracks again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_client->optOut(); }, 5000));
    trackEvent(kOPXNotificationsAnalyticsCategory, QStringLiteral("displayed"), QStringLiteral("Low disk"));
    // One hit, not two: the event tracked during the opt-out was dropped, not kept for later.
    ASSERT_EQ(m_client->hits.size(), 1);
    EXPECT_EQ(m_client->hits[0].value(kOPXAnalyticsTrackingIdKey).toString(), QStringLiteral("TW-30128847-05"));
    EXPECT_EQ(m_client->hits[0].value(kOPXAnalyticsAppInstallerIdKey).toString(), QStringLiteral("installer-7"));
    EXPECT_GE(m_client->dispatches, 1);
}

TEST_F(HelperAnalyticsTest, MissingOrUnreadableSettingAllowsTracking)
{
    EXPECT_TRUE(OPXAnalytics::allowTracking());
    // Only a value that reads as "no" turns tracking off: "maybe" counts as allowed, the string
    // "NO" does not.
    storeInMainDomain(kOPXAllowTrackingKey, QStringLiteral("maybe"));
    EXPECT_TRUE(OPXAnalytics::allowTracking());
    storeInMainDomain(kOPXAllowTrackingKey, QStringLiteral("NO"));
    EXPECT_FALSE(OPXAnalytics::allowTracking());
    // An invalid value takes the place of "NO", and tracking is allowed again, as when nothing was
    // stored.
    storeInMainDomain(kOPXAllowTrackingKey, QVariant());
    OPXAnalytics analytics;
    trackEvent(kOPXNotificationsAnalyticsCategory, QStringLiteral("actioned"), QStringLiteral("Quick cleanup 1h"));
    EXPECT_EQ(m_client->hits.size(), 1);
}

TEST_F(HelperAnalyticsTest, TheClientIdentifierIsTheMainApplications)
{
    // With nothing stored there is no identifier; none is made up on reading.
    EXPECT_FALSE(OPXAnalytics::clientID().has_value());
    storeInMainDomain(kOPXAnalyticsClientIdentifierKey, QStringLiteral("3f1c-client"));
    OPXAnalytics analytics;
    // Read from the helper's own defaults, where building the object must have made the main
    // application's identifier available.
    EXPECT_EQ(tw::UserDefaults::standard().stringForKey(kOPXAnalyticsClientIdentifierKey), QStringLiteral("3f1c-client"));
    EXPECT_EQ(OPXAnalytics::bundleInstallerID().value_or(QString()), QStringLiteral("installer-7"));
}

} // namespace
