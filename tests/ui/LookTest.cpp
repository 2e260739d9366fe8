// The finished look: theme icons for every named image, the About box, the
// sidebar's width, the menus a Linux desktop shows and where the preferences
// window opens.
#include "TestPaths.h"

#include "Platform/Desktop/ThemeIcons.h"
#include "Platform/Desktop/ui/ThemeIcon.h"
#include "Platform/Foundation/PropertyList.h"
#include "core/MainWindow/OPXSidebarGeometry.h"
#include "core/ui/Controls/OPXNamedImage.h"
#include "core/ui/MainWindow/OPXAboutDialog.h"
#include "core/ui/MainWindow/OPXMainWindow.h"
#include "core/ui/Plugins/OPXPluginViewController.h"
#include "Classes/AppDelegate/ui/OPXApplicationTools.h"
#include "core/ui/Plugins/QVPluginManager.h"
#include "core/ui/Preferences/QVPellamyPreferencesWindow.h"
#include "tests/support/TempEnvironment.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QDirIterator>
#include <QMenuBar>
#include <QRegularExpression>

namespace {

// The machine's icon themes, whatever the test's XDG folders say.
bool useInstalledTheme()
{
    QStringList paths = QIcon::themeSearchPaths();
    if (!paths.contains(QStringLiteral("/usr/share/icons")))
        paths << QStringLiteral("/usr/share/icons");
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QString());
    tw::useDesktopIconTheme();
    return !QIcon::themeName().isEmpty() && QIcon::themeName() != QLatin1String("hicolor");
}

} // namespace

namespace {
// Puts the icon theme back as the other tests found it.
struct ThemeRestorer {
    const QString name = QIcon::themeName();
    const QStringList paths = QIcon::themeSearchPaths();
    ~ThemeRestorer()
    {
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(name);
    }
};
} // namespace

TEST(ThemeIcons, EveryNamedImageResolves)
{
    const tw::test::TempEnvironment env;
    const ThemeRestorer restorer;
    const bool themed = useInstalledTheme();
    // Every image the tools and cleaners name is in the table.
    QVPluginManager registry(OPXApplicationTools([] { return true; }));
    QStringList asked;
    for (OPXPluginViewController *tool : registry.plugins())
        asked << tool->iconName();
    const QStringList known = tw::knownImageNames();
    for (const QString &name : asked) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(known.contains(name));
    }
    EXPECT_EQ(tw::themeIconNamesFor(QStringLiteral("folder")), QStringList{QStringLiteral("folder")})
        << "a theme name stands for itself";
    EXPECT_TRUE(tw::themeIconNamesFor(QString()).isEmpty());

    for (const QString &name : known) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(tw::themeIconNamesFor(name).isEmpty());
        if (themed) {
            EXPECT_FALSE(tw::themeIcon(name).isNull()) << "no name of its row is in " << QIcon::themeName().toStdString();
        }
        EXPECT_FALSE(OPXIconNamed(name).isNull());
    }
    if (!themed)
        GTEST_SKIP() << "no freedesktop icon theme is installed; only the table was checked";

    // Sharp at the size asked for: a header logo is drawn at its own size.
    const QPixmap logo = OPXImageNamed(QStringLiteral("quick-cleanup-logo"), 96);
    EXPECT_EQ(logo.size(), QSize(96, 96));
    for (OPXPluginViewController *tool : registry.plugins())
        EXPECT_FALSE(tool->icon().isNull()) << tool->identifier().toStdString();
}

