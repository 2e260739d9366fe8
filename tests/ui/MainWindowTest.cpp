// The main window: sidebar rows from the registry, selection hooks, row
// reloads, badge and spinner, sidebar keys, menus and their commands, and
// the window's size on a screen.
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QFontMetricsF>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include "Common/LUNByteCountFormatter.h"
#include "core/MainWindow/OPXHyperlink.h"
#include "core/MainWindow/OPXMenuValidation.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "core/MainWindow/OPXSidebarGeometry.h"
#include "core/OPXConstants.h"
#include "tests/support/TempEnvironment.h"
#include "core/ui/MainWindow/OPXMainWindow.h"
#include "core/ui/MainWindow/QVPellamyOutlineView.h"
#include "core/ui/MainWindow/QVPellamySidebarModel.h"
#include "core/ui/Controls/OPXNamedImage.h"
#include "core/ui/Controls/OPXSpinner.h"
#include "core/ui/MainWindow/QVPluginCell.h"
#include "core/ui/Plugins/OPXPluginViewController.h"
#include "Classes/AppDelegate/ui/OPXApplicationTools.h"
#include "core/ui/Plugins/QVPluginManager.h"
#include "Classes/Plugins/DefaultApps/ui/QVDefaultAppPlugin.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupPluginViewController.h"
#include "core/MainWindow/OPXMainWindowGeometry.h"
#include "Platform/Foundation/Bundle.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScopeGuard>

namespace {

// The log is a function-local static, so both tool classes and the test bodies write to and read
// the same list. It outlives a single test, which is why SetUp clears it before anything else, and
// why tests clear it again before the step they want to check.
QStringList &hookLog()
{
    static QStringList log;
    return log;
}

// A tool that records the shell's hooks.
template <int Tag>
class RecordingTool : public OPXPluginViewController {
public:
    static int domain() { return 1; }
    // The tag gives each class its own identifier, Recording1 or Recording2. The name is the same
    // string, so a row's title and its identifier match.
    QString identifier() const override { return QStringLiteral("Recording%1").arg(Tag); }
    QString name() const override { return identifier(); }
    // The three hooks write "identifier.hook" and nothing else, so comparing the log with a list
    // checks which hooks ran, for which tool and in what order.
    void pluginsViewDidAppear() override { hookLog().append(identifier() + QStringLiteral(".appear")); }
    void pluginsViewDidDisappear() override { hookLog().append(identifier() + QStringLiteral(".disappear")); }
    void track() override { hookLog().append(identifier() + QStringLiteral(".track")); }
};

// Holds what the window passed to its services. gtest makes a new fixture object for each test, so
// these lists start empty without being cleared.
struct Recorded {
    QStringList events;
    QStringList posted;
    QList<QVariantMap> postedInfo;
    QList<QUrl> opened;
    QString program;
    QStringList arguments;
    QStringList preferencesItems;
    // Unlike the other fields this one is an input: a test sets it, and the lastScanResult service
    // reads it back to the window.
    quint64 lastScanResult = 0;
};

class MainWindowFixture : public ::testing::Test {
protected:
    // The tools write their settings files as they are made: a temporary home.
    const tw::test::TempEnvironment env;

