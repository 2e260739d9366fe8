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
#include "Classes/Plugins/Maintenance/ui/OPXMaintenancePlugin.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceWelcomeViewController.h"
#include "CommonUI/ui/LUNAccentTextField.h"
#include "Platform/Foundation/Bundle.h"
#include "core/ui/Boxed/OPXNavigationController.h"
#include "core/ui/Controls/OPXHeaderView.h"

#include <QApplication>
#include <QLabel>
#include <QRegion>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>

#include <algorithm>

namespace {

// Every tool's page title lies whole inside the window at the window's
// minimum size: nothing above it, below it or beside it is cut.
TEST(PageTitles, WholeAtTheWindowsMinimumSize)
{
    const tw::test::TempEnvironment env;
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
        window.resize(minimum);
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
    EXPECT_GE(titles, 8) << "the tools' headers were found";
    // Showing the tools started their scans of the temporary home: they end
    // before the tools go.
    const QList<OPXPluginViewController *> tools = registry.plugins();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::none_of(tools.begin(), tools.end(), [](auto *tool) { return tool->isScanning(); }); }, 30000));
    for (auto *tool : tools)
        EXPECT_FALSE(tool->isScanning()) << tool->identifier().toStdString();
}

} // namespace