// Header logos, welcome pictures and status images are named in the code,
// not by the tools' registry: every such literal name must have a row (or an
// image of its own), or its place shows blank.
TEST(ThemeIcons, EveryImageTheCodeNamesHasARow)
{
    const tw::test::TempEnvironment env;
    const ThemeRestorer restorer;
    const bool themed = useInstalledTheme();
    // Images with a drawn or coloured stand-in of their caller's own.
    const QStringList ownFallback = {QStringLiteral("BackgroundColor1")};
    const QRegularExpression call(QStringLiteral(
        R"re((?:setLogoNamed|setIconNamed|OPXImageNamed|OPXIconNamed|QVBatteryImageNamed)\(QStringLiteral\("([^"]+)"\))re"));
    const QStringList known = tw::knownImageNames();
    int named = 0;
    for (const char *folder : {"Classes", "core", "CommonUI", "Platform", "LoginHelper", "SelfUninstaller"}) {
        QDirIterator files(QStringLiteral(TIDEWELL_SOURCE_DIR "/") + QLatin1String(folder), {QStringLiteral("*.cpp")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            const QString text = QString::fromUtf8(file.readAll());
            for (auto match = call.globalMatch(text); match.hasNext();) {
                // The literal's \u escapes, as the compiler reads them.
                QString name = match.next().captured(1);
                name.replace(QStringLiteral("\\u0445"), QStringLiteral("\u0445"));
                if (ownFallback.contains(name))
                    continue;
                ++named;
                SCOPED_TRACE((QFileInfo(file.fileName()).fileName() + QLatin1Char(' ') + name).toStdString());
                EXPECT_TRUE(known.contains(name) || !OPXImageNamed(name, 64).isNull());
                if (themed) {
                    EXPECT_FALSE(OPXImageNamed(name, 64).isNull());
                }
            }
        }
    }
    EXPECT_GT(named, 10) << "the scan found the code's image names";
}

TEST(AboutDialog, ShowsNameVersionAndBuildFromInfoPlist)
{
    const tw::test::TempEnvironment env;
    const QString path = env.base() + QStringLiteral("/Info.plist");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<plist version=\"1.0\"><dict>\n"
               "<key>CFBundleName</key><string>Tidewell</string>\n"
               "<key>CFBundleDisplayName</key><string>Tidewell Test</string>\n"
               "<key>CFBundleShortVersionString</key><string>3.4</string>\n"
               "<key>CFBundleVersion</key><string>345</string>\n"
               "</dict></plist>\n");
    file.close();
    const QVariantMap info = tw::readPropertyListFile(path).toMap();
    ASSERT_FALSE(info.isEmpty());

    OPXAboutDialog about(info);
    EXPECT_EQ(about.nameText(), QStringLiteral("Tidewell Test"));
    EXPECT_EQ(about.versionText(), QStringLiteral("Version 3.4 (345)"));
    EXPECT_FALSE(about.descriptionText().isEmpty());
    EXPECT_TRUE(about.descriptionText().contains(QStringLiteral("computer")));
    EXPECT_FALSE(OPXAboutDialog::webPage().isEmpty());
    EXPECT_TRUE(about.windowTitle().contains(QStringLiteral("Tidewell Test")));
    // A normal dialog's size, not a bare message box and not the screen.
    EXPECT_GE(about.width(), 300);
    EXPECT_LE(about.width(), 500);
    EXPECT_LE(about.height(), 500);

    const struct {
        QVariantMap info;
        const char *name, *version;
    } rows[] = {
        {{{QStringLiteral("CFBundleName"), QStringLiteral("Tidewell")}}, "Tidewell", ""},
        {{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0")}}, "Tidewell", "Version 1.0"},
        {{{QStringLiteral("CFBundleVersion"), QStringLiteral("100")}}, "Tidewell", "Build 100"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(OPXAboutDialog::nameFor(row.info), QString::fromLatin1(row.name));
        EXPECT_EQ(OPXAboutDialog::versionTextFor(row.info), QString::fromLatin1(row.version));
    }
}

TEST(SidebarGeometry, WideEnoughForTheLongestNameAndBadge)
{
    EXPECT_EQ(OPXSidebarGeometry::sidebarWidth(40, 30), OPXSidebarGeometry::kMinimumWidth);
    // A long name: its title rectangle, cut before the badge, holds it whole.
    const qreal title = 160, badge = 50;
    const qreal width = OPXSidebarGeometry::sidebarWidth(title, badge);
    EXPECT_GT(width, OPXSidebarGeometry::kMinimumWidth);
    const QRectF row(0, 0, width - 16, 28); // less a scroll bar
    const qreal trailing = OPXSidebarGeometry::titleTrailingLeft(row, false, true, badge);
    EXPECT_GE(OPXSidebarGeometry::titleRect(row, 14, trailing).width(), title);
}

TEST(MainWindowMenus, NoServicesMenuAndTheUsualPreferencesKey)
{
    const tw::test::TempEnvironment env;
    QVPluginManager registry(OPXApplicationTools([] { return false; }));
    OPXMainWindowServices services;
    OPXMainWindow window(&registry, services);
    QAction *servicesItem = window.menuAction(QStringLiteral("services:"));
    ASSERT_NE(servicesItem, nullptr);
    EXPECT_FALSE(servicesItem->isVisible());
    QAction *preferences = window.menuAction(QStringLiteral("preferences:"));
    ASSERT_NE(preferences, nullptr);
    EXPECT_FALSE(preferences->shortcut().isEmpty());
    // The sidebar fits the real tools' longest name beside a badge.
    EXPECT_GE(window.sidebarWidth(), OPXSidebarGeometry::kMinimumWidth);
}

TEST(PreferencesWindow, OpensCentredOverTheMainWindow)
{
    const QRect screen(0, 0, 1440, 900);
    EXPECT_EQ(QVPellamyPreferencesWindow::centredOver(QRect(100, 100, 800, 600), QSize(400, 300), screen),
              QPoint(300, 250));
    // Kept on the screen near its edges.
    EXPECT_EQ(QVPellamyPreferencesWindow::centredOver(QRect(-200, -100, 300, 200), QSize(400, 300), screen),
              QPoint(0, 0));
    EXPECT_EQ(QVPellamyPreferencesWindow::centredOver(QRect(1300, 800, 300, 200), QSize(400, 300), screen),
              QPoint(1040, 600));
    EXPECT_EQ(QVPellamyPreferencesWindow::centredOver(QRect(0, 0, 100, 100), QSize(40, 40), QRect()), QPoint(30, 30));
}

#include "Classes/Plugins/DefaultApps/ui/QVDefaultAppPlugin.h"
#include "Classes/Plugins/FilesFinder/QVFilesFinderOutlineModel.h"
#include "Classes/Plugins/FilesFinder/QVFilesFinderResultsModel.h"
#include "Classes/Plugins/FilesFinder/ui/QVFilesFinderPlugin.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenancePlugin.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceWelcomeViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupPluginViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupResultsViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupStatusViewController.h"
#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupManager.h"
#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPlugin.h"
#include "Classes/Plugins/Shredder/ui/OPXShredderPluginViewController.h"
#include "Classes/Plugins/Status/ui/QVStatusPlugin.h"
#include "Classes/Plugins/Uninstaller/QVFileSystemTreeModel.h"
#include "Classes/Plugins/Uninstaller/ui/QVBaseTabController.h"
#include "Classes/Plugins/Uninstaller/ui/QVZuriZodarezerazPlugin.h"
#include "CommonUI/ui/LUNAccentTextField.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/StringTable.h"
#include "core/OPXConstants.h"
#include "core/ui/Boxed/OPXNavigationController.h"
#include "core/ui/Browser/QVBrowserPreviewViewController.h"
#include "core/ui/Controls/OPXActiveTextField.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXElidingButton.h"
#include "core/ui/Controls/OPXHeaderView.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"
#include "core/Extensions/OPXRemovalSummary.h"
#include "Classes/Plugins/DiskUsage/ui/QVDiskUsagePlugin.h"
#include "Classes/Plugins/Duplicates/ui/QVDuplicatesFinderPlugin.h"
#include "tests/support/TreeBuilder.h"

#include <QApplication>
#include <QColumnView>
#include <QHeaderView>
#include <QLabel>
#include <QRegion>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTreeView>

#include <algorithm>
#include <functional>

namespace {

// Why a label's text is not whole where it stands, or an empty text: its
// frame is cut by what holds it, or the text needs more room than the frame.
std::string cutText(const QLabel *label)
{
    if (label->visibleRegion() != QRegion(label->rect()))
        return "the frame is cut";
    if (label->wordWrap()) {
        if (label->minimumSizeHint().width() > label->width())
            return "a word is wider than the frame";
        if (label->heightForWidth(label->width()) > label->height())
            return "the lines are higher than the frame";
    } else if (label->sizeHint().width() > label->width() || label->sizeHint().height() > label->height()) {
        return "the text is larger than the frame";
    }
    return {};
}

// Whether the container shows texts, each of them whole.
bool labelsWhole(const QWidget *container)
{
    int shown = 0;
    for (const QLabel *label : container->findChildren<QLabel *>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        ++shown;
        if (!cutText(label).empty())
            return false;
    }
    return shown > 0;
}

void expectLabelsWhole(const QWidget *container)
{
    int checked = 0;
    for (const QLabel *label : container->findChildren<QLabel *>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        ++checked;
        EXPECT_EQ(cutText(label), std::string()) << label->text().toStdString();
    }
    EXPECT_GT(checked, 0) << "no text was shown";
}

// A text too long for its frame shows its beginning and "…", and the whole
// as its tool tip; one that fits shows whole, without one.
void expectWholeOrElided(const QLabel *label, const QString &whole)
{
    EXPECT_EQ(cutText(label), std::string()) << label->text().toStdString();
    const QString shown = QTextDocumentFragment::fromHtml(label->text()).toPlainText();
    if (shown == whole) {
        EXPECT_TRUE(label->toolTip().isEmpty());
        return;
    }
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\u2026"))) << shown.toStdString();
    EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_EQ(label->toolTip(), whole);
}

// Why the whole of a label's text cannot be read where it stands, or an
// empty text: the label is cut (cutText), or, inside a scroll area, its
// lines do not fit it, the area is cut, or the area does not scroll to its
// end.
std::string unreadableText(const QLabel *label)
{
    const QWidget *viewport = label->parentWidget();
    const auto *area = viewport ? qobject_cast<const QScrollArea *>(viewport->parentWidget()) : nullptr;
    if (!area || area->widget() != label)
        return cutText(label);
    if (label->wordWrap() && label->heightForWidth(label->width()) > label->height())
        return "the lines are higher than the frame";
    if (viewport->visibleRegion() != QRegion(viewport->rect()))
        return "the scroll area is cut";
    if (area->verticalScrollBar()->maximum() + area->viewport()->height() < label->height())
        return "the scroll area does not reach the end of the text";
    return {};
}

// A column of a view is as wide as its widest cell asks.
void expectColumnWhole(QAbstractItemView *view, QHeaderView *header, int column)
{
    EXPECT_GE(header->sectionSize(column), view->sizeHintForColumn(column)) << "column " << column;
}

} // namespace

namespace {

// Every tool's page title lies whole inside the window at the window's
// minimum size: nothing above it, below it or beside it is cut. So do the
// texts that a tool's work brings: the Status heading beside its link and
// button after a scan found junk, Quick Cleanup's closing text and its
// heading after every cleaner cleaned, Shredder's list heading, Default Apps'
// filter buttons, the Uninstaller's preview of a file, the Files Finder's
// presets and the names and sizes of a first scan's results. A text too long
// for its place may end in "…" with the whole as its tool tip.
TEST(PageTitles, WholeAtTheWindowsMinimumSize)
{
    const tw::test::TempEnvironment env;
    tw::test::TreeBuilder home(env.home());
    home.fileOfSize(QStringLiteral("Library/Caches/com.example.Editor/index.bin"), 30000);
    home.fileOfSize(QStringLiteral("Library/Preferences/com.acme.ScribbleNotes.plist"), 300);
    for (int year : {2021, 2022, 2023})
        home.fileOfSize(QStringLiteral("Documents/old-scanned-invoice-%1.pdf").arg(year), 5000 + year);
    tw::test::TreeBuilder(env.root())
        .file(QStringLiteral("Applications/Scribble Notes.app/Contents/Info.plist"),
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
              "<string>com.acme.ScribbleNotes</string></dict></plist>");
    // The product's English names, as the window shows them.
    tw::Bundle::setMainBundlePath(QStringLiteral(TIDEWELL_SOURCE_DIR "/Resources/Bundle"));
    const auto restoreBundle = qScopeGuard([] { tw::Bundle::setMainBundlePath(QString()); });
    QVPluginManager registry(OPXApplicationTools([] { return true; }));
    OPXMainWindowServices services;
    OPXMainWindow window(&registry, services);
    window.show();
    window.resize(1, 1); // held at its minimum size
    QApplication::processEvents();
    const QSize minimum = window.size();
    EXPECT_EQ(minimum, window.minimumSize());
    EXPECT_GE(minimum.width(), std::min(OPXMainWindow::kMinimumSize.width(), window.screen()->availableSize().width()));
    // The smallest the window gets on a screen with room for it; a smaller
    // screen (the offscreen one) holds it smaller still.
    const QSize smallest = OPXMainWindow::kMinimumSize.expandedTo(minimum);

    // Default Apps walks the whole disk when shown; here it walks nothing.
    struct NoApplications : OPXApplicationsSearchEngineProtocol {
        void enumerate(const Visit &) override {}
    };
    for (OPXPluginViewController *tool : registry.plugins()) {
        if (auto *defaultApps = qobject_cast<QVDefaultAppPlugin *>(tool))
            defaultApps->setSearchEngineClass([](const QString &) { return std::make_unique<NoApplications>(); });
    }

    int titles = 0;
    for (OPXPluginViewController *tool : registry.plugins()) {
        window.selectPluginViewWithIdentifier(tool->identifier());
        for (const QSize &size : {minimum, smallest}) {
            window.resize(size);
            QApplication::processEvents();
            QList<QLabel *> shown;
            for (OPXHeaderView *header : tool->findChildren<OPXHeaderView *>()) {
                if (header->isVisible())
                    shown.append(header->titleLabel());
            }
            if (auto *maintenance = qobject_cast<OPXMaintenancePlugin *>(tool))
                shown.append(maintenance->welcomeViewController()->titleLabel());
            for (QLabel *title : shown) {
                SCOPED_TRACE((tool->identifier() + QLatin1Char(' ') + title->text()).toStdString());
                ++titles;
                EXPECT_FALSE(title->text().isEmpty());
                EXPECT_EQ(title->visibleRegion(), QRegion(title->rect())) << "the title's frame is cut";
                const QRect inWindow(title->mapTo(&window, QPoint(0, 0)), title->size());
                EXPECT_TRUE(window.rect().contains(inWindow));
                const int needed = title->wordWrap() ? title->heightForWidth(title->width()) : title->sizeHint().height();
                EXPECT_LE(needed, title->height()) << "the text does not fit its frame";
            }
        }
    }
    EXPECT_GE(titles, 16) << "the tools' headers were found";
    window.resize(smallest);
    const auto tool = [&registry, &window](const QString &identifier) {
        window.selectPluginViewWithIdentifier(identifier);
        QApplication::processEvents();
        return registry.pluginWithIdentifier(identifier);
    };

    {
        SCOPED_TRACE("the Status heading once a scan found junk");
        auto *status = qobject_cast<QVStatusPlugin *>(tool(kOPXStatusPluginIdentifier));
        ASSERT_NE(status, nullptr);
        OPXQuickCleanupStatusViewController *heading = status->quickCleanupStatus();
        const auto found = OPXQuickCleanupStatusViewController::stateFor(true, false, false, 1000, 1000);
        heading->titleTextField()->setText(tw::localizedString(found.title));
        heading->viewScanResults()->setVisible(found.showsResultsLink);
        heading->actionButton()->setText(tw::localizedString(found.buttonTitle));
        EXPECT_TRUE(QTest::qWaitFor([&] { return cutText(heading->titleTextField()).empty(); }, 2000))
            << cutText(heading->titleTextField()) << ": " << heading->titleTextField()->text().toStdString();
        EXPECT_EQ(heading->viewScanResults()->visibleRegion(), QRegion(heading->viewScanResults()->rect()));
    }
    {
        SCOPED_TRACE("Quick Cleanup's closing text");
        auto *quickCleanup = qobject_cast<OPXQuickCleanupPluginViewController *>(tool(kOPXQuickCleanupPluginIdentifier));
        ASSERT_NE(quickCleanup, nullptr);
        quickCleanup->presentResultsScreen();
        auto *results = qobject_cast<OPXQuickCleanupResultsViewController *>(quickCleanup->currentScreen());
        ASSERT_NE(results, nullptr);
        // The longest it gets: some items in a restore point, the others and the Trash gone for good.
        results->titleView()->setInfo(OPXQuickCleanupResultsViewController::resultTextFor(1234, 4800000000ULL, 567, true));
        EXPECT_TRUE(QTest::qWaitFor([&] { return labelsWhole(results->titleView()); }, 2000)) << "waited for the layout";
        expectLabelsWhole(results->titleView());
    }
    {
        SCOPED_TRACE("Quick Cleanup's heading after a clean-up of every cleaner");
        auto *quickCleanup = qobject_cast<OPXQuickCleanupPluginViewController *>(tool(kOPXQuickCleanupPluginIdentifier));
        ASSERT_NE(quickCleanup, nullptr);
        quickCleanup->presentResultsScreen();
        auto *results = qobject_cast<OPXQuickCleanupResultsViewController *>(quickCleanup->currentScreen());
        ASSERT_NE(results, nullptr);
        QStringList names;
        for (OPXQuickCleanupPlugin *cleaner : quickCleanup->QCManager()->plugins())
            names << cleaner->name();
        const QString heading = OPXQuickCleanupResultsViewController::cleanedSubtitleFor(names);
        results->titleView()->setSubtitle(heading);
        QApplication::processEvents();
        expectWholeOrElided(results->titleView()->subtitleLabel(), heading);
        // Shorter again, it shows whole.
        const QString shortHeading = OPXQuickCleanupResultsViewController::cleanedSubtitleFor(names.mid(0, 1));
        results->titleView()->setSubtitle(shortHeading);
        expectWholeOrElided(results->titleView()->subtitleLabel(), shortHeading);
        EXPECT_TRUE(results->titleView()->subtitleLabel()->toolTip().isEmpty());
    }
    {
        SCOPED_TRACE("Shredder's list");
        auto *shredder = qobject_cast<OPXShredderPluginViewController *>(tool(kOPXShredderPluginIdentifier));
        ASSERT_NE(shredder, nullptr);
        shredder->shredderPluginHomeViewControllerDidSelectPaths(
            shredder->homeViewController(), {env.homePath(QStringLiteral("Documents/old-scanned-invoice-2021.pdf"))});
        OPXShredderPluginListViewController *list = shredder->listViewController();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 5000));
        QApplication::processEvents();
        const QString description = tw::localizedString(QStringLiteral("Shredder description"));
        ASSERT_TRUE(description.endsWith(QStringLiteral("Shred."))) << description.toStdString();
        EXPECT_EQ(list->titleView()->subtitle(), description);
        expectWholeOrElided(list->titleView()->subtitleLabel(), description);
    }
    {
        SCOPED_TRACE("Default Apps' filter buttons");
        auto *defaultApps = qobject_cast<QVDefaultAppPlugin *>(tool(kOPXDefaultAppsPluginIdentifier));
        ASSERT_NE(defaultApps, nullptr);
        defaultApps->showFilters(true);
        const QList<QAbstractButton *> buttons = defaultApps->typeButtons() + defaultApps->kindButtons();
        ASSERT_EQ(buttons.size(), 6);
        const auto opened = [&] {
            QAbstractButton *last = buttons.constLast();
            return last->height() >= last->sizeHint().height() && last->visibleRegion() == QRegion(last->rect());
        };
        ASSERT_TRUE(QTest::qWaitFor(opened, 5000)) << "the filters never opened";
        QApplication::processEvents();
        for (QAbstractButton *button : buttons) {
            SCOPED_TRACE(button->text().toStdString());
            auto *title = qobject_cast<OPXElidingButton *>(button);
            ASSERT_NE(title, nullptr);
            const QString shown = title->displayedText();
            if (shown == button->text()) {
                EXPECT_LE(button->sizeHint().width(), button->width()) << "the title is cut";
                EXPECT_TRUE(button->toolTip().isEmpty());
            } else {
                EXPECT_TRUE(shown.endsWith(QStringLiteral("\u2026"))) << shown.toStdString();
                EXPECT_TRUE(button->text().startsWith(shown.chopped(1))) << shown.toStdString();
                EXPECT_EQ(button->toolTip(), button->text());
            }
        }
        EXPECT_EQ(buttons.constLast()->text(), QStringLiteral("Without Application"));
        defaultApps->showFilters(false);
    }
    {
        SCOPED_TRACE("the Uninstaller's preview of a file");
        auto *uninstaller = qobject_cast<QVZuriZodarezerazPlugin *>(tool(kOPXUninstallerPluginIdentifier));
        ASSERT_NE(uninstaller, nullptr);
        uninstaller->rescanItems();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !uninstaller->isScanning(); }, 30000));
        QVBaseTabController *tab = uninstaller->tabController(QStringLiteral("Applications"));
        QVFileSystemTreeModel *model = tab->model();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 1; }, 5000));
        const QModelIndex application = model->index(0, 0);
        tab->browser()->setCurrentIndex(application);
        ASSERT_EQ(model->rowCount(application), 1);
        tab->browser()->setCurrentIndex(model->index(0, 0, application));
        QVBrowserPreviewViewController *preview = tab->previewController();
        ASSERT_TRUE(QTest::qWaitFor([&] { return preview->nameText() == QLatin1String("com.acme.ScribbleNotes.plist")
                                                 && !preview->isCounting(); }, 5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return labelsWhole(preview); }, 3000)) << "waited for the browser to scroll";
        expectLabelsWhole(preview);
    }
    {
        SCOPED_TRACE("the Files Finder's presets and a first scan's results");
        auto *filesFinder = qobject_cast<QVFilesFinderPlugin *>(tool(kOPXFilesFinderPluginIdentifier));
        ASSERT_NE(filesFinder, nullptr);
        QTreeView *outline = filesFinder->outlineView();
        outline->expandAll();
        QApplication::processEvents();
        EXPECT_LE(static_cast<QAbstractItemView *>(outline)->sizeHintForColumn(0), outline->viewport()->width())
            << "a preset's name is cut";
        QVFilesFinderOutlineModel *presets = filesFinder->outlineModel();
        const QModelIndex other = presets->index(2, 0);
        const auto largestDocuments = presets->presetForIndex(presets->index(1, 0, other));
        ASSERT_TRUE(largestDocuments);
        filesFinder->selectPreset(largestDocuments);
        QSignalSpy finished(filesFinder, &QVFilesFinderPlugin::scanFinished);
        filesFinder->startScanAction();
        ASSERT_TRUE(finished.count() == 1 || finished.wait(30000));
        QApplication::processEvents();
        QTableView *table = filesFinder->scanViewTableView();
        ASSERT_EQ(table->model()->rowCount(), 3);
        for (int column : {int(QVFilesFinderResultsModel::NameColumn), int(QVFilesFinderResultsModel::SizeColumn)})
            expectColumnWhole(table, table->horizontalHeader(), column);
    }

    // Showing the tools started their scans of the temporary home: they end
    // before the tools go.
    const QList<OPXPluginViewController *> tools = registry.plugins();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::none_of(tools.begin(), tools.end(), [](auto *tool) { return tool->isScanning(); }); }, 30000));
    for (auto *tool : tools)
        EXPECT_FALSE(tool->isScanning()) << tool->identifier().toStdString();
}

} // namespace

