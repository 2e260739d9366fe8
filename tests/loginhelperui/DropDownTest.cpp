/*
 * Exercises the helper's drop-down from plain geometry up to the whole menulet. The first tests
 * give numbers to static functions and compare rectangles, strokes and window positions.
 * DropDownTest then builds rows, the content view and full menulets on a fake status item, with
 * fake running applications, workspace and notification transport, and drives them by clicks, sent
 * events and notifications. Some tests make folders or mounts while a menulet lives and wait in
 * the event loop until its monitors have caught up. The picture tests draw icons and check that
 * something visible came out.
 */
#include "TestPaths.h"
#include "LoginHelper/OPXDirectoryMonitor.h"
#include "LoginHelper/OPXDiskMonitor.h"
#include "LoginHelper/OPXHelperConstants.h"
#include "LoginHelper/OPXMenuPlacement.h"
#include "LoginHelper/OPXUserNotificationCenter.h"
#include "LoginHelper/ui/OPXMenulet.h"
#include "LoginHelper/ui/OPXMenuletViewController.h"
#include "LoginHelper/ui/OPXMonitorRowView.h"
#include "LoginHelper/ui/OPXPreferencesWindowController.h"
#include "LoginHelper/ui/OPXRowControls.h"
#include "LoginHelper/ui/OPXStatusItemController.h"
#include "core/OPXConstants.h"
#include "Platform/Desktop/ui/StatusItem.h"
#include "Platform/Desktop/ui/ThemeIcon.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/LaunchServices/RunningApplications.h"
#include "Platform/LaunchServices/Workspace.h"
#include "Platform/LaunchServices/WorkspaceFake.h"
#include "Platform/LaunchServices/WorkspaceNotifications.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

namespace {

const quint64 GB = 1000000000ULL;

// A mount made for part of a test (as root): a memory file system of its own,
// or another folder bound there. Undone, lazily if busy, when it goes.
class TestMount {
public:
    static TestMount memory(const QString &point) { return TestMount(QString(), point); }
    static TestMount bind(const QString &folder, const QString &point) { return TestMount(folder, point); }
    // The source's point is emptied; otherwise its destructor would undo the mount while the new
    // owner still uses it.
    TestMount(TestMount &&other) noexcept : m_point(std::exchange(other.m_point, {})) {}
    ~TestMount() { unmount(); }
    bool isMounted() const { return !m_point.isEmpty(); }
    void unmount()
    {
        // The member is cleared before the call, so the destructor does nothing after an explicit
        // unmount(). The byte array that exchange returns lives to the end of the statement, long
        // enough for constData().
        if (!m_point.isEmpty())
            ::umount2(std::exchange(m_point, {}).constData(), MNT_DETACH);
    }

private:
    TestMount(const QString &folder, const QString &point)
    {
        const QByteArray target = QFile::encodeName(point);
        // An empty folder asks for a new tmpfs, otherwise the folder is bound at the point.
        // Without the right to mount the call fails and m_point stays empty, which isMounted()
        // reports; the test then decides whether to skip or go on.
        const int made = folder.isEmpty()
                             ? ::mount("tidewell-scratch", target.constData(), "tmpfs", 0, "mode=0755")
                             : ::mount(QFile::encodeName(folder).constData(), target.constData(), nullptr, MS_BIND, nullptr);
        if (made == 0)
            m_point = target;
    }
    QByteArray m_point;
};

TEST(RowGeometryTest, FramesAreTheDesignsFlipped)
{
    using V = OPXMonitorRowView;
    // Frames have y growing downwards. The two widths show which parts move: Right, Link and
    // Button2 end 8 before the row's edge (200 + 192 = 392 at width 400, 294 + 18 = 312 at 320),
    // and the indicator stretches to 400 - 48 - 8 = 344. Middle has no place in a directory row,
    // so its rectangle is empty.
    struct Row {
        V::Kind kind;
        V::Part part;
        double width;
        QRectF expected;
    } rows[] = {
        {V::DiskRow, V::Icon, 320, {8, 19, 32, 32}},
        {V::DiskRow, V::Top, 320, {48, 13, 150, 17}},
        {V::DiskRow, V::Bottom, 320, {48, 44, 222, 14}},
        {V::DiskRow, V::Right, 400, {200, 13, 192, 17}},
        {V::DiskRow, V::Indicator, 400, {48, 30, 344, 10}},
        {V::DiskRow, V::Link, 320, {242, 27, 70, 17}},
        {V::DiskRow, V::Button1, 400, {354, 48, 18, 18}},
        {V::DiskRow, V::Button2, 320, {294, 48, 18, 18}},
        {V::DirectoryRow, V::Top, 320, {48, 18, 100, 17}},
        {V::DirectoryRow, V::Bottom, 400, {48, 35, 192, 14}},
        {V::DirectoryRow, V::Right, 400, {322, 27, 70, 17}},
        {V::DirectoryRow, V::Middle, 320, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.part));
        EXPECT_EQ(V::frame(row.kind, row.part, row.width), row.expected);
    }
}