    // Order matters here: the tools are registered before the window is built from the manager,
    // and the window is expanded and shown before a test clicks on a row.
    void SetUp() override
    {
        hookLog().clear();
        manager = std::make_unique<QVPluginManager>(OPXApplicationTools([] { return false; }));
        manager->registerPluginWithClass<RecordingTool<1>>();
        manager->registerPluginWithClass<RecordingTool<2>>();
        // Looked up once so that tests can compare the shown tool and the current tab with these
        // by address.
        a = manager->pluginWithIdentifier(QStringLiteral("Recording1"));
        b = manager->pluginWithIdentifier(QStringLiteral("Recording2"));

        OPXMainWindowServices services;
        services.trackEvent = [this](const QString &c, const QString &ac, const QString &l, const QVariant &v) {
            // The four parts are joined with a bar, and an empty value leaves the bar at the end:
            // a value of 0 gives "...|systemMenuHelp|0", no value gives "...|mainApplication|".
            rec.events.append(QStringList{c, ac, l, v.toString()}.join(QLatin1Char('|')));
        };
        services.postDistributedNotification = [this](const QString &name, const QVariantMap &info) {
            rec.posted.append(name);
            rec.postedInfo.append(info);
        };
        services.openURL = [this](const QUrl &url) { rec.opened.append(url); };
        services.helpURL = [] { return QUrl(QStringLiteral("http://support.example/tidewell/?lang=en")); };
        // Stores the call and reports success, so no process is started and the window goes on as
        // if one had been.
        services.startDetached = [this](const QString &program, const QStringList &arguments) {
            rec.program = program;
            rec.arguments = arguments;
            return true;
        };
        services.uninstallerExecutablePath = [] { return QStringLiteral("/Bundle/Tidewell Uninstaller.app/Contents/MacOS/Tidewell Uninstaller"); };
        services.buildID = [] { return QStringLiteral("b42"); };
        // Reads the field at the time of the call, so a test can change the result after the
        // window has been built.
        services.lastScanResult = [this] { return rec.lastScanResult; };
        services.showPreferences = [this](const QString &item) { rec.preferencesItems.append(item); };
        window = std::make_unique<OPXMainWindow>(manager.get(), services);
        // A row under a collapsed group has no visual rectangle, and click() needs one to aim at.
        window->expandAllRows();
        window->show();
        // A fatal failure here makes gtest skip the test body, so no test sends mouse events to a
        // window that is not on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override
    {
        // The window was given a plain pointer to the manager, so it has to go first.
        window.reset();
        manager.reset();
    }

    QVPellamySidebarModel *model() { return window->sidebarModel(); }
    QModelIndex rowOf(const QString &identifier) { return model()->indexForIdentifier(identifier); }
    // Takes the path of a real user click, which the tests tell apart from
    // selectPluginViewWithIdentifier. The event goes to the viewport because visualRect is in
    // viewport coordinates; sent to the view itself it could miss the row.
    void click(const QModelIndex &index)
    {
        QVPellamyOutlineView *view = window->outlineView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }
    // Asks the view's selection model, not the window, so tests can check that the highlighted row
    // and selectedPlugin() agree. Gives an empty string when no row is selected.
    QString selectedIdentifier()
    {
        const QModelIndexList rows = window->outlineView()->selectionModel()->selectedRows();
        return rows.isEmpty() ? QString() : rows.first().data(QVPellamySidebarModel::IdentifierRole).toString();
    }

    // Declared before the window, so that even without TearDown the window would be destroyed
    // before the manager it points to.
    std::unique_ptr<QVPluginManager> manager;
    std::unique_ptr<OPXMainWindow> window;
    OPXPluginViewController *a = nullptr;
    OPXPluginViewController *b = nullptr;
    Recorded rec;
};

TEST_F(MainWindowFixture, SidebarMirrorsTheRegistryByGroup)
{
    // Checks the model's parent, index and row count rules when it is made and again on model
    // signals; in Fatal mode the first broken rule ends the program.
    QAbstractItemModelTester tester(model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Takes the first four group names in registry order; row g of the model is then expected to
    // be group g.
    const QStringList groups = QVPluginManager::pluginTypes().mid(0, 4);
    ASSERT_EQ(model()->rowCount(), 4) << "the laptop group has no tools and no row";
    for (int g = 0; g < groups.size(); ++g) {
        SCOPED_TRACE(groups.at(g).toStdString());
        const QModelIndex group = model()->index(g, 0);
        EXPECT_EQ(group.data(QVPellamySidebarModel::IdentifierRole).toString(), groups.at(g));
        EXPECT_FALSE(model()->flags(group) & Qt::ItemIsSelectable);
        EXPECT_EQ(group.data(Qt::SizeHintRole).toSize().height(), 28);
        const QList<OPXPluginViewController *> tools = manager->listOfPluginsForType(groups.at(g));
        // Must be an ASSERT: the loop below reads one row per tool, and with differing counts it
        // would compare invalid indexes.
        ASSERT_EQ(model()->rowCount(group), tools.size());
        for (int t = 0; t < tools.size(); ++t) {
            const QModelIndex row = model()->index(t, 0, group);
            EXPECT_EQ(row.data(QVPellamySidebarModel::IdentifierRole).toString(), tools.at(t)->identifier());
            EXPECT_EQ(row.data().toString(), tools.at(t)->name());
            EXPECT_TRUE(model()->flags(row) & Qt::ItemIsSelectable);
            EXPECT_EQ(row.data(Qt::SizeHintRole).toSize().height(), 28);
            EXPECT_EQ(model()->rowCount(row), 0);
        }
    }
    EXPECT_FALSE(rowOf(kOPXBatteryPluginIdentifier).isValid()) << "no battery, no Battery row";
}

TEST_F(MainWindowFixture, UserSelectionRunsHooksInOrderAndKeepsOneTabPerTool)
{
    // No tool is shown yet, so the first click logs no disappear. Each later click logs one for
    // the tool that was showing, before the new tool's appear and track.
    click(rowOf(QStringLiteral("Recording1")));
    EXPECT_EQ(hookLog(), (QStringList{QStringLiteral("Recording1.appear"), QStringLiteral("Recording1.track")}));
    EXPECT_EQ(window->selectedPlugin(), a);
    EXPECT_EQ(window->tabView()->currentWidget(), a);

    hookLog().clear();
    click(rowOf(QStringLiteral("Recording2")));
    EXPECT_EQ(hookLog(), (QStringList{QStringLiteral("Recording1.disappear"), QStringLiteral("Recording2.appear"),
                                      QStringLiteral("Recording2.track")}));
    EXPECT_EQ(window->selectedPlugin(), b);

    hookLog().clear();
    click(rowOf(QStringLiteral("Recording2")));
    EXPECT_EQ(hookLog(), (QStringList{QStringLiteral("Recording2.disappear"), QStringLiteral("Recording2.appear"),
                                      QStringLiteral("Recording2.track")}))
        << "reselecting the shown tool runs every hook again";

    hookLog().clear();
    click(rowOf(QStringLiteral("Recording1")));
    // Four clicks on two tools leave two tabs; a tab made per click would give four.
    EXPECT_EQ(window->tabView()->count(), 2) << "tabs are created once, on first show";
    EXPECT_EQ(window->tabForIdentifier(QStringLiteral("Recording1")), a);
}

TEST_F(MainWindowFixture, GroupRowsAreNeverSelectedAndTheShownToolIsLeftAlone)
{
    click(rowOf(QStringLiteral("Recording1")));
    hookLog().clear();
    // An index without a parent is a group row. The click lands on it, yet the selection stays on
    // the tool and no hook runs.
    click(model()->index(2, 0));
    EXPECT_TRUE(hookLog().isEmpty());
    EXPECT_EQ(selectedIdentifier(), QStringLiteral("Recording1"));
}

TEST_F(MainWindowFixture, ProgrammaticSelectionSkipsTheDisappearHook)
{
    click(rowOf(QStringLiteral("Recording1")));
    hookLog().clear();
    // The same switch by click would begin with Recording1.disappear; through this call the log
    // starts with Recording2.appear.
    window->selectPluginViewWithIdentifier(QStringLiteral("Recording2"));
    EXPECT_EQ(hookLog(), (QStringList{QStringLiteral("Recording2.appear"), QStringLiteral("Recording2.track")}));
    EXPECT_EQ(selectedIdentifier(), QStringLiteral("Recording2"));
    EXPECT_EQ(window->selectedPlugin(), b);
    EXPECT_EQ(window->tabView()->currentWidget(), b);

    hookLog().clear();
    // Each of these requests must leave everything as it was. Battery has no row in this fixture,
    // and the empty string names no tool.
    for (const QString &id : {kOPXBatteryPluginIdentifier, kOPXAntiTheftPluginIdentifier, QString(),
                              kOPXCachesCleanerIdentifier}) {
        window->selectPluginViewWithIdentifier(id);
    }
    EXPECT_TRUE(hookLog().isEmpty());
    EXPECT_EQ(selectedIdentifier(), QStringLiteral("Recording2"));
}

TEST_F(MainWindowFixture, RowReloadsOnScanningAndSizeButNotRemoving)
{
    // The spy counts dataChanged signals: two setScanning(true) calls and one setItemsSize call
    // make three. setRemoving afterwards must leave the count at three.
    QSignalSpy changed(model(), &QAbstractItemModel::dataChanged);
    a->setScanning(true);
    a->setScanning(true);
    a->setItemsSize(5);
    ASSERT_EQ(changed.size(), 3) << "every report reloads, also an unchanged value";
    // The first argument of the signal is the top left index, which shows that the reload was for
    // this tool's own row.
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), rowOf(QStringLiteral("Recording1")));
    a->setRemoving(true);
    EXPECT_EQ(changed.size(), 3);
}

TEST_F(MainWindowFixture, RowShowsBadgeOrSpinner)
{
    const QModelIndex row = rowOf(QStringLiteral("Recording1"));
    EXPECT_TRUE(row.data(QVPellamySidebarModel::BadgeRole).toString().isEmpty()) << "no size, no badge";
    a->setItemsSize(999);
    // The expected text comes from the formatter itself, so the test holds whatever unit or
    // separator it picks.
    EXPECT_EQ(row.data(QVPellamySidebarModel::BadgeRole).toString(), LUNByteCountFormatter::stringFromByteCount(999, 0));

    QProgressBar *spinner = a->cellProgressIndicator();
    ASSERT_NE(spinner, nullptr);
    a->setScanning(true);
    // repaint() paints at once, while update() would wait for the event loop. The indicator's
    // parent, place and visibility are checked after the row has been painted.
    window->outlineView()->viewport()->repaint();
    EXPECT_EQ(spinner->parentWidget(), window->outlineView()->viewport());
    EXPECT_TRUE(spinner->isVisible());
    // The indicator is a child of the viewport, so its geometry and the row's visualRect share one
    // coordinate system. The computed rectangle is rounded to whole pixels, as widget geometry is.
    EXPECT_EQ(spinner->geometry(),
              OPXSidebarGeometry::progressIndicatorRect(window->outlineView()->visualRect(row)).toRect());
    auto *turning = qobject_cast<OPXSpinner *>(spinner);
    ASSERT_NE(turning, nullptr) << "the row's indicator draws its own arc";
    EXPECT_TRUE(turning->isTurning());
    // The angle is moved by a timer, so the test keeps the present value and runs the event loop
    // for up to two seconds until it differs.
    const int angle = turning->angle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return turning->angle() != angle; }, 2000)) << "it turns while shown";

    a->setScanning(false);
    // The row is painted again after the scan ends, and then the indicator must be hidden and its
    // timer stopped.
    window->outlineView()->viewport()->repaint();
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_FALSE(turning->isTurning()) << "a hidden indicator stops its timer";
}

