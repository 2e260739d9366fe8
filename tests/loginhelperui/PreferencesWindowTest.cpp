/*
 * Drives the login helper's preferences window through its real widgets and reads the results back
 * through new OPXPreferences objects, so a passing check means the choice was stored and not just
 * shown. It also covers the opposite direction, where a saved preference updates an open window,
 * then the layout of a single monitor pane and the check on partly typed thresholds. The fixture
 * gives the tests a bundle path, a defaults domain and cleared monitor keys.
 */
#include "TestPaths.h"
#include "LoginHelper/OPXHelperConstants.h"
#include "LoginHelper/OPXPreferences.h"
#include "LoginHelper/ui/OPXMonitorPreferencesView.h"
#include "LoginHelper/ui/OPXPreferencesWindowController.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/support/TempEnvironment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTest>

namespace {

class PreferencesWindowTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        tw::Bundle::setMainBundlePath(QStringLiteral(TIDEWELL_SOURCE_DIR "/Resources/LoginHelper"));
        tw::UserDefaults::setStandardDomain(QStringLiteral("com.zavrin.Tidewell.LoginHelper"));
        // The stored values go before OPXPreferences::setUp() runs, so that the 2 GB and 5 GB
        // expected below are defaults and not leftovers.
        for (const QString &key : {kOPXDiskMonitorKey, kOPXTrashMonitorKey, kOPXDownloadsMonitorKey,
                                   kOPXProcessorMonitorKey, kOPXMemoryMonitorKey})
            tw::UserDefaults::standard().removeObject(key);
        OPXPreferences::setUp();
    }
    void TearDown() override
    {
        tw::Bundle::setMainBundlePath(QString());
        TempEnvironmentTest::TearDown();
    }
};

TEST_F(PreferencesWindowTest, ChoicesAreSavedAtOnce)
{
    OPXPreferencesWindowController window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Preferences"));
    QComboBox *trash = window.trashMonitorView()->optionsButton();
    ASSERT_EQ(trash->count(), 11);
    EXPECT_EQ(trash->itemText(0), QStringLiteral("250 MB"));
    EXPECT_EQ(trash->currentText(), QStringLiteral("2 GB"));
    EXPECT_EQ(window.diskMonitorView()->optionsButton()->currentText(), QStringLiteral("5 GB"));
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex(), so the signal
    // is sent by hand. Units are decimal: entry 0, "250 MB", is stored as 250000000.
    emit trash->activated(0);
    EXPECT_EQ(OPXPreferences(kOPXTrashMonitorKey).threshold(), 250000000u);

    OPXMonitorPreferencesView *disk = window.diskMonitorView();
    disk->enableButton()->click();
    EXPECT_FALSE(OPXPreferences(kOPXDiskMonitorKey).enabled());
    EXPECT_FALSE(disk->notifyButton()->isEnabled());
    EXPECT_FALSE(disk->optionsButton()->isEnabled());
    EXPECT_FALSE(disk->infoLabel()->isEnabled());
    // The enable box must stay usable when it greys the rest of its pane, or the monitor could not
    // be turned on again.
    EXPECT_TRUE(disk->enableButton()->isEnabled());
    disk->enableButton()->click();
    EXPECT_TRUE(disk->notifyButton()->isEnabled());
    EXPECT_TRUE(disk->optionsButton()->isEnabled());

    // Changed elsewhere: the boxes follow.
    OPXPreferences memory(kOPXMemoryMonitorKey);
    // No event loop runs between save() and the check, so the open window has to follow within the
    // save() call itself.
    memory.setEnabled(false);
    memory.save();
    EXPECT_FALSE(window.memoryMonitorButton()->isChecked());
    OPXPreferences turnOn(kOPXMemoryMonitorKey);
    turnOn.setEnabled(true);
    turnOn.save();
    EXPECT_TRUE(window.memoryMonitorButton()->isChecked());
    window.processorMonitorButton()->click();
    EXPECT_FALSE(OPXPreferences(kOPXProcessorMonitorKey).enabled());
}

TEST_F(PreferencesWindowTest, AThresholdThatIsNoChoiceSelectsNothing)
{
    OPXPreferences disk(kOPXDiskMonitorKey);
    // 4 GB is not offered in the pop-up. Opening the window must leave the index at -1 and must
    // not write another threshold over the stored one.
    disk.setThreshold(4000000000ULL);
    disk.save();
    OPXPreferencesWindowController window;
    EXPECT_EQ(window.diskMonitorView()->optionsButton()->currentIndex(), -1);
    EXPECT_EQ(OPXPreferences(kOPXDiskMonitorKey).threshold(), 4000000000ULL);
}

TEST_F(PreferencesWindowTest, PopUpFollowsTheNotifyBox)
{
    OPXMonitorPreferencesView pane;
    pane.setKey(kOPXDownloadsMonitorKey);
    pane.setNotifyButtonTitle(QStringLiteral("Notify"));
    // Read while the short title is set, as the longer title below moves the pop-up to the right.
    const int shortEdge = pane.optionsButton()->x();
    pane.setNotifyButtonTitle(QStringLiteral("Notify when the size of the folder exceeds"));
    EXPECT_EQ(pane.optionsButton()->x(), pane.notifyButton()->x() + pane.notifyButton()->width() + 8);
    EXPECT_GT(pane.optionsButton()->x(), shortEdge);
    EXPECT_EQ(pane.notifyButton()->x(), 160);
}

TEST(ThresholdFormatterTest, PartialStrings)
{
    // Empty text is valid so that the field can be cleared while typing. "0" is refused but "05"
    // passes, so a leading zero alone is no reason to refuse.
    struct Row {
        const char *text;
        bool valid;
    } rows[] = {{"", true}, {"0", false}, {"05", true}, {"10", true}, {"1.5", false}, {"abc", false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(OPXThresholdFromatter::isPartialStringValid(QString::fromUtf8(row.text)), row.valid);
    }
}

} // namespace