TEST(RowGeometryTest, LevelStrokeEnds)
{
    // Zero, negative and NaN values give no stroke at all, and a value above 1 is held at the full
    // length. In a bar 200 wide, 0.5 ends at x = 100 and 1.7 at 197, as far from the right edge as
    // the start is from the left.
    EXPECT_FALSE(OPXColoredProgressIndicator::strokeForValue(200, 0));
    EXPECT_FALSE(OPXColoredProgressIndicator::strokeForValue(200, -0.5));
    EXPECT_FALSE(OPXColoredProgressIndicator::strokeForValue(200, std::nan("")));
    EXPECT_EQ(OPXColoredProgressIndicator::strokeForValue(200, 0.5), QLineF(3, 3, 100, 3));
    EXPECT_EQ(OPXColoredProgressIndicator::strokeForValue(200, 1.7), QLineF(3, 3, 197, 3));
    EXPECT_EQ(OPXColoredProgressIndicator::colorForTint(2), QColor(12, 98, 254));
}

TEST(PlacementTest, Rows)
{
    const QRect screen(0, 0, 1920, 1080), available(0, 28, 1920, 1052);
    const QSize window(320, 430);
    // The window opens 1 below the item with the left edges aligned if it fits: 1500 + 320 = 1820
    // is within 1920. From 1700 it would reach 2020, so the right edges are aligned instead: 1700
    // + 28 - 320 = 1408. Without a screen the right-aligned place is taken too: 1500 + 28 - 320 =
    // 1208. For an item in a bottom panel the window goes above it: 1052 - 430 - 1 = 621.
    struct Row {
        const char *what;
        QRect item, screen, available;
        QPoint expected;
    } rows[] = {
        {"fits", {1500, 0, 28, 28}, screen, available, {1500, 29}},
        {"does not fit", {1700, 0, 28, 28}, screen, available, {1408, 29}},
        {"no screen", {1500, 0, 28, 28}, {}, {}, {1208, 29}},
        {"bottom panel", {1500, 1052, 28, 28}, screen, {0, 0, 1920, 1052}, {1500, 621}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(OPXMenuPlacement::windowOrigin(row.item, window, row.screen, row.available), row.expected);
    }
    // An item without a geometry gets a 28 by 28 square centred on the given point: 100 - 14 = 86
    // and 10 - 14 = -4. A usable rectangle comes back unchanged.
    EXPECT_EQ(OPXMenuPlacement::itemRect(QRect(), QPoint(100, 10)), QRect(86, -4, 28, 28));
    EXPECT_EQ(OPXMenuPlacement::itemRect(QRect(5, 6, 20, 20), QPoint(100, 10)), QRect(5, 6, 20, 20));
}

// Puts fakes in place of the process-wide running applications and workspace, so a test decides
// whether the main application runs and can count launches. The main bundle path points at the
// helper's resources in the source tree.
class DropDownTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        tw::Bundle::setMainBundlePath(QStringLiteral(TIDEWELL_SOURCE_DIR "/Resources/LoginHelper"));
        tw::UserDefaults::setStandardDomain(QStringLiteral("com.zavrin.Tidewell.LoginHelper"));
        // Clears the stored preferences before the defaults are registered, so nothing saved by an
        // earlier test carries over; GalleryImages, for one, leaves the disk monitor switched off.
        for (const QString &key : {kOPXDiskMonitorKey, kOPXTrashMonitorKey, kOPXDownloadsMonitorKey,
                                   kOPXProcessorMonitorKey, kOPXMemoryMonitorKey})
            tw::UserDefaults::standard().removeObject(key);
        OPXPreferences::setUp();
        tw::RunningApplications::setShared(m_running);
        tw::Workspace::setShared(m_workspace);
        auto transport = std::make_unique<OPXFakeNotificationTransport>();
        m_center = std::make_unique<OPXUserNotificationCenter>(
            std::move(transport), std::make_unique<OPXNotificationScheduler>(env().base() + QStringLiteral("/s.plist")));
        tw::test::TreeBuilder tree(env().rootPath(QStringLiteral("Applications/Tidewell.app/Contents")));
        tree.file(QStringLiteral("Info.plist"),
                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                  "<string>com.zavrin.Tidewell</string><key>CFBundleExecutable</key><string>T</string></dict></plist>");
        tree.file(QStringLiteral("MacOS/T"), "#!/bin/sh\n");
    }
    void TearDown() override
    {
        // The centre goes first, while the shared fakes are still installed. The shared pointers
        // are process-wide and would outlive the fixture if they were not cleared.
        m_center.reset();
        tw::Workspace::setShared(nullptr);
        tw::RunningApplications::setShared(nullptr);
        tw::Bundle::setMainBundlePath(QString());
        TempEnvironmentTest::TearDown();
    }
    // Sets the list that the fake reports. The tests emit the matching launch and quit signals
    // themselves, after this call, so that a slot looking up the list finds the new state.
    void setMainRunning(bool running)
    {
        if (running)
            m_running->setApplications({{7, QStringLiteral("/T.app/Contents/MacOS/T"), QStringLiteral("/T.app"),
                                         kOPXMainApplicationBundleIdentifier}});
        else
            m_running->setApplications({});
    }
    std::shared_ptr<tw::RunningApplicationsFake> m_running = std::make_shared<tw::RunningApplicationsFake>();
    std::shared_ptr<tw::WorkspaceFake> m_workspace = std::make_shared<tw::WorkspaceFake>();
    std::unique_ptr<OPXUserNotificationCenter> m_center;
};