TEST_F(MainWindowFixture, ToolRowsWithoutAnImageShowAStandInOfTheirGroup)
{
    // Neither recording tool names an image the bundle carries.
    const QModelIndex row = rowOf(QStringLiteral("Recording1"));
    const QIcon icon = row.data(Qt::DecorationRole).value<QIcon>();
    ASSERT_FALSE(icon.isNull());
    const QImage image = icon.pixmap(48, 48).toImage();
    // The sampled pixel is halfway across and three down from the top, away from the rounded
    // corners, so it shows the plain background tint.
    EXPECT_EQ(QColor(image.pixel(24, 3)), OPXPlaceholderTint(1)) << "tinted by the security group";
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "rounded corners";
    // Without this the tint check above would prove little: with equal tints, a tool drawn in the
    // wrong group's colour would pass too.
    EXPECT_NE(OPXPlaceholderTint(0), OPXPlaceholderTint(1));

    const QModelIndex group = row.parent();
    EXPECT_FALSE(group.data(Qt::DecorationRole).isValid()) << "group rows carry no icon";
}

TEST(NamedImages, StandInsForImagesTheScreensRelyOn)
{
    for (const char *name : {"exclamation-mark-triangle", "GreenTick", "WarningYellowCircle", "quick-cleanup-logo"})
        EXPECT_FALSE(OPXImageNamed(QString::fromLatin1(name)).isNull()) << name;
    EXPECT_TRUE(OPXImageNamed(QStringLiteral("no-such-image")).isNull());
    EXPECT_TRUE(OPXImageNamed(QString()).isNull());
    // A size of zero gives a null image, while a missing title, as on the next line, does not.
    EXPECT_TRUE(OPXPlaceholderImage(QStringLiteral("Tool"), Qt::red, 0).isNull());
    EXPECT_FALSE(OPXPlaceholderImage(QString(), Qt::red, 24).isNull()) << "an untitled stand-in is a plain square";
}

