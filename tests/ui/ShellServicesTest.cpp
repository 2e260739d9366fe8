// The running application's answers to the delegate: the modal welcome and
// reminder windows hand their codes back, the general preferences file takes
// the launch and quit dates, and start-up puts the real panes into the
// preferences window.
#include "Classes/AppDelegate/ui/OPXDefaultAppServices.h"
#include "Classes/AppDelegate/ui/OPXPreferencePanes.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/ui/QVBinariesCutterPreferencesPane.h"
#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/ui/QVLanguagesCutterPreferencesPane.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Preferences/OPXGeneralPreferences.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/ui/Preferences/General/QVGeneralPreferencesController.h"
#include "core/ui/Preferences/QVPellamyPreferencesWindow.h"
#include "core/ui/Welcome/OPXReminderWindowController.h"
#include "core/ui/Welcome/OPXWelcomeWindowController.h"
#include "tests/support/TempEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>

namespace {

class ShellServices : public tw::test::TempEnvironmentTest {};

template <typename Window>
Window *shownWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<Window *>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace

TEST_F(ShellServices, ModalWindowsHandTheirCodeBackAndGoAway)
{
    struct Case {
        const char *label;
        bool reminder;
        std::function<void(QWidget *)> answer;
        int code;
    };
    const Case cases[] = {
        {"reminder: Start Scan", true, [](QWidget *w) { static_cast<OPXReminderWindowController *>(w)->scan(); }, 0},
        {"reminder: Continue", true, [](QWidget *w) { static_cast<OPXReminderWindowController *>(w)->closeWindow(); }, 1},
        {"reminder: close button", true, [](QWidget *w) { w->close(); }, 1},
        {"welcome: Run a scan", false, [](QWidget *w) { static_cast<OPXWelcomeWindowController *>(w)->scanAction(); }, 0},
        {"welcome: Explore", false, [](QWidget *w) { static_cast<OPXWelcomeWindowController *>(w)->skipAction(); }, 1},
        {"welcome: close button", false, [](QWidget *w) { w->close(); }, 1},
    };
    OPXDefaultAppServices services({QStringLiteral("Tidewell")});
    for (const Case &row : cases) {
        SCOPED_TRACE(row.label);
        QList<int> codes;
        const auto done = [&codes](int code) { codes << code; };
        QPointer<QWidget> window;
        if (row.reminder) {
            services.runReminderWindow(done);
            window = shownWindow<OPXReminderWindowController>();
        } else {
            services.runWelcomeWindow(done);
            window = shownWindow<OPXWelcomeWindowController>();
        }
        ASSERT_TRUE(window);
        EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(codes.isEmpty()); // shown, not run to its end inside the call

        row.answer(window);
        EXPECT_EQ(codes, QList<int>{row.code});
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
    }
}

TEST_F(ShellServices, LaunchAndQuitDatesGoToTheGeneralPreferencesFile)
{
    OPXDefaultAppServices services({QStringLiteral("Tidewell")});
    const QDateTime opened(QDate(2026, 3, 2), QTime(9, 15, 0), Qt::UTC);
    const QDateTime quit = opened.addSecs(3600);
    services.setLastOpenedDate(opened);
    services.setLastQuitDate(quit);

    OPXGeneralPreferences file; // read back from the file itself
    EXPECT_EQ(file.lastOpenedDate(), opened);
    EXPECT_EQ(file.lastQuitDate(), quit);
    EXPECT_EQ(file.version(), QVariant(OPXGeneralPreferences::kLatestVersion));
}

TEST_F(ShellServices, StartUpPanesAreShownByTheToolbarAndRegisteredWithTheFacade)
{
    // The status-menu helper's registration at start belongs to the General
    // pane's own tests; here it stays off.
    tw::UserDefaults::standard().setObject(QStringLiteral("MenuApplicationEnabled"), false);
    QVPellamyPreferencesController *facade = QVPellamyPreferencesController::sharedInstance();
    QVPellamyPreferencesWindow window;
    OPXInstallPreferencePanes(&window, facade);
    EXPECT_NE(facade->pane(QVPellamyPreferencesController::Pane::BinariesCutter), nullptr);
    EXPECT_NE(facade->pane(QVPellamyPreferencesController::Pane::LanguagesCutter), nullptr);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct Case {
        QString identifier;
        std::function<bool(QWidget *)> isPane;
    };
    const Case cases[] = {
        {QStringLiteral("PreferencesBinaryCleanup"),
         [](QWidget *w) { return qobject_cast<QVBinariesCutterPreferencesPane *>(w) != nullptr; }},
        {QStringLiteral("PreferencesLanguageCleaner"),
         [](QWidget *w) { return qobject_cast<QVLanguagesCutterPreferencesPane *>(w) != nullptr; }},
        {QStringLiteral("PreferencesGeneral"),
         [](QWidget *w) { return qobject_cast<QVGeneralPreferencesController *>(w) != nullptr; }},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.identifier.toStdString());
        window.toolbarItem(row.identifier)->trigger();
        QWidget *pane = window.currentPaneView();
        ASSERT_NE(pane, nullptr);
        EXPECT_TRUE(row.isPane(pane));
        EXPECT_TRUE(pane->isVisible());
        // The window gives the pane at least the room it needs.
        EXPECT_GE(pane->height(), pane->minimumSizeHint().height());
        EXPECT_GE(window.centralWidget()->height(), pane->minimumSizeHint().height());
        EXPECT_FALSE(window.grab().isNull());
    }
    EXPECT_EQ(window.currentPaneView()->height(), QVGeneralPreferencesController::kPaneHeight);

    // The facade forgets the list panes when they go.
    window.setPaneView(QStringLiteral("PreferencesBinaryCleanup"), new QWidget);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return facade->pane(QVPellamyPreferencesController::Pane::BinariesCutter) == nullptr; }, 5000));
}