TEST_F(DropDownTest, HoverRulesOfTheRows)
{
    OPXDiskMonitor disk(m_center.get(), [](const QString &) { return tw::DiskFigures{500 * GB, 400 * GB, 100 * GB}; });
    OPXMonitorRowView row(OPXMonitorRowView::DiskRow, &disk);
    // isVisible() is true only when the parents are shown as well, so the row has to be shown
    // before its buttons can be checked.
    row.show();
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(&row, &enter);
    EXPECT_TRUE(row.part(OPXMonitorRowView::Button1)->isVisible());
    EXPECT_TRUE(row.part(OPXMonitorRowView::Button2)->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &leave);
    EXPECT_FALSE(row.part(OPXMonitorRowView::Button1)->isVisible());

    setMainRunning(true);
    // The update comes before the second enter event, so that the row has taken in the running
    // main application when the pointer arrives.
    disk.update();
    QApplication::sendEvent(&row, &enter);
    EXPECT_FALSE(row.part(OPXMonitorRowView::Button1)->isVisible()) << "tracksMouse NO: never shown";
}

TEST_F(DropDownTest, ContentButtonFollowsTheMainApplication)
{
    OPXMenuletViewController content;
    content.resize(320, 80);
    EXPECT_EQ(content.button()->text(), QStringLiteral("Open Tidewell"));
    // The button is centred in the 320 wide view, so its middle lies at 160 whatever the label.
    // The tolerance of 1 allows for the halving of odd widths. The check is repeated for "Show
    // Tidewell", since another text may change the width.
    const int centre = content.button()->x() + content.button()->width() / 2;
    EXPECT_NEAR(centre, 160, 1);
    setMainRunning(true);
    emit tw::WorkspaceNotifications::shared().didLaunchApplication(
        tw::WorkspaceNotifications::userInfoForIdentifier(kOPXMainApplicationBundleIdentifier));
    EXPECT_EQ(content.button()->text(), QStringLiteral("Show Tidewell"));
    EXPECT_NEAR(content.button()->x() + content.button()->width() / 2, 160, 1);

    QList<int> codes;
    QObject::connect(&content, &OPXMenuletViewController::didAction, &content, [&](int code) { codes.append(code); });
    // The main application losing the focus (the drop-down opening takes it)
    // leaves the button usable: it raises the running application.
    emit tw::WorkspaceNotifications::shared().didDeactivateApplication(
        tw::WorkspaceNotifications::userInfoForIdentifier(kOPXMainApplicationBundleIdentifier));
    content.menuWillOpen();
    EXPECT_TRUE(content.button()->isEnabled());
    const int activationsBefore = int(m_workspace->launches().size());
    content.buttonAction();
    EXPECT_EQ(int(m_workspace->launches().size()), activationsBefore) << "a running application is raised, not started";

    int quits = 0;
    content.setQuitHandler([&] { ++quits; });
    content.choosePopUpItem(0);
    content.choosePopUpItem(4);
    content.choosePopUpItem(3);
    content.choosePopUpItem(2);
    content.choosePopUpItem(1);
    // After the main application quit the button starts it again.
    setMainRunning(false);
    emit tw::WorkspaceNotifications::shared().didTerminateApplication(
        tw::WorkspaceNotifications::userInfoForIdentifier(kOPXMainApplicationBundleIdentifier));
    content.menuWillOpen();
    EXPECT_TRUE(content.button()->isEnabled());
    EXPECT_EQ(content.button()->text(), QStringLiteral("Open Tidewell"));
    content.buttonAction();
    // Items 3, 2 and 1 report their own number in the order they were chosen, and the last 0 comes
    // from the button's second press. No 4 appears, as quitting goes through the quit handler,
    // which ran once.
    EXPECT_EQ(codes, (QList<int>{0, 3, 2, 1, 0}));
    EXPECT_EQ(quits, 1);
    // One launch in all: the press while the application ran added none, and the press after it
    // quit added this one.
    ASSERT_EQ(m_workspace->launches().size(), 1);
}