TEST(SidebarGeometry, BadgeWidthInsetAndPlacement)
{
    const QRectF row(0, 100, 200, 28);
    struct Case { qreal textWidth; qreal badgeWidth; qreal inset; };
    // Text narrower than 8 gets a fixed badge of 20 with an inset of 5. From 8 on the badge is the
    // text plus 3 on both sides: 8 gives 14 and 30 gives 36. The cases 7.9 and 8 pin the border.
    for (const Case c : {Case{5, 20, 5}, Case{7.9, 20, 5}, Case{8, 14, 3}, Case{30, 36, 3}}) {
        SCOPED_TRACE(c.textWidth);
        EXPECT_EQ(OPXSidebarGeometry::badgeWidth(c.textWidth), c.badgeWidth);
        EXPECT_EQ(OPXSidebarGeometry::badgeTextInset(c.textWidth), c.inset);
        const QRectF badge = OPXSidebarGeometry::badgeRect(row, c.textWidth, 14);
        // The right edge stays 8 inside the row, at 192 here, so a wider badge grows to the left:
        // a text of 30 puts it from 156 to 192.
        EXPECT_EQ(badge.right(), row.right() - 8);
        EXPECT_EQ(badge.width(), c.badgeWidth);
        EXPECT_EQ(badge.center().y(), row.center().y());
    }
    // A 24 square centred in the 28 high row starts at 100 + 2 = 102, and it ends at 192 like the
    // badge, since the two take the same place.
    EXPECT_EQ(OPXSidebarGeometry::progressIndicatorRect(row), QRectF(168, 102, 24, 24));
    EXPECT_EQ(OPXSidebarGeometry::iconRect(row), QRectF(16, 102, 24, 24));
    // The flag adds 24 to the cell width, 77 against 53, as much as the icon is wide.
    EXPECT_EQ(OPXSidebarGeometry::cellWidth(50, true), 77);
    EXPECT_EQ(OPXSidebarGeometry::cellWidth(50, false), 53);
    EXPECT_TRUE(OPXSidebarGeometry::badgeString(0).isEmpty());
}

