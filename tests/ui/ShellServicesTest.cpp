// The running application's answers to the delegate: the modal welcome and
// reminder windows hand their codes back, the general preferences file takes
// the launch and quit dates, and start-up installs the real panes' settings,
// whose views the preferences window gets when it is first asked for.
#include "Classes/AppDelegate/ui/OPXDefaultAppServices.h"
#include "Classes/AppDelegate/ui/OPXPreferencePanes.h"
#include "Classes/Plugins/Duplicates/QVDuplicatesPreferencesController.h"
#include "Classes/Plugins/Duplicates/ui/QVDuplicatesPreferencesPane.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/QVBinariesCutterPreferencesController.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/ui/OPXSearchFoldersView.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/ui/QVBinariesCutterPreferencesPane.h"
#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/ui/QVLanguagesCutterPreferencesPane.h"
#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/QVLanguagesCutterPreferencesController.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/LaunchServices/LoginItems.h"
#include "core/Preferences/OPXGeneralPreferencesPaneModel.h"
#include "core/Settings/OPXGeneralPreferencesStorage.h"
#include "core/ui/MainWindow/OPXMainWindowServices.h"
#include "core/Preferences/OPXGeneralPreferences.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/ui/Preferences/General/QVGeneralPreferencesController.h"
#include "core/ui/Preferences/QVPellamyPreferencesWindow.h"
#include "core/ui/Welcome/OPXReminderWindowController.h"
#include "core/ui/Welcome/OPXWelcomeWindowController.h"
#include "tests/support/CountingLoginItems.h"
#include "tests/support/TempEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

namespace {

// Drives the default services object, the preferences facade and real widgets within one process.
// The window test runs one table row at a time: open, answer, compare the code, wait for
// destruction. The dates are written through the services and read through a separate preferences
// object. The two pane tests follow one order: settings controllers are installed first and views
// are put over them later, so the checks compare the same controller as seen from the facade and
// from the view. The facade, user defaults, login item service and shared window are reached
// through global accessors, which is why the last test clears the old window and resets the login
// item service.
class ShellServices : public tw::test::TempEnvironmentTest {};

// Finds a window by its type, because the test gets no pointer from the call that opens it. Hidden
// windows are skipped, and null comes back when none is visible, which the caller asserts on.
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
        // Takes a plain QWidget so that both window types fit one table. The static_casts in the
        // rows hold only while the reminder flag matches the type named in the cast.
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
        // A list rather than a single int, so that a callback fired twice shows up: {1, 1} does
        // not equal {1}.
        QList<int> codes;
        const auto done = [&codes](int code) { codes << code; };
        // A QPointer becomes null when its widget is destroyed, which is what the wait at the end
        // of the row watches for.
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
        // No event loop runs between the answer and this check, so the code must arrive before the
        // answering call returns.
        EXPECT_EQ(codes, QList<int>{row.code});
        // Destruction may be deferred to the event loop, so the loop is run for up to five
        // seconds. The callback refers to this row's list, so the window should be gone before the
        // list leaves scope.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
    }
}