TEST_F(DropDownTest, OpeningAndClosingArePostedOnceEach)
{
    // Both folders must exist for the full five rows: 5 * 70 for the rows and 80 for the content
    // below them make 430.
    QDir().mkpath(env().homePath(QStringLiteral(".Trash")));
    QDir().mkpath(env().homePath(QStringLiteral("Downloads")));
    auto item = std::make_unique<tw::FakeStatusItem>();
    tw::FakeStatusItem *fake = item.get();
    fake->setGeometry(QRect(600, 0, 28, 28));
    OPXMenulet menulet(m_center.get(), std::move(item));
    ASSERT_EQ(menulet.rows().size(), 5);
    EXPECT_EQ(menulet.contentView()->height(), 430);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(menulet.rows()[i]->y(), i * 70);

    QObject observer;
    QStringList posted;
    auto &local = tw::NotificationCenter::defaultCenter();
    for (const QString &name : {kOPXStatusItemControllerWillOpenMenuNotification,
                                kOPXStatusItemControllerDidCloseMenuNotification})
        local.addObserver(&observer, name, nullptr, [&](const tw::Notification &n) { posted.append(n.name); });

    OPXStatusItemController *controller = menulet.statusItemController();
    fake->click();
    EXPECT_TRUE(controller->isMenuOpened());
    EXPECT_TRUE(controller->isHighlighted());
    EXPECT_TRUE(m_center->menuOpened());
    // Opening an open menu and, further down, closing a closed one post nothing, so all these
    // calls leave one opening and one closing in the list.
    controller->openMenu();
    fake->click();
    EXPECT_FALSE(controller->isMenuOpened());
    EXPECT_FALSE(m_center->menuOpened());
    fake->click();
    EXPECT_FALSE(controller->isMenuOpened()) << "the click that closed it does not reopen it";
    controller->closeMenu();
    EXPECT_EQ(posted, (QStringList{kOPXStatusItemControllerWillOpenMenuNotification,
                                   kOPXStatusItemControllerDidCloseMenuNotification}));

    // Shortly after a closing a click does not open the menu again. The click above came at once
    // and was ignored; this wait outlasts that span, so the next one opens.
    QTest::qWait(350);
    fake->click();
    ASSERT_TRUE(controller->isMenuOpened());
    // Escape, then an action from the content: each closing once.
    QTest::keyClick(controller->menuWindow(), Qt::Key_Escape);
    EXPECT_FALSE(controller->isMenuOpened());
    EXPECT_EQ(posted.size(), 4);
    menulet.menuletViewControllerDidAction(2);
    EXPECT_EQ(posted.size(), 4);

    // Preferences while open: the window is made once and the drop-down closes.
    QTest::qWait(350);
    fake->click();
    // The click posted the fifth notification and this closing posts the sixth. The repeated
    // action further down finds the menu closed and the window made, so it adds neither.
    menulet.menuletViewControllerDidAction(2);
    EXPECT_FALSE(controller->isMenuOpened());
    auto *window = menulet.preferencesWindow();
    ASSERT_TRUE(window);
    menulet.menuletViewControllerDidAction(2);
    EXPECT_EQ(menulet.preferencesWindow(), window);
    EXPECT_EQ(posted.size(), 6);
}

