// The preferences facade (attention requests, saving order, list defaults)
// and the preferences window's pane switching.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Preferences/OPXPreferencesPane.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/Settings/OPXGeneralPreferencesStorage.h"
#include "core/ui/Preferences/QVPellamyPreferencesWindow.h"
#include "tests/support/TempEnvironment.h"

namespace {

// A facade over fresh defaults. The attention requester is replaced by one that appends the asked
// type to requests, so a test can count requests and see when each one came.
class PreferencesFacade : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        defaults = std::make_unique<tw::UserDefaults>(QStringLiteral("com.zavrin.Tidewell.tests"));
        facade = std::make_unique<QVPellamyPreferencesController>(*defaults);
        facade->setUserAttentionRequester([this](quint64 type) { requests.append(type); });
    }
    void TearDown() override
    {
        // The facade was built on *defaults, so it is destroyed while they still exist.
        facade.reset();
        defaults.reset();
        TempEnvironmentTest::TearDown();
    }

    std::unique_ptr<tw::UserDefaults> defaults;
    std::unique_ptr<QVPellamyPreferencesController> facade;
    QList<quint64> requests;
};

TEST_F(PreferencesFacade, AttentionRequestsFollowFrequencyOverTwoOverlappingScans)
{
    // requestAfterStop names the stops that bring a request: 1 is the first of the two scans to
    // end, 2 the last.
    struct Row { bool requests; qint64 frequency; quint64 type; QList<int> requestAfterStop; };
    const Row rows[] = {
        {true, 0, 10, {1, 2}},  // after each scan
        {true, 1, 0, {2}},      // only when the last running scan ends
        {false, 0, 10, {}},     // switched off
        {true, 2, 10, {}},      // an unknown frequency never asks
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.frequency);
        // One facade serves all the rows, so the list is emptied and all three settings are
        // written again; otherwise a row would start from those of the row before.
        requests.clear();
        facade->generalPreferencesController()->setRequestsUserAttention(row.requests);
        facade->generalPreferencesController()->setRequestUserAttentionFrequency(row.frequency);
        facade->generalPreferencesController()->setRequestUserAttentionType(row.type);

        // One scan reported by a tool, one announced by a cleaner's notification.
        facade->informGeneralSettingsControllerScanDidStart();
        // Both ways of reporting a start feed one counter, which is why the count is 2 and the
        // stops below may also come by different ways.
        tw::NotificationCenter::defaultCenter().postNotification(QStringLiteral("PluginDidStart"), nullptr);
        ASSERT_EQ(facade->scanCount(), 2u);

        QList<int> askedAfter;
        facade->informGeneralSettingsControllerScanDidFinish();
        if (!requests.isEmpty())
            askedAfter.append(1);
        // Taken before the second stop so that a request from the first is not counted twice. With
        // frequency 1 the list is still empty here, before is 0, the second stop adds one request
        // and askedAfter becomes {2}.
        const qsizetype before = requests.size();
        tw::NotificationCenter::defaultCenter().postNotification(QStringLiteral("PluginDidStop"), nullptr);
        if (requests.size() > before)
            askedAfter.append(2);
        EXPECT_EQ(askedAfter, row.requestAfterStop);
        for (quint64 type : requests)
            EXPECT_EQ(type, row.type);
        EXPECT_EQ(facade->scanCount(), 0u);
    }
}