TEST_F(ShellServices, LaunchAndQuitDatesGoToTheGeneralPreferencesFile)
{
    OPXDefaultAppServices services({QStringLiteral("Tidewell")});
    const QDateTime opened(QDate(2026, 3, 2), QTime(9, 15, 0), Qt::UTC);
    // One hour later, 10:15 UTC, so the two dates differ and a mix-up between the setters would be
    // noticed.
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
    OPXPreferencePanes *panes = OPXInstallPreferencePanes(facade);
    ASSERT_NE(panes, nullptr);
    // A window of this test's own instead of the shared instance; it is destroyed when the test
    // ends.
    QVPellamyPreferencesWindow window;
    panes->installViews(&window);
    EXPECT_NE(facade->pane(QVPellamyPreferencesController::Pane::BinariesCutter), nullptr);
    EXPECT_NE(facade->pane(QVPellamyPreferencesController::Pane::LanguagesCutter), nullptr);

    window.show();
    // The visibility and height checks below need a window that is really on screen: a child
    // widget counts as visible only when its ancestors are shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct Case {
        QString identifier;
        // A predicate for each row, because qobject_cast needs the pane's type at compile time and
        // a table cannot hold a type.
        std::function<bool(QWidget *)> isPane;
    };
    // General stays last: the fixed-height check after the loop reads whichever pane is current by
    // then.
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
        // The pane's own height is not enough: a pane 400 high inside a central widget of 300
        // would pass the check above and still be cut off.
        EXPECT_GE(window.centralWidget()->height(), pane->minimumSizeHint().height());
        // Grabbing renders the window into a pixmap, so the painting of each pane is exercised
        // too.
        EXPECT_FALSE(window.grab().isNull());
    }
    EXPECT_EQ(window.currentPaneView()->height(), QVGeneralPreferencesController::kPaneHeight);

    // The settings installed at start-up outlive the views shown over them.
    window.setPaneView(QStringLiteral("PreferencesBinaryCleanup"), new QWidget);
    // Gives the event loop 50 ms, so that any deferred deletion of the replaced view has happened
    // before the controller is looked up again.
    QTest::qWait(50);
    EXPECT_EQ(facade->pane(QVPellamyPreferencesController::Pane::BinariesCutter), panes->binariesController());
}