TEST_F(DropDownTest, AMissingTrashLeavesNoGapUntilItIsMade)
{
    QDir().mkpath(env().homePath(QStringLiteral("Downloads")));
    // No trash may exist at the start, so XDG_DATA_HOME points at a missing folder. It has to stay
    // so while the test waits, since the new trash is made and looked for under it.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const QString missingDataHome = env().homePath(QStringLiteral("no-data"));
    qputenv("XDG_DATA_HOME", missingDataHome.toUtf8());
    OPXMenulet menulet(m_center.get(), std::make_unique<tw::FakeStatusItem>());
    ASSERT_EQ(menulet.monitors().size(), 4);
    // Without the Trash the rows close up: 4 * 70 + 80 = 360, and Downloads takes the fourth place
    // at 3 * 70 = 210.
    EXPECT_EQ(menulet.contentView()->height(), 4 * 70 + 80);
    EXPECT_EQ(menulet.rows()[3]->y(), 210);
    EXPECT_EQ(menulet.rows()[3]->kind(), OPXMonitorRowView::DirectoryRow);
    OPXMonitor *downloads = menulet.monitors()[3];

    // The Trash made later (with the folders above it) gets its row above Downloads.
    ASSERT_TRUE(QDir().mkpath(missingDataHome + QStringLiteral("/Trash/files")));
    const bool joined = QTest::qWaitFor([&] { return menulet.monitors().size() == 5; }, 10000);
    // Put back before the assertion, because a failed ASSERT_TRUE returns from the test at once
    // and would skip this.
    qputenv("XDG_DATA_HOME", dataHome);
    ASSERT_TRUE(joined) << "the Trash's row never joined";
    // The same object one place further down: the Trash's monitor is inserted without remaking
    // this one.
    EXPECT_EQ(menulet.monitors()[4], downloads);
    EXPECT_EQ(menulet.contentView()->height(), 430);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(menulet.rows()[i]->y(), i * 70);
    EXPECT_EQ(menulet.menuContent()->y(), 350);
    EXPECT_EQ(menulet.statusItemController()->menuWindow()->height(), 430);
}