// The title starts at 47 and stops 4 before whatever stands to its right. In the narrow row of the
// last check it would have to end at 40 - 4 = 36, left of its own start, so the width is held at 0
// instead of becoming -11.
TEST(SidebarGeometry, ToolTitleEndsBeforeBadgeOrSpinner)
{
    const QRectF row(0, 100, 200, 28);
    struct Case { const char *label; bool scanning; bool badge; qreal badgeTextWidth; qreal titleRight; };
    // With the gap of 4, the right edges come out as 192 - 4 = 188 for an empty side, 156 - 4 =
    // 152 for the badge and 168 - 4 = 164 for the spinner. In the last case both are set, and the
    // spinner's edge counts.
    const Case cases[] = {
        {"nothing on the right", false, false, 0, 188},  // row edge minus 8, minus the gap
        {"badge", false, true, 30, 152},                 // badge 36 wide from 156
        {"spinner wins over the badge", true, true, 30, 164},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const qreal trailing = OPXSidebarGeometry::titleTrailingLeft(row, c.scanning, c.badge, c.badgeTextWidth);
        const QRectF title = OPXSidebarGeometry::titleRect(row, 14, trailing);
        EXPECT_EQ(title.left(), 47);
        EXPECT_EQ(title.right(), c.titleRight);
        EXPECT_EQ(title.center().y(), row.center().y());
    }
    // A row too narrow for any title gives an empty rectangle, never a negative one.
    EXPECT_EQ(OPXSidebarGeometry::titleRect(QRectF(0, 0, 60, 28), 14, 40).width(), 0);
}

TEST_F(MainWindowFixture, ToolTitleIsCutBeforeTheBadgeAndTheSpinner)
{
    const QModelIndex row = rowOf(QStringLiteral("Recording1"));
    auto *cell = qobject_cast<QVPluginCell *>(window->outlineView()->itemDelegate());
    ASSERT_NE(cell, nullptr);
    const QRectF rect = window->outlineView()->visualRect(row);
    // Measured with the cell's own font, because the badge's width and so its left edge follow
    // from the text width.
    const QFontMetricsF metrics(cell->font());

    a->setItemsSize(301);
    const QString badge = row.data(QVPellamySidebarModel::BadgeRole).toString();
    const QRectF badgeRect = OPXSidebarGeometry::badgeRect(rect, metrics.horizontalAdvance(badge), metrics.height());
    EXPECT_LE(cell->titleRectForRow(rect, row).right(), badgeRect.left() - OPXSidebarGeometry::kTitleGap);

    // The size is still set, so the row has both a badge and a spinner to choose from, and the
    // title must now end before the spinner.
    a->setScanning(true);
    EXPECT_LE(cell->titleRectForRow(rect, row).right(),
              OPXSidebarGeometry::progressIndicatorRect(rect).left() - OPXSidebarGeometry::kTitleGap);
    a->setScanning(false);
}

TEST_F(MainWindowFixture, SidebarKeysCannotCollapseGroupsButMoveSelection)
{
    window->selectPluginViewWithIdentifier(QStringLiteral("Recording1"));
    QVPellamyOutlineView *view = window->outlineView();
    view->setFocus();
    // A plain tree view uses Left to collapse or climb to the parent. Here the keys must leave the
    // selection alone and all groups open, which is checked after each key.
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Space}) {
        QTest::keyClick(view, key);
        EXPECT_EQ(selectedIdentifier(), QStringLiteral("Recording1"));
        for (int g = 0; g < model()->rowCount(); ++g)
            EXPECT_TRUE(view->isExpanded(model()->index(g, 0)));
    }
    // Recording2 follows Recording1 in the same group, so one step down reaches it. This also
    // shows that the view does handle keys and the loop above did not pass for lack of input.
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(selectedIdentifier(), QStringLiteral("Recording2"));
}