namespace {

// A removal's closing text that names ten items that stayed, in each tool
// that removes, with the window at the smallest size it gets on a 960×600
// screen: every path it names can be read (the header shows the whole text,
// or scrolls to its end), and the tool's buttons stay in the window.
TEST(ClosingTexts, EveryItemThatStayedCanBeReadInTheSmallestWindow)
{
    const tw::test::TempEnvironment env;
    tw::Bundle::setMainBundlePath(QStringLiteral(TIDEWELL_SOURCE_DIR "/Resources/Bundle"));
    const auto restoreBundle = qScopeGuard([] { tw::Bundle::setMainBundlePath(QString()); });
    QVPluginManager registry(OPXApplicationTools([] { return true; }));
    OPXMainWindowServices services;
    OPXMainWindow window(&registry, services);
    window.show();
    window.resize(OPXMainWindow::kMinimumSize);
    QApplication::processEvents();
    ASSERT_EQ(window.size(), OPXMainWindow::kMinimumSize);

    QStringList paths;
    OPXRemovalKept kept;
    for (int i = 1; i <= 10; ++i) {
        paths << env.homePath(QStringLiteral("Documents/Client archive %1/Quarterly report, final version %1.pdf").arg(i));
        kept.add(paths.constLast(), i % 2 ? QStringLiteral("changed since the scan") : QStringLiteral("holds another volume"));
    }
    const QString closing = OPXRemovalSummary(3, 1200000, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
        + QStringLiteral(". ") + kept.sentence();

    const auto show = [&](const QString &identifier) {
        window.selectPluginViewWithIdentifier(identifier);
        QApplication::processEvents();
        return registry.pluginWithIdentifier(identifier);
    };
    struct Row {
        QString identifier;
        std::function<OPXDetailedHeaderView *(OPXPluginViewController *)> header;
    };
    const auto onlyHeader = [](OPXPluginViewController *tool) -> OPXDetailedHeaderView * {
        const QList<OPXPluginHeaderView *> headers = tool->findChildren<OPXPluginHeaderView *>();
        return headers.size() == 1 ? headers.first() : nullptr;
    };
    const Row rows[] = {
        {kOPXDiskUsagePluginIdentifier, onlyHeader},
        {kOPXDuplicatesPluginIdentifier, onlyHeader},
        {kOPXUninstallerPluginIdentifier, onlyHeader},
        {kOPXFilesFinderPluginIdentifier, onlyHeader},
        {kOPXQuickCleanupPluginIdentifier,
         [](OPXPluginViewController *tool) -> OPXDetailedHeaderView * {
             auto *quickCleanup = qobject_cast<OPXQuickCleanupPluginViewController *>(tool);
             quickCleanup->presentResultsScreen();
             auto *results = qobject_cast<OPXQuickCleanupResultsViewController *>(quickCleanup->currentScreen());
             return results ? results->titleView() : nullptr;
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.identifier.toStdString());
        OPXPluginViewController *tool = show(row.identifier);
        ASSERT_NE(tool, nullptr);
        OPXDetailedHeaderView *header = row.header(tool);
        ASSERT_NE(header, nullptr);
        header->setInfo(closing);
        QApplication::processEvents();
        QApplication::processEvents();
        const QLabel *info = header->infoLabel();
        EXPECT_EQ(header->info(), closing);
        for (const QString &path : paths)
            EXPECT_TRUE(header->info().contains(path)) << path.toStdString();
        EXPECT_EQ(unreadableText(info), std::string());
        for (const OPXColoredButton *button : tool->findChildren<OPXColoredButton *>()) {
            if (!button->isVisible())
                continue;
            SCOPED_TRACE(button->text().toStdString());
            const QRect inWindow(button->mapTo(&window, QPoint(0, 0)), button->size());
            EXPECT_TRUE(window.rect().contains(inWindow)) << "a button is pushed out of the window";
            EXPECT_EQ(button->visibleRegion(), QRegion(button->rect())) << "a button is covered";
        }
    }
}

} // namespace