TEST_F(DropDownTest, ATrashFolderMadeLaterJoinsTheTrashRow)
{
    const QString macTrash = env().homePath(QStringLiteral(".Trash"));
    QDir().mkpath(macTrash);
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const QString missingDataHome = env().homePath(QStringLiteral("no-data"));
    qputenv("XDG_DATA_HOME", missingDataHome.toUtf8());
    OPXMenulet menulet(m_center.get(), std::make_unique<tw::FakeStatusItem>());
    ASSERT_EQ(menulet.monitors().size(), 4);
    // With no Downloads folder the fourth and last monitor is the Trash's, covering .Trash alone
    // at first.
    auto *trash = qobject_cast<OPXDirectoryMonitor *>(menulet.monitors()[3]);
    ASSERT_TRUE(trash);
    EXPECT_EQ(trash->paths(), QStringList{macTrash});

    // The freedesktop trash, made by a file manager's first trashing.
    const QString files = missingDataHome + QStringLiteral("/Trash/files");
    ASSERT_TRUE(QDir().mkpath(files));
    const bool joined = QTest::qWaitFor([&] { return trash->paths().size() == 2; }, 10000);
    qputenv("XDG_DATA_HOME", dataHome);
    ASSERT_TRUE(joined) << "the freedesktop trash never joined the row";
    // The freedesktop folder is listed before .Trash although it was made later, and the same
    // monitor object covers both.
    EXPECT_EQ(trash->paths(), (QStringList{files, macTrash}));
    EXPECT_EQ(menulet.monitors().size(), 4) << "one Trash row";
}

// A volume's trash joins the Trash row when the volume is mounted, whatever
// its file system (here a memory file system bound into the volumes folder,
// which is no volume to the volume list), and leaves it when it goes; the
// refresh interval is far off, so only the mount can bring it.
TEST_F(DropDownTest, AVolumesTrashComesAndGoesWithAnyMount)
{
    const QString macTrash = env().homePath(QStringLiteral(".Trash"));
    QDir().mkpath(macTrash);
    const QString scratch = tw::test::TreeBuilder(env().base()).dir(QStringLiteral("scratch"));
    // Mounted outside the Volumes folder, the memory file system is not yet seen as a volume. Its
    // trash is filled there first, so it is complete when the bind mount brings it in.
    TestMount memory = TestMount::memory(scratch);
    if (!memory.isMounted())
        GTEST_SKIP() << "mounting needs root";
    // The name of a trash folder on a volume ends in the user's id, .Trash-1000 for id 1000, so
    // the test uses the id it runs under.
    const QString trashName = QStringLiteral(".Trash-%1").arg(::getuid());
    tw::test::TreeBuilder(scratch).fileOfSize(trashName + QStringLiteral("/files/d"), 700);
    const QString point = tw::test::TreeBuilder(env().root()).dir(QStringLiteral("Volumes/Scratch"));
    // The interval is a static setting: an hour while this menulet is made, then 0 so that later
    // tests do not inherit it.
    OPXMenulet::setFolderRefreshInterval(3600 * 1000);
    OPXMenulet menulet(m_center.get(), std::make_unique<tw::FakeStatusItem>());
    OPXMenulet::setFolderRefreshInterval(0);
    // value(3) gives a null pointer when the list is shorter, which the assertion below turns into
    // a plain failure; indexing past the end would not.
    auto *trash = qobject_cast<OPXDirectoryMonitor *>(menulet.monitors().value(3));
    ASSERT_TRUE(trash);
    ASSERT_EQ(trash->paths(), QStringList{macTrash});

    TestMount volume = TestMount::bind(scratch, point);
    ASSERT_TRUE(volume.isMounted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return trash->paths().size() == 2; }, 10000)) << "the mount went unseen";
    EXPECT_EQ(trash->paths(), (QStringList{macTrash, point + QLatin1Char('/') + trashName + QStringLiteral("/files")}));
    // The path may join before its size has been worked out, so the size gets a wait of its own.
    // .Trash is empty, so the 700 bytes are the volume's file alone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return trash->directorySize() == 700; }, 10000));

    volume.unmount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return trash->paths().size() == 1; }, 10000)) << "the unmount went unseen";
    EXPECT_EQ(trash->paths(), QStringList{macTrash});
}

