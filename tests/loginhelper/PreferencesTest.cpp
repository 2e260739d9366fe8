/*
 * Checks how the helper's monitor preferences are read from the user defaults, changed and saved,
 * and how a monitor follows them. The fixture registers the defaults before a test runs; a test
 * then stores a raw value or saves through OPXPreferences and compares what a newly made
 * OPXPreferences reads. StubMonitor is at the receiving end: a save under its key starts or stops
 * it, and its counters show how often that happened.
 */
#include "LoginHelper/OPXMonitor.h"
#include "LoginHelper/OPXPreferences.h"
#include "tests/loginhelper/HelperTestSupport.h"

#include <QDateTime>

namespace {

using tw::test::HelperTest;

class PreferencesTest : public HelperTest {
protected:
    void SetUp() override
    {
        HelperTest::SetUp();
        OPXPreferences::setUp();
    }
};

TEST_F(PreferencesTest, EmptyDefaultsGiveTheRegisteredValues)
{
    struct Row {
        QString key;
        bool notifies;
        quint64 threshold;
    } rows[] = {{kOPXDiskMonitorKey, true, 5000000000ULL},
                {kOPXTrashMonitorKey, true, 2000000000ULL},
                {kOPXDownloadsMonitorKey, true, 3000000000ULL},
                {kOPXProcessorMonitorKey, false, 0},
                {kOPXMemoryMonitorKey, false, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.key.toStdString());
        OPXPreferences prefs(row.key);
        EXPECT_TRUE(prefs.enabled());
        EXPECT_EQ(prefs.notifies(), row.notifies);
        EXPECT_EQ(prefs.threshold(), row.threshold);
        EXPECT_FALSE(prefs.lastNotificationDate().isValid());
    }
}

TEST_F(PreferencesTest, StoredValuesAreReadAsTheyStand)
{
    // A stored value replaces the registered one as a whole. The first row stores just the enabled
    // entry, so notifies reads false and the threshold 0, not the registered true and 5000000000.
    // The last threshold lies above the largest signed 64-bit number, 9223372036854775807, so it
    // survives only if it is read as unsigned.
    struct Row {
        const char *what;
        QVariant stored;
        bool enabled, notifies;
        quint64 threshold;
    } rows[] = {
        {"partial dictionary is not completed", QVariantMap{{kOPXMonitorEnabledKey, true}}, true, false, 0},
        {"not a dictionary reads as empty", QStringLiteral("DiskMonitor"), false, false, 0},
        {"wrongly typed entries read as missing",
         QVariantMap{{kOPXMonitorEnabledKey, QStringLiteral("YES")}, {kOPXMonitorThresholdKey, QStringLiteral("7")},
                     {kOPXMonitorNotifiesKey, true}},
         false, true, 0},
        {"unsigned threshold above the signed range",
         QVariantMap{{kOPXMonitorThresholdKey, quint64(18000000000000000000ULL)}}, false, false,
         18000000000000000000ULL},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        tw::UserDefaults::standard().setObject(kOPXDiskMonitorKey, row.stored);
        OPXPreferences prefs(kOPXDiskMonitorKey);
        EXPECT_EQ(prefs.enabled(), row.enabled);
        EXPECT_EQ(prefs.notifies(), row.notifies);
        EXPECT_EQ(prefs.threshold(), row.threshold);
    }
}

TEST_F(PreferencesTest, EveryReadIsAFreshCopyAndOnlySaveWrites)
{
    // The setters change just this object: until save(), another object for the same key still
    // reads the registered 2000000000. save() writes the untouched entries too, which is why
    // notifies is still true afterwards although a stored dictionary is not completed from the
    // defaults.
    OPXPreferences first(kOPXTrashMonitorKey);
    first.setThreshold(250000000);
    first.setLastNotificationDate(QDateTime::fromSecsSinceEpoch(1700000000));
    EXPECT_EQ(OPXPreferences(kOPXTrashMonitorKey).threshold(), 2000000000ULL);
    first.save();
    OPXPreferences second(kOPXTrashMonitorKey);
    EXPECT_EQ(second.threshold(), 250000000ULL);
    EXPECT_EQ(second.lastNotificationDate(), QDateTime::fromSecsSinceEpoch(1700000000));
    EXPECT_TRUE(second.notifies());
}

// A monitor that counts its starts and stops.
class StubMonitor : public OPXMonitor {
public:
    // Observing begins in the constructor's body, when m_key is set and virtual calls reach the
    // overrides below. The current preferences are applied at once, so an enabled monitor is
    // already started when the constructor returns.
    explicit StubMonitor(QString key) : m_key(std::move(key)) { observePreferences(); }
    bool start() override
    {
        // Counts changes of state, not calls, so a repeated start() adds nothing.
        if (!m_started)
            ++starts;
        m_started = true;
        return true;
    }
    bool stop() override
    {
        if (m_started)
            ++stops;
        m_started = false;
        return true;
    }
    bool isStarted() const override { return m_started; }
    QString preferencesKey() const override { return m_key; }
    void preferencesDidApply() override { ++applications; }

    int starts = 0, stops = 0, applications = 0;

private:
    QString m_key;
    bool m_started = false;
};

TEST_F(PreferencesTest, ASaveStartsOrStopsTheObservingMonitorAtOnce)
{
    StubMonitor monitor(kOPXMemoryMonitorKey);
    StubMonitor other(kOPXProcessorMonitorKey);
    EXPECT_TRUE(monitor.isStarted());
    EXPECT_EQ(monitor.starts, 1);

    // Changing this object does nothing to the monitor until save(), which has stopped it by the
    // time it returns, with no event loop run in between.
    OPXPreferences prefs = monitor.preferences();
    prefs.setEnabled(false);
    prefs.save();
    EXPECT_FALSE(monitor.isStarted());
    EXPECT_EQ(monitor.stops, 1);

    monitor.turnOn();
    EXPECT_TRUE(monitor.isStarted());
    EXPECT_EQ(monitor.starts, 2);
    EXPECT_EQ(monitor.stops, 1);
    // The one application came when other was constructed; the save and the turnOn() for the
    // memory key add none.
    EXPECT_EQ(other.applications, 1) << "another key's saves leave the monitor alone";
    EXPECT_FALSE(monitor.isActive());
    monitor.setActive(true);
    EXPECT_FALSE(monitor.isActive());
}

TEST_F(PreferencesTest, TurnOnKeepsTheOtherEntries)
{
    // Both other entries differ from the registered ones, so a turnOn() that brought the defaults
    // back would show in notifies and in the threshold.
    tw::UserDefaults::standard().setObject(
        kOPXDiskMonitorKey, QVariantMap{{kOPXMonitorEnabledKey, false}, {kOPXMonitorThresholdKey, 1000000000LL},
                                        {kOPXMonitorNotifiesKey, false}});
    StubMonitor monitor(kOPXDiskMonitorKey);
    EXPECT_FALSE(monitor.isStarted());
    monitor.turnOn();
    OPXPreferences prefs(kOPXDiskMonitorKey);
    EXPECT_TRUE(prefs.enabled());
    EXPECT_FALSE(prefs.notifies());
    EXPECT_EQ(prefs.threshold(), 1000000000ULL);
    EXPECT_TRUE(monitor.isStarted());
}

} // namespace