TEST(MenuValidation, TableOfActions)
{
    struct Row { const char *action; bool mainVisible; bool prefsVisible; bool responds; bool enabled; };
    // Some actions follow the windows: bringAllToFront: is on when either window is visible, and
    // close: stays off with just the preferences visible. Others ignore them: quitPellamy: is on
    // with every flag false, and noServicesApply: is off with every flag true.
    const Row rows[] = {
        {"PellamyHelp:", false, false, false, true},
        {"bringAllToFront:", false, false, true, false},
        {"bringAllToFront:", false, true, false, true},
        {"bringAllToFront:", true, false, false, true},
        {"close:", false, true, true, false},
        {"zoom:", true, false, false, true},
        {"minimize:", false, false, true, false},
        {"checkForUpdates:", false, false, false, true},
        {"quitPellamy:", false, false, false, true},
        {"noServicesApply:", true, true, true, false},
        {"services:", false, false, false, true},
        {"preferences:", false, false, false, true},
        {"aboutPellamy:", false, false, false, true},
        {"uninstallAction:", false, false, true, true},
        {"unknownAction:", true, true, false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.action);
        // The state is filled by position, so the order here must match the order of the fields in
        // OPXMenuValidationState.
        OPXMenuValidationState state{r.mainVisible, r.prefsVisible, r.responds};
        EXPECT_EQ(OPXValidateMenuAction(QString::fromLatin1(r.action), state), r.enabled);
    }
}

TEST_F(MainWindowFixture, MenusCarryTheProductNameAndFollowTheWindow)
{
    EXPECT_EQ(window->menuAction(QStringLiteral("quitPellamy:"))->text(), QStringLiteral("Quit Tidewell"));
    EXPECT_TRUE(window->validateMenuAction(QStringLiteral("close:")));
    EXPECT_TRUE(window->validateMenuAction(QStringLiteral("uninstallAction:")));
    // Hiding the window is enough to turn both actions off; the menus take their state from the
    // window's visibility at the time of asking.
    window->hide();
    EXPECT_FALSE(window->validateMenuAction(QStringLiteral("close:")));
    EXPECT_FALSE(window->validateMenuAction(QStringLiteral("bringAllToFront:")));
}

TEST_F(MainWindowFixture, CheckForUpdatesPostsWithoutUserInfo)
{
    window->performMenuAction(QStringLiteral("checkForUpdates:"));
    EXPECT_EQ(rec.posted, QStringList{QStringLiteral("com.orlanex.checkForUpdates")});
    // value(0) also gives an empty map when nothing was posted, so this line means something only
    // together with the check above it.
    EXPECT_TRUE(rec.postedInfo.value(0).isEmpty());
    EXPECT_EQ(rec.events, QStringList{QStringLiteral("Interactions|interacted with|systemMenuCheckForUpdates|0")});
}

TEST_F(MainWindowFixture, HelpOpensTheHelpPage)
{
    window->performMenuAction(QStringLiteral("PellamyHelp:"));
    // The address is the one the helpURL service returned, passed on to openURL unchanged.
    EXPECT_EQ(rec.opened, QList<QUrl>{QUrl(QStringLiteral("http://support.example/tidewell/?lang=en"))});
    EXPECT_EQ(rec.events, QStringList{QStringLiteral("Interactions|interacted with|systemMenuHelp|0")});
}

TEST_F(MainWindowFixture, UninstallStartsTheUninstallerWithArgumentVector)
{
    // Zero must still be sent as "0" and not dropped, and 1234567890123 does not fit in 32 bits,
    // so a narrower type on the way would change the digits.
    for (const quint64 result : {quint64(0), quint64(1234567890123)}) {
        SCOPED_TRACE(result);
        rec.lastScanResult = result;
        window->performMenuAction(QStringLiteral("uninstallAction:"));
        EXPECT_EQ(rec.program, QStringLiteral("/Bundle/Tidewell Uninstaller.app/Contents/MacOS/Tidewell Uninstaller"));
        // Arguments travel as a list and the program as one string, so the spaces in the path need
        // no quoting.
        EXPECT_EQ(rec.arguments, (QStringList{QStringLiteral("-b"), QStringLiteral("b42"), QStringLiteral("-r"),
                                              QString::number(result)}));
    }
    EXPECT_EQ(rec.events.last(), QStringLiteral("Interactions|interacted with|systemMenuUninstall|0"));
}