// A trash made on a volume mounted long before (the first item trashed there)
// joins the Trash row within the refresh interval, though no mount happens.
TEST_F(DropDownTest, ATrashMadeOnAMountedVolumeJoinsTheTrashRow)
{
    const QString macTrash = env().homePath(QStringLiteral(".Trash"));
    QDir().mkpath(macTrash);
    const QString point = tw::test::TreeBuilder(env().root()).dir(QStringLiteral("Volumes/Scratch"));
    // A memory file system where the test may mount; the folder alone shows
    // the same otherwise.
    TestMount volume = TestMount::memory(point);
    // At 200 ms many refreshes fit into the 10 seconds waited below, so the new trash is found
    // without a mount to announce it.
    OPXMenulet::setFolderRefreshInterval(200);
    OPXMenulet menulet(m_center.get(), std::make_unique<tw::FakeStatusItem>());
    OPXMenulet::setFolderRefreshInterval(0);
    auto *trash = qobject_cast<OPXDirectoryMonitor *>(menulet.monitors().value(3));
    ASSERT_TRUE(trash);
    ASSERT_EQ(trash->paths(), QStringList{macTrash});

    const QString files = point + QStringLiteral("/.Trash-%1/files").arg(::getuid());
    tw::test::TreeBuilder(files).fileOfSize(QStringLiteral("d"), 700);
    ASSERT_TRUE(QTest::qWaitFor([&] { return trash->paths().size() == 2; }, 10000))
        << "the volume's trash never joined the row";
    EXPECT_EQ(trash->paths(), (QStringList{macTrash, files}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return trash->directorySize() == 700; }, 10000));
    EXPECT_EQ(menulet.monitors().size(), 4) << "one Trash row";
}

TEST_F(DropDownTest, GalleryImages)
{
    // Saved for a check by eye: normal, low and off rows, and the whole drop-down.
    const QString out = QStringLiteral(TIDEWELL_BUILD_DIR "/gallery/loginhelper");
    QDir().mkpath(out);
    QDir().mkpath(env().homePath(QStringLiteral("Downloads")));
    OPXMenulet menulet(m_center.get(), std::make_unique<tw::FakeStatusItem>());
    // grab() draws a widget without showing it on the screen. The checks prove just that the
    // pictures were written; how they look is left to the eye.
    EXPECT_TRUE(menulet.contentView()->grab().save(out + QStringLiteral("/dropdown.png")));
    // 2 GB left is under the disk's registered threshold of 5000000000 bytes, which makes this the
    // low row.
    OPXDiskMonitor low(m_center.get(), [](const QString &) { return tw::DiskFigures{500 * GB, 498 * GB, 2 * GB}; });
    OPXMonitorRowView lowRow(OPXMonitorRowView::DiskRow, &low);
    EXPECT_TRUE(lowRow.grab().save(out + QStringLiteral("/row-low.png")));
    OPXPreferences prefs(kOPXDiskMonitorKey);
    prefs.setEnabled(false);
    prefs.save();
    EXPECT_TRUE(lowRow.grab().save(out + QStringLiteral("/row-off.png")));
}