TEST_F(ShellServices, StartUpInstallsThePanesSettingsAndLeavesTheWindowUntilItIsAskedFor)
{
    // Put in place before the services exist, so that whichever step below registers the helper is
    // recorded here.
    auto loginItems = std::make_shared<tw::test::CountingLoginItems>();
    tw::LoginItemService::setShared(loginItems);
    // Resets the shared service from a destructor, because a failing ASSERT returns from the test
    // early and would skip a plain call at the end.
    struct Restore {
        ~Restore() { tw::LoginItemService::setShared(nullptr); }
    } restore;
    tw::UserDefaults::standard().setObject(QStringLiteral("MenuApplicationEnabled"), true);
    // The shared window of an earlier test goes: start-up starts without one.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QVPellamyPreferencesWindow *>(widget))
            delete widget;
    }
    // Carries out pending deleteLater() calls now; otherwise views left from earlier tests could
    // still be counted below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Counts preferences windows and the four kinds of pane view among all widgets, hidden or
    // without a parent included. Zero means that no preferences interface has been built yet.
    const auto windowsAndViews = [] {
        int count = 0;
        for (QWidget *widget : QApplication::allWidgets()) {
            if (qobject_cast<QVPellamyPreferencesWindow *>(widget) || qobject_cast<QVGeneralPreferencesController *>(widget)
                || qobject_cast<QVBinariesCutterPreferencesPane *>(widget)
                || qobject_cast<QVLanguagesCutterPreferencesPane *>(widget)
                || qobject_cast<QVDuplicatesPreferencesPane *>(widget))
                ++count;
        }
        return count;
    };

    OPXDefaultAppServices services({QStringLiteral("Tidewell")});
    QVPellamyPreferencesController *facade = services.preferencesController();
    EXPECT_EQ(windowsAndViews(), 0);

    // Every pane's settings are there for the tools and the facade.
    using Pane = QVPellamyPreferencesController::Pane;
    // The concrete type is needed for the calls and comparisons below. A missing or different
    // controller gives null, which the assertion after these lines catches.
    auto *binaries = dynamic_cast<QVBinariesCutterPreferencesController *>(facade->pane(Pane::BinariesCutter));
    auto *languages = dynamic_cast<QVLanguagesCutterPreferencesController *>(facade->pane(Pane::LanguagesCutter));
    QVDuplicatesPreferencesController *duplicates = facade->duplicatesPreferencesController();
    ASSERT_TRUE(binaries && languages && duplicates);
    const QStringList applications{tw::rootPath(QStringLiteral("/Applications"))};
    EXPECT_EQ(facade->listOfFoldersForSearchBinaries(), applications);
    EXPECT_EQ(facade->listOfFoldersForSearchLocalizableStrings(), applications);
    // The settings are changed while no view exists. The views made later must show these values,
    // not the defaults: the home folder as second entry, "5" with unit index 2, and 12 days.
    binaries->addFolderForSearchBinaries(env().home());
    duplicates->calculateMinFileSizeInfo(QStringLiteral("5"), 2);
    EXPECT_EQ(facade->duplicatesPreferencesData(), duplicates->duplicatesPreferencesData());
    facade->generalPreferencesController()->setNumberOfDaysToKeepBackups(12);
    EXPECT_EQ(windowsAndViews(), 0);

    // Opening the window makes it, with each pane showing the values of the
    // settings installed at start-up.
    OPXMainWindowServices::defaults().showPreferences(QStringLiteral("PreferencesDuplicatesFinder"));
    // Fetched only after the preferences were opened, since the zero counts above depend on no
    // window existing.
    QVPellamyPreferencesWindow *window = QVPellamyPreferencesWindow::sharedInstance();
    EXPECT_TRUE(window->isVisible());
    // One window plus the General, binaries, languages and duplicates views; a pane built twice
    // would make it six.
    EXPECT_EQ(windowsAndViews(), 5);
    auto *duplicatesPane = qobject_cast<QVDuplicatesPreferencesPane *>(window->currentPaneView());
    ASSERT_NE(duplicatesPane, nullptr);
    // Compares addresses, so a view working on its own copy of the settings would fail even with
    // equal values.
    EXPECT_EQ(duplicatesPane->controller(), duplicates);
    EXPECT_EQ(duplicatesPane->fileSizeTextField()->text(), QStringLiteral("5"));
    EXPECT_EQ(duplicatesPane->fileSizeUnitPopUpButton()->currentIndex(), 2);
    auto *binariesPane =
        qobject_cast<QVBinariesCutterPreferencesPane *>(window->paneView(QVBinariesCutterPreferencesPane::identifier()));
    ASSERT_NE(binariesPane, nullptr);
    EXPECT_EQ(binariesPane->controller(), binaries);
    // Order counts in this comparison: the default folder comes first, then the one added before
    // the window existed.
    EXPECT_EQ(binariesPane->foldersView()->folders(), (QStringList{applications.first(), env().home()}));
    auto *languagesPane = qobject_cast<QVLanguagesCutterPreferencesPane *>(
        window->paneView(QVLanguagesCutterPreferencesPane::identifier()));
    ASSERT_NE(languagesPane, nullptr);
    EXPECT_EQ(languagesPane->controller(), languages);
    EXPECT_EQ(languagesPane->foldersView()->folders(), applications);
    auto *general = qobject_cast<QVGeneralPreferencesController *>(window->paneView(QStringLiteral("PreferencesGeneral")));
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(general->daysTextField()->text(), QStringLiteral("12"));
    EXPECT_TRUE(general->enableMenuAppButton()->isChecked());
    // The status-menu helper was registered again (off, then on), once; not
    // when the bundle runs from a disk image.
    const QList<bool> registration = OPXGeneralPreferencesPaneModel::mainBundleFileSystemIsUnmountable()
                                         ? QList<bool>{}
                                         : QList<bool>{false, true};
    // The list comparison covers order and number: a second registration would record {false,
    // true, false, true} and fail.
    EXPECT_EQ(loginItems->calls, registration);

    // Edits in a view reach the settings the tools read.
    general->daysTextField()->setText(QStringLiteral("30"));
    // setText() does not emit editingFinished, so the signal is sent by hand, as when a user
    // presses Enter or leaves the field.
    emit general->daysTextField()->editingFinished();
    EXPECT_EQ(facade->numberOfDaysToKeepBackups(), 30u);
    EXPECT_EQ(QVPellamyPreferencesWindow::sharedInstance(), window);
    // The shared window is not owned by this test, so it is hidden to keep it from staying visible
    // during later ones.
    window->hide();
}