TEST_F(MainWindowFixture, PreferencesOpensThePaneOfTheShownTool)
{
    // No tool is shown at this point, which gives the general pane. Duplicates has a pane of its
    // own; Quick Cleanup falls back to the general one.
    window->performMenuAction(QStringLiteral("preferences:"));
    window->selectPluginViewWithIdentifier(kOPXDuplicatesPluginIdentifier);
    window->performMenuAction(QStringLiteral("preferences:"));
    window->selectPluginViewWithIdentifier(kOPXQuickCleanupPluginIdentifier);
    window->performMenuAction(QStringLiteral("preferences:"));
    EXPECT_EQ(rec.preferencesItems, (QStringList{QStringLiteral("PreferencesGeneral"),
                                                 QStringLiteral("PreferencesDuplicatesFinder"),
                                                 QStringLiteral("PreferencesGeneral")}));
}

TEST_F(MainWindowFixture, MinimisingIsRecorded)
{
    window->showMinimized();
    // The change of window state arrives through the event loop, so the test keeps running it
    // until the first event is recorded.
    QTRY_VERIFY_WITH_TIMEOUT(!rec.events.isEmpty(), 2000);
    ASSERT_FALSE(rec.events.isEmpty());
    EXPECT_EQ(rec.events.first(), QStringLiteral("Application Activities|deactivated|mainApplication|"));
}