// Pictures a user sees: drawn, not stand-in letters. Without a theme every
// one comes from the helper's own drawings; with the machine's theme the rows
// take its icons where it has them.
TEST_F(DropDownTest, TheTrayAndEveryRowShowRealPictures)
{
    // The theme's name and search paths belong to the whole process, so they are kept here and put
    // back at the end.
    const QString savedTheme = QIcon::themeName();
    const QStringList savedPaths = QIcon::themeSearchPaths();
    const QStringList names = {QStringLiteral("DiskIcon"),  QStringLiteral("ProcessorIcon"),   QStringLiteral("MemoryIcon"),
                               QStringLiteral("TrashIcon"), QStringLiteral("DownloadsFolder"), QStringLiteral("CautionBadgeIcon"),
                               QStringLiteral("Disk"),      QStringLiteral("Monitor"),         QStringLiteral("TrashCan")};
    // An image with something drawn in it, not an empty or blank square.
    const auto drawn = [](const QIcon &icon) {
        // Counts the pixels that are not fully transparent. A 32 by 32 image has 1024, of which
        // more than 102 must be drawn; a null image fails at once.
        const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            return false;
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 0;
        return opaque > image.width() * image.height() / 10;
    };

    // The search path names a folder without icons, so no theme lookup succeeds and each name has
    // to fall back to an .svg file.
    QIcon::setThemeSearchPaths({env().base() + QStringLiteral("/no-icons")});
    QIcon::setThemeName(QStringLiteral("none"));
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const OPXHelperImageSource source = OPXHelperImageSourceFor(name);
        EXPECT_TRUE(source.themeName.isEmpty());
        EXPECT_TRUE(source.file.endsWith(QStringLiteral(".svg"))) << source.file.toStdString();
        EXPECT_TRUE(drawn(OPXHelperImage(name)));
    }
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark panel" : "light panel");
        const QColor window = dark ? QColor(40, 40, 40) : QColor(240, 240, 240);
        EXPECT_TRUE(drawn(OPXStatusBarImage(QString(), window)));
    }
    EXPECT_TRUE(drawn(OPXProductImage()));
    {
        OPXMenulet menulet(m_center.get(), std::make_unique<tw::FakeStatusItem>());
        // The cast holds because the menulet was given a FakeStatusItem just above.
        auto &item = static_cast<tw::FakeStatusItem &>(menulet.statusItemController()->statusItem());
        EXPECT_TRUE(drawn(item.icon())) << "the tray icon";
        for (OPXMonitorRowView *row : menulet.rows())
            EXPECT_FALSE(static_cast<QLabel *>(row->part(OPXMonitorRowView::Icon))->pixmap().isNull());
    }

    // The machine's theme, when it has one: its icons win.
    QStringList paths = savedPaths;
    paths << QStringLiteral("/usr/share/icons");
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QString());
    tw::useDesktopIconTheme();
    // What a machine's theme holds differs, so the theme's name is expected only where it has the
    // icon. The pictures must come out either way.
    if (QIcon::hasThemeIcon(QStringLiteral("drive-harddisk")))
        EXPECT_EQ(OPXHelperImageSourceFor(QStringLiteral("DiskIcon")).themeName, QStringLiteral("drive-harddisk"));
    if (QIcon::hasThemeIcon(QStringLiteral("folder-download")))
        EXPECT_EQ(OPXHelperImageSourceFor(QStringLiteral("DownloadsFolder")).themeName, QStringLiteral("folder-download"));
    for (const QString &name : names)
        EXPECT_TRUE(drawn(OPXHelperImage(name))) << name.toStdString();

    QIcon::setThemeSearchPaths(savedPaths);
    QIcon::setThemeName(savedTheme);
}

TEST(TrayImageTest, TheGlyphStandsOutOnThePanel)
{
    const QColor light(240, 240, 240), dark(40, 40, 40);
    // GNOME counts as having a dark panel even with a light window colour, alone or as one entry
    // of a list such as ubuntu:GNOME. The other rows go by the window colour: KDE is light with
    // the light one and dark with the dark one.
    const struct {
        const char *desktop;
        QColor window;
        bool darkPanel;
    } rows[] = {
        {"GNOME", light, true},  {"ubuntu:GNOME", light, true}, {"KDE", light, false},
        {"KDE", dark, true},     {"", light, false},            {"XFCE", dark, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.desktop) + " " + row.window.name().toStdString());
        EXPECT_EQ(OPXPanelIsDark(QString::fromLatin1(row.desktop), row.window), row.darkPanel);
    }
    // The name tells the glyph's shade, not the panel's: a dark panel takes the light glyph.
    EXPECT_EQ(OPXStatusBarImageName(true), QStringLiteral("StatusBarIcon-light"));
    EXPECT_EQ(OPXStatusBarImageName(false), QStringLiteral("StatusBarIcon-dark"));
}

} // namespace