TEST_F(PreferencesFacade, UnmatchedStopNeitherWrapsNorAsks)
{
    facade->generalPreferencesController()->setRequestsUserAttention(true);
    // Frequency 1 asks when the last running scan ends, but here none was running. The stop must
    // bring no request and must not step below zero, which an unsigned count would turn into a
    // huge number.
    facade->generalPreferencesController()->setRequestUserAttentionFrequency(1);
    facade->informGeneralSettingsControllerScanDidFinish();
    EXPECT_EQ(facade->scanCount(), 0u);
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(PreferencesFacade, SaveSettingsSavesListPanesBeforeTheBackupSwitches)
{
    // Logs the pane's name with the backup switch as it stands in the defaults at that moment,
    // which tells whether the switch was written before or after the pane was saved.
    struct Pane : OPXPreferencesPane {
        QString name;
        QStringList *log;
        tw::UserDefaults *defaults;
        void saveSettings() override
        {
            log->append(name + (defaults->objectForKey(QStringLiteral("needToCreateBackupsForDiskUsagePluginData")).toBool()
                                    ? QStringLiteral(":switch-stored-yes")
                                    : QStringLiteral(":switch-stored-no")));
        }
    };
    QStringList log;
    Pane binaries, languages, duplicates;
    binaries.name = QStringLiteral("binaries");
    languages.name = QStringLiteral("languages");
    duplicates.name = QStringLiteral("duplicates");
    for (Pane *p : {&binaries, &languages, &duplicates}) {
        p->log = &log;
        p->defaults = defaults.get();
    }
    // Registered in the reverse of the expected order, so the log matches only if the facade's own
    // order decides.
    facade->setPane(QVPellamyPreferencesController::Pane::Duplicates, &duplicates);
    facade->setPane(QVPellamyPreferencesController::Pane::LanguagesCutter, &languages);
    facade->setPane(QVPellamyPreferencesController::Pane::BinariesCutter, &binaries);

    facade->setNeedToCreateBackupsForDiskUsagePlugin(false);
    EXPECT_FALSE(facade->needToCreateBackupsForDiskUsagePlugin());
    // The facade was given false; the store is now set to true directly. Each pane therefore logs
    // yes, and the false read at the end can come only from saveSettings writing the facade's
    // value after them.
    defaults->setBool(QStringLiteral("needToCreateBackupsForDiskUsagePluginData"), true);
    facade->saveSettings();
    EXPECT_EQ(log, (QStringList{QStringLiteral("binaries:switch-stored-yes"), QStringLiteral("languages:switch-stored-yes"),
                                QStringLiteral("duplicates:switch-stored-yes")}));
    EXPECT_FALSE(defaults->boolForKey(QStringLiteral("needToCreateBackupsForDiskUsagePluginData")))
        << "the General pane's switches are written last";
}

TEST_F(PreferencesFacade, ListsHaveDefaultsAndReadStoredArchives)
{
    // With nothing stored, each folder list falls back to the single folder /Applications, placed
    // under the test's root by rootPath.
    EXPECT_EQ(facade->listOfFoldersForSearchBinaries(), QStringList{tw::rootPath(QStringLiteral("/Applications"))});
    EXPECT_EQ(facade->listOfFoldersForSearchLocalizableStrings(),
              QStringList{tw::rootPath(QStringLiteral("/Applications"))});
    EXPECT_TRUE(facade->listOfLocaleIdentifiersForRetain().contains(QStringLiteral("en")));

    // An archived empty list is a stored value, unlike a missing key, so the fallback to
    // /Applications must not return.
    defaults->setObject(QStringLiteral("ListOfFoldersForSearchBinaries"), tw::KeyedArchiver::archivedData(QVariantList()));
    defaults->setObject(QStringLiteral("ListOfLanguagesForRetainData"),
                        tw::KeyedArchiver::archivedData(QVariantList{QStringLiteral("de"), QStringLiteral("fr")}));
    EXPECT_TRUE(facade->listOfFoldersForSearchBinaries().isEmpty()) << "an emptied list stays empty";
    // "en" is not in the stored list but is put in front of it: de, fr is read as en, de, fr.
    EXPECT_EQ(facade->listOfLocaleIdentifiersForRetain(),
              (QStringList{QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr")}));
    EXPECT_EQ(facade->numberOfDaysToKeepBackups(), 10u);
}

class PreferencesWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QVPellamyPreferencesWindow>();
        // Set before the first show, so that the General pane is the first name in screens.
        window->setScreenTracker([this](const QString &name) { screens.append(name); });
        auto *shorter = new QWidget;
        // Two panes of 104 and 252 points, one below and one above the General pane's 202, so that
        // the window has to shrink once and grow once.
        shorter->resize(480, 202 - 98);
        window->setPaneView(QStringLiteral("PreferencesBinaryCleanup"), shorter);
        auto *taller = new QWidget;
        taller->resize(480, 202 + 50);
        window->setPaneView(QStringLiteral("PreferencesLanguageCleaner"), taller);
        window->move(100, 100);
        window->showWithItem(QStringLiteral("PreferencesGeneral"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    std::unique_ptr<QVPellamyPreferencesWindow> window;
    QStringList screens;
};

TEST_F(PreferencesWindowFixture, SwitchingPanesResizesAndKeepsTheTopEdge)
{
    EXPECT_EQ(window->paneView(QStringLiteral("PreferencesGeneral"))->height(), 202);
    EXPECT_EQ(window->screenName(), QStringLiteral("PreferencesGeneral"));
    EXPECT_EQ(screens, QStringList{QStringLiteral("PreferencesGeneral")});
    // The base of both comparisons. The second switch starts from the 104-point pane and grows by
    // 148, which must still end 50 above the General height with the top edge unmoved.
    const QRect general = window->geometry();

    window->selectItem(QStringLiteral("PreferencesBinaryCleanup"));
    EXPECT_EQ(window->geometry().height(), general.height() - 98);
    EXPECT_EQ(window->geometry().top(), general.top());
    EXPECT_EQ(window->currentPaneView(), window->paneView(QStringLiteral("PreferencesBinaryCleanup")));

    window->selectItem(QStringLiteral("PreferencesLanguageCleaner"));
    EXPECT_EQ(window->geometry().height(), general.height() + 50);
    EXPECT_EQ(window->geometry().top(), general.top());
    EXPECT_EQ(screens, (QStringList{QStringLiteral("PreferencesGeneral"), QStringLiteral("PreferencesBinaryCleanup"),
                                    QStringLiteral("PreferencesLanguageCleaner")}));
}

TEST_F(PreferencesWindowFixture, SelectingTheShownPaneChangesNothing)
{
    // Three requests must have no effect: the shown pane by name, the same pane through its
    // toolbar item, and a name no pane has. The screen list keeps its one entry from SetUp.
    const QRect before = window->geometry();
    window->selectItem(QStringLiteral("PreferencesGeneral"));
    window->toolbarItem(QStringLiteral("PreferencesGeneral"))->trigger();
    window->selectItem(QStringLiteral("NoSuchPane"));
    EXPECT_EQ(window->geometry(), before);
    EXPECT_EQ(screens, QStringList{QStringLiteral("PreferencesGeneral")});
}

TEST_F(PreferencesWindowFixture, ToolbarListsTheFourPanesInOrder)
{
    EXPECT_EQ(QVPellamyPreferencesWindow::toolbarItemIdentifiers(),
              (QStringList{QStringLiteral("PreferencesGeneral"), QStringLiteral("PreferencesBinaryCleanup"),
                           QStringLiteral("PreferencesDuplicatesFinder"), QStringLiteral("PreferencesLanguageCleaner")}));
    window->toolbarItem(QStringLiteral("PreferencesDuplicatesFinder"))->trigger();
    EXPECT_EQ(window->screenName(), QStringLiteral("PreferencesDuplicatesFinder"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("QVPellamyPreferencesController.window.toolbarDuplicatesButton"));
}

} // namespace