TEST_F(MainWindowFixture, EndOfASheetRecordsTheShownToolAgain)
{
    window->selectPluginViewWithIdentifier(QStringLiteral("Recording1"));
    // Drops the appear and track of the selection, so that what remains at the end comes from the
    // sheet: one track, with no appear or disappear.
    hookLog().clear();
    auto *alert = new OPXAlert;
    alert->addButtonWithTitle(QStringLiteral("OK"));
    bool ended = false;
    // The callback writes to a local variable by reference, so the test has to wait for the sheet
    // to end before it returns.
    OPXAlertPresenter::beginSheet(alert, window.get(), [&ended](int) { ended = true; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    alert->buttons().first()->click();
    QTRY_VERIFY_WITH_TIMEOUT(ended, 2000);
    ASSERT_TRUE(ended);
    EXPECT_EQ(hookLog(), QStringList{QStringLiteral("Recording1.track")});
}

TEST(Hyperlink, EscapesTextAndAddress)
{
    // Both parts go into HTML: the & in the address becomes &amp; inside the attribute, and <, >
    // and & in the text are escaped so that they show as characters and are not read as a tag.
    EXPECT_EQ(OPXHyperlinkFromString(QStringLiteral("<Disk> & more"), QUrl(QStringLiteral("https://example.org/a?b=1&c=2"))),
              QStringLiteral("<a href=\"https://example.org/a?b=1&amp;c=2\" style=\"color: blue; text-decoration: "
                             "underline; font-size: 12pt;\">&lt;Disk&gt; &amp; more</a>"));
}

// The window, title bar included, fits the smallest screen it is made for
// (and any free area of a screen, panels taken off), and at that size every
// tool's buttons lie whole inside it. A window manager's frame is not known
// offscreen: the room the window keeps for one stands in for it.
TEST(MainWindowSize, FitsTheSmallestScreenWithItsTitleBarAndShowsEveryButton)
{
    using namespace OPXMainWindowGeometry;
    const QMargins frame = kFrameAllowance;
    EXPECT_GE(frame.top(), 30) << "room for a title bar";
    const struct {
        const char *title;
        QSize available;
    } screens[] = {
        {"the smallest screen", kSmallestScreen},
        {"the smallest screen with a top panel", QSize(960, 568)},
        {"a smaller one", QSize(800, 600)},
        {"a large one", QSize(1920, 1080)},
    };
    for (const auto &screen : screens) {
        SCOPED_TRACE(screen.title);
        const QRect free(QPoint(0, 0), screen.available);
        const QSize minimum = minimumSize(screen.available);
        // The margins are added to the bare window size, so this checks the window and its frame
        // together against the free area.
        EXPECT_TRUE(free.contains(QRect(QPoint(0, 0), minimum.grownBy(frame)))) << "the smallest window";
        const QSize opened = initialSize(screen.available);
        EXPECT_TRUE(free.contains(QRect(QPoint(0, 0), opened.grownBy(frame)))) << "the window as it opens";
        // expandedTo takes the larger value in each direction, so equality means that the opening
        // size is nowhere below the minimum.
        EXPECT_EQ(opened.expandedTo(minimum), opened);
        // The same idiom: true when the area is at least the smallest screen in both directions.
        // There the minimum must be the fixed constant; in a smaller area it may shrink, and the
        // checks above ask that it fits.
        if (screen.available.expandedTo(kSmallestScreen) == screen.available) {
            EXPECT_EQ(minimum, kMinimumSize);
        }
    }

    // Every tool at the smallest size the smallest screen gives.
    const tw::test::TempEnvironment env;
    tw::Bundle::setMainBundlePath(QStringLiteral(TIDEWELL_SOURCE_DIR "/Resources/Bundle"));
    // The bundle path is static and would leak into later tests. The guard also runs when an
    // ASSERT returns early, and being declared before the registry and the window it runs after
    // both are destroyed.
    const auto restoreBundle = qScopeGuard([] { tw::Bundle::setMainBundlePath(QString()); });
    QVPluginManager registry(OPXApplicationTools([] { return true; }));
    // Default Apps walks the whole disk when shown; here it walks nothing.
    struct NoApplications : OPXApplicationsSearchEngineProtocol {
        // The visitor is never called, so the search ends at once with no applications found.
        void enumerate(const Visit &) override {}
    };
    // Done before the window exists, so that the replacement is in place before Default Apps can
    // be shown. For other tools the cast gives null and they are left as they are.
    for (OPXPluginViewController *tool : registry.plugins()) {
        if (auto *defaultApps = qobject_cast<QVDefaultAppPlugin *>(tool))
            defaultApps->setSearchEngineClass([](const QString &) { return std::make_unique<NoApplications>(); });
    }
    // Empty services will do here, since this test runs no menu command.
    OPXMainWindow window(&registry, OPXMainWindowServices());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QSize smallest = minimumSize(kSmallestScreen);
    window.resize(smallest);
    QApplication::processEvents();
    // Qt does not let a window go below its minimum size. If some content forced a larger one, the
    // button checks below would run at the wrong size, so the test stops here.
    ASSERT_EQ(window.size(), smallest);

    // Buttons in a list are reached by scrolling it; every other one shows
    // whole, as high as it asks to be.
    const auto expectButtonsWhole = [&window](QWidget *page) {
        int checked = 0;
        for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
            // Buttons on hidden pages or with no width are not on show and are not counted.
            if (!button->isVisible() || button->width() == 0)
                continue;
            bool inList = false;
            // Climbs through all the parents, because a button in a list may sit several widgets
            // below the scroll area.
            for (QWidget *above = button->parentWidget(); above && !inList; above = above->parentWidget())
                inList = qobject_cast<QAbstractScrollArea *>(above) != nullptr;
            if (inList)
                continue;
            ++checked;
            SCOPED_TRACE((QLatin1String(button->metaObject()->className()) + QLatin1Char(' ') + button->text()).toStdString());
            // Button positions are relative to their parent, so they are mapped to the window
            // before being compared with its rectangle.
            const QRect inWindow(button->mapTo(&window, QPoint(0, 0)), button->size());
            EXPECT_TRUE(window.rect().contains(inWindow)) << "outside the window";
            // visibleRegion leaves out what a parent clips or another widget covers, so a button
            // can lie inside the window and still fail here.
            EXPECT_EQ(button->visibleRegion(), QRegion(button->rect())) << "cut by what holds it";
            EXPECT_GE(button->height(), button->minimumSizeHint().height()) << "squeezed by its layout";
        }
        // The count goes back to the caller, which adds it up to prove that buttons were really
        // looked at.
        return checked;
    };
    int buttons = 0;
    for (OPXPluginViewController *tool : registry.plugins()) {
        SCOPED_TRACE(tool->identifier().toStdString());
        window.selectPluginViewWithIdentifier(tool->identifier());
        // Lets the newly shown page be laid out before its buttons are measured.
        QApplication::processEvents();
        buttons += expectButtonsWhole(tool);
    }
    {
        SCOPED_TRACE("Quick Cleanup's results");
        auto *quickCleanup = qobject_cast<OPXQuickCleanupPluginViewController *>(
            registry.pluginWithIdentifier(kOPXQuickCleanupPluginIdentifier));
        ASSERT_NE(quickCleanup, nullptr);
        window.selectPluginViewWithIdentifier(kOPXQuickCleanupPluginIdentifier);
        // Selecting the tool does not bring up its results, so they are opened directly, without a
        // scan, and the buttons are checked on this screen as well.
        quickCleanup->presentResultsScreen();
        QApplication::processEvents();
        buttons += expectButtonsWhole(quickCleanup);
    }
    // With no visible buttons the loops above would pass without testing anything; the lower bound
    // on the total rules that out.
    EXPECT_GE(buttons, 20) << "the tools' buttons were found";
}

} // namespace
