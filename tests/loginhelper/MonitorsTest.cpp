/*
 * Runs the disk, directory, processor and memory monitors of the helper and checks the rows they
 * show, the notifications they send and the launches their buttons cause. Readings come from
 * functions passed in, from files in a temporary home or from a replaced proc folder, and a fake
 * clock sets the time for the daily limit. Results are read from the monitor's row, a fake
 * notification transport and a fake workspace. Saved preferences reach a living monitor at once,
 * so changing them is also a way to drive it. Folder sizes are measured in the background and have
 * to be awaited. Each monitor uses the fixture's notification centre and is a local of its test,
 * so it is gone before TearDown destroys the centre.
 */
#include "LoginHelper/OPXDirectoryMonitor.h"
#include "LoginHelper/OPXDiskMonitor.h"
#include "LoginHelper/OPXHelperConstants.h"
#include "LoginHelper/OPXSamplingMonitor.h"
#include "LoginHelper/OPXUserNotificationCenter.h"
#include "core/OPXConstants.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/LaunchServices/RunningApplications.h"
#include "Platform/LaunchServices/Workspace.h"
#include "Platform/LaunchServices/WorkspaceFake.h"
#include "Platform/LaunchServices/WorkspaceNotifications.h"
#include "tests/loginhelper/HelperTestSupport.h"
#include "Common/LUNByteCountFormatter.h"
#include "Common/LUNDiskVolume.h"
#include "Platform/Hardware/DiskFigures.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LoopMount.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/TreeBuilder.h"

#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QThreadPool>
#include <QTest>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// A fixed time in UTC, so that notification stamps can be compared exactly.
const QDateTime kStart(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
// Decimal, as the disk row's texts are: 500 * GB reads "500 GB".
const quint64 GB = 1000000000ULL;

// Gives each test fresh fakes, a notification centre and an installed main application for the
// buttons to launch.
class MonitorsTest : public tw::test::HelperTest {
protected:
    void SetUp() override
    {
        HelperTest::SetUp();
        // Has to follow the base SetUp, which selects the helper's settings domain and removes the
        // monitors' old keys.
        OPXPreferences::setUp();
        tw::RunningApplications::setShared(m_running);
        tw::Workspace::setShared(m_workspace);
        auto transport = std::make_unique<OPXFakeNotificationTransport>();
        // The pointer is taken before the transport moves into the centre, which owns it from then
        // on.
        m_transport = transport.get();
        m_center = std::make_unique<OPXUserNotificationCenter>(
            std::move(transport),
            std::make_unique<OPXNotificationScheduler>(env().base() + QStringLiteral("/schedule.plist")));
        // The buttons look up the main application by its identifier, so a bundle has to be
        // installed. Its program is never run, because the fake workspace merely records the
        // launch.
        tw::test::TreeBuilder tree(env().rootPath(QStringLiteral("Applications/Tidewell.app/Contents")));
        tree.file(QStringLiteral("Info.plist"),
                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                  "<string>com.zavrin.Tidewell</string><key>CFBundleExecutable</key><string>T</string></dict></plist>");
        tree.file(QStringLiteral("MacOS/T"), "#!/bin/sh\n");
    }
    void TearDown() override
    {
        // Destroys the transport too, so m_transport must not be used after this line.
        m_center.reset();
        tw::Workspace::setShared(nullptr);
        tw::RunningApplications::setShared(nullptr);
        // The hardware roots and the trash resolver belong to the whole process. Some resolvers
        // set below capture the test object, which is about to go away.
        tw::HardwareRoots::reset();
        OPXDirectoryMonitor::setTrashFolderResolver({});
        HelperTest::TearDown();
    }
    // Saving is enough to make a running monitor read again and rebuild its row; no update() is
    // needed afterwards.
    void setThreshold(const QString &key, quint64 threshold, bool notifies = true)
    {
        OPXPreferences prefs(key);
        prefs.setThreshold(threshold);
        prefs.setNotifies(notifies);
        prefs.save();
    }
    // Saving false stops a running monitor at once.
    void setEnabled(const QString &key, bool enabled)
    {
        OPXPreferences prefs(key);
        prefs.setEnabled(enabled);
        prefs.save();
    }

    std::shared_ptr<tw::RunningApplicationsFake> m_running = std::make_shared<tw::RunningApplicationsFake>();
    std::shared_ptr<tw::WorkspaceFake> m_workspace = std::make_shared<tw::WorkspaceFake>();
    // Borrowed from m_center and valid as long as that exists.
    OPXFakeNotificationTransport *m_transport = nullptr;
    std::unique_ptr<OPXUserNotificationCenter> m_center;
};

TEST_F(MonitorsTest, DiskMonitorWarnsOnceADayAndKeepsTheStamp)
{
    tw::test::FakeClock clock(kStart);
    // The order is size, used, free. No threshold is set in this test, so the default of 5 GB
    // applies and 4 GB free is low.
    tw::DiskFigures reading{500 * GB, 496 * GB, 4 * GB};
    OPXDiskMonitor monitor(m_center.get(), [&](const QString &) { return reading; });
    // The constructor has already started the monitor, taken the first reading and sent the
    // notification, without any update() call.
    ASSERT_TRUE(monitor.isStarted());
    EXPECT_TRUE(monitor.row().badge);
    EXPECT_TRUE(monitor.row().redText);
    EXPECT_EQ(monitor.row().tint, 0);
    EXPECT_EQ(monitor.row().bottomLabel, QStringLiteral("Low on disk space"));
    EXPECT_EQ(monitor.row().rightLabel, QStringLiteral("4 GB free"));
    ASSERT_EQ(m_transport->delivered.size(), 1);
    EXPECT_EQ(m_transport->delivered[0].title, QStringLiteral("Running low on disk space"));
    EXPECT_EQ(OPXPreferences(kOPXDiskMonitorKey).lastNotificationDate(), kStart);
    // Four fifths of the threshold calls for the shortest interval.
    EXPECT_EQ(monitor.pendingInterval(), 60);

    // One hour later the daily limit holds the second notification back, while the row goes on
    // showing the low state.
    clock.advance(3600);
    monitor.update();
    EXPECT_EQ(m_transport->delivered.size(), 1);
    EXPECT_TRUE(monitor.row().badge);

    // Dropped by the gateway (the drop-down is open), stamped all the same.
    clock.advance(90000);
    // 93600 seconds have passed since the first notification, more than a day, so another one is
    // due and only the open menu keeps it from being delivered.
    m_center->setMenuOpened(true);
    monitor.update();
    EXPECT_EQ(m_transport->delivered.size(), 1);
    // The stamp moves on although nothing was shown, so the dropped warning is not tried again at
    // the next update but a day later.
    EXPECT_EQ(OPXPreferences(kOPXDiskMonitorKey).lastNotificationDate(), kStart.addSecs(93600));
}

TEST_F(MonitorsTest, DiskMonitorStates)
{
    tw::test::FakeClock clock(kStart);
    tw::DiskFigures reading{500 * GB, 495 * GB, 5 * GB};
    // The function refers to the local variable, so assigning to reading changes what the monitor
    // sees at its next read.
    OPXDiskMonitor monitor(m_center.get(), [&](const QString &) { return reading; });
    EXPECT_FALSE(monitor.row().badge) << "exactly at the threshold: the normal row";
    EXPECT_EQ(monitor.row().bottomLabel, QStringLiteral("495 GB used of 500 GB"));
    EXPECT_EQ(m_transport->delivered.size(), 1) << "…yet a notification is due";

    // Turning notifications off also turns the low state off: 1 GB free is far below 5 GB, yet the
    // row stays normal.
    setThreshold(kOPXDiskMonitorKey, 5 * GB, false);
    reading = {500 * GB, 499 * GB, 1 * GB};
    monitor.update();
    EXPECT_FALSE(monitor.row().badge);
    EXPECT_EQ(monitor.row().tint, 2);

    reading = {};
    // The save alone makes the monitor take the empty reading; there is no update() between this
    // line and the checks.
    setThreshold(kOPXDiskMonitorKey, 5 * GB, true);
    EXPECT_FALSE(monitor.row().badge) << "an unreadable volume is not low";
    EXPECT_EQ(monitor.pendingInterval(), 60);
    // The level is used / (used + free), and 0 / 0 is not a number. Whatever draws the row has to
    // cope with that.
    EXPECT_TRUE(std::isnan(monitor.row().level));

    setEnabled(kOPXDiskMonitorKey, false);
    EXPECT_FALSE(monitor.isStarted());
    EXPECT_FALSE(monitor.row().linkHidden);
    // -1 means that no further reading is scheduled.
    EXPECT_EQ(monitor.pendingInterval(), -1);
    reading = {500 * GB, 400 * GB, 100 * GB};
    monitor.turnOn();
    EXPECT_TRUE(monitor.isStarted());
    EXPECT_EQ(monitor.row().rightLabel, QStringLiteral("100 GB free")) << "read at once";
    // 100 GB is 20 times the threshold, which gives the longest interval.
    EXPECT_EQ(monitor.pendingInterval(), 300);
}

// The row gives the figures the main window gives: the volume's size (the
// Status screen's volume line, the Free Space Cleaner's "Capacity"), df's
// Used and Avail, and the bar the Status screen draws (a share of Used +
// Avail). The blocks reserved for root are neither used nor free, and the
// low-space rule looks at the space the user can fill.
TEST_F(MonitorsTest, DiskFiguresAreTheMainWindows)
{
    tw::test::FakeClock clock(kStart);
    struct statvfs st {};
    st.f_frsize = 4096;
    st.f_blocks = 1000000;
    st.f_bfree = 300000;  // free for root
    st.f_bavail = 250000; // free for the user: 50000 blocks are reserved
    // In blocks of 4096 bytes, the size is 1000000 (4.096 GB), used is 1000000 - 300000 = 700000
    // (2.867 GB) and free is 250000 (1.024 GB). The level is 700000 / 950000, about 0.74, and not
    // 0.7 of the size.
    const tw::DiskFigures figures = tw::diskFiguresFromStatistics(st);

    // 1.1 GB: more than the user may write (1.02 GB), less than root may (1.23 GB).
    setThreshold(kOPXDiskMonitorKey, 1100000000ULL, false);
    // Notifications are off, so the normal row with its figures shows although 1.024 GB is below
    // the threshold.
    OPXDiskMonitor monitor(m_center.get(), [&](const QString &) { return figures; });
    EXPECT_EQ(monitor.row().bottomLabel, QStringLiteral("2.9 GB used of 4.1 GB")) << qPrintable(monitor.row().bottomLabel);
    EXPECT_EQ(monitor.row().rightLabel, QStringLiteral("1 GB free")) << qPrintable(monitor.row().rightLabel);
    EXPECT_DOUBLE_EQ(monitor.row().level, double(figures.used) / double(figures.used + figures.free));

    // The figures stay the same; the switch alone brings the low state. Judged by root's free
    // space of 1.23 GB, the volume would not be low.
    setThreshold(kOPXDiskMonitorKey, 1100000000ULL, true);
    EXPECT_TRUE(monitor.row().badge) << "low on the space the user can fill";
    ASSERT_EQ(m_transport->delivered.size(), 1);
    EXPECT_EQ(m_transport->delivered[0].title, QStringLiteral("Running low on disk space"));
}

// The same on a real volume whose reserved blocks make Used + Avail far
// less than its size (an ext4 image keeping half its blocks for root, as the
// startup volume): the row reads the startup volume as the Status screen
// does, and says the size the main window says.
TEST_F(MonitorsTest, DiskRowOfAVolumeWithReservedBlocksSaysTheMainWindowsSize)
{
    // The variable tells the two runs of this test apart. Without it the test starts itself again
    // in its own mount namespace and returns; with it, the second run does the actual work, so its
    // mounts stay out of the system's namespace.
    constexpr const char *kInOwnNamespace = "TIDEWELL_TEST_DISK_ROW_NAMESPACE";
    if (!qEnvironmentVariableIsSet(kInOwnNamespace)) {
        if (::geteuid() != 0 || !tw::test::canUseMountNamespaces() || ::access("/dev/loop-control", R_OK | W_OK) != 0)
            GTEST_SKIP() << "mounting a loop device needs root and mount namespaces";
        tw::test::rerunInOwnMountNamespace(kInOwnNamespace);
        return;
    }
    const QString image = env().base() + QStringLiteral("/volume.img");
    const QString volume = tw::test::TreeBuilder(env().base()).dir(QStringLiteral("volume"));
    const QString content = tw::test::TreeBuilder(env().base()).dir(QStringLiteral("content"));
    ASSERT_TRUE(tw::test::makeExt4Image(content, image));
    QProcess tune;
    // Raises the blocks reserved for root to 50 percent. This is done on the image file before it
    // is mounted.
    tune.start(QStringLiteral("/sbin/tune2fs"), {QStringLiteral("-m"), QStringLiteral("50"), image});
    ASSERT_TRUE(tune.waitForFinished(60000) && tune.exitCode() == 0) << tune.readAllStandardError().constData();
    ASSERT_TRUE(tw::test::mountThroughLoop(QFile::encodeName(image), QFile::encodeName(volume), QFile::encodeName(env().base())));
    // Makes the mounted image the startup volume for the calls below.
    qputenv("TIDEWELL_ROOT", QFile::encodeName(volume));

    const std::optional<tw::DiskFigures> shown = tw::startupVolumeFigures(); // the Status screen's source
    ASSERT_TRUE(shown);
    // If the reservation had not taken effect, used + free would come close to the size and the
    // comparisons below could not tell the two apart.
    ASSERT_LT(shown->used + shown->free, shown->size * 3 / 4) << "the image keeps no blocks for root";
    const LUNDiskVolume capacity(volume); // the Free Space Cleaner's row
    EXPECT_EQ(capacity.size(), shown->size);
    EXPECT_EQ(capacity.freeSize(), shown->free);

    setThreshold(kOPXDiskMonitorKey, 1, false); // the row's figures, not the low state
    // Without a reading function the monitor reads the startup volume itself, which is the path
    // under test here.
    OPXDiskMonitor monitor(m_center.get());
    ASSERT_TRUE(monitor.isStarted());
    // The expected texts are built from the measured figures, since the exact sizes depend on how
    // the file system was made.
    const auto text = [](quint64 bytes) { return LUNByteCountFormatter::stringFromByteCount(qint64(bytes), 0); };
    EXPECT_EQ(monitor.row().bottomLabel, QStringLiteral("%1 used of %2").arg(text(shown->used), text(shown->size)));
    EXPECT_EQ(monitor.row().rightLabel, QStringLiteral("%1 free").arg(text(shown->free)));
    EXPECT_DOUBLE_EQ(monitor.row().level, double(shown->used) / double(shown->used + shown->free));
    ::umount2(QFile::encodeName(volume).constData(), MNT_DETACH);
}

TEST_F(MonitorsTest, DiskButtonsFollowTheMainApplication)
{
    OPXDiskMonitor monitor(m_center.get(), [](const QString &) { return tw::DiskFigures{500 * GB, 400 * GB, 100 * GB}; });
    EXPECT_TRUE(monitor.row().tracksMouse);
    // Switched off before the signals come, to show that the buttons follow the main application
    // even when the monitor does not run.
    setEnabled(kOPXDiskMonitorKey, false);
    // The signal is sent by hand on the shared object, so no application has to start. While the
    // main application runs, the row hides its buttons.
    emit tw::WorkspaceNotifications::shared().didLaunchApplication(
        tw::WorkspaceNotifications::userInfoForIdentifier(kOPXMainApplicationBundleIdentifier));
    EXPECT_TRUE(monitor.row().buttonsHidden);
    emit tw::WorkspaceNotifications::shared().didTerminateApplication(
        tw::WorkspaceNotifications::userInfoForIdentifier(kOPXMainApplicationBundleIdentifier));
    EXPECT_TRUE(monitor.row().tracksMouse) << "also while off";

    monitor.buttonHovered(1);
    EXPECT_TRUE(monitor.row().hintShown);
    EXPECT_EQ(monitor.row().hintLabel, QStringLiteral("Review your disk usage"));
    // The row has no hint for button 3, so the text of button 1 stays.
    monitor.buttonHovered(3);
    EXPECT_EQ(monitor.row().hintLabel, QStringLiteral("Review your disk usage"));
    monitor.buttonUnhovered(1);
    EXPECT_FALSE(monitor.row().hintShown);

    monitor.buttonAction(2);
    ASSERT_EQ(m_workspace->launches().size(), 1);
    // The cleanup button passes "-plugin" and nine identifiers.
    EXPECT_EQ(m_workspace->launches()[0].arguments->size(), 10);
}

TEST_F(MonitorsTest, DirectoryMonitorCountsAndWarns)
{
    tw::test::FakeClock clock(kStart);
    tw::test::TreeBuilder trash(env().homePath(QStringLiteral(".Trash")));
    // The folder has to exist before create() is called, because a monitor is not made for a
    // missing one.
    trash.dir(QString());
    setThreshold(kOPXTrashMonitorKey, 2000);
    auto monitor = OPXDirectoryMonitor::create(OPXDirectoryMonitor::TrashDirectory, m_center.get(), 200);
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->row().topLabel, QStringLiteral("Trash"));
    // The first measurement runs in the background, so the row shows its count only after a while.
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->row().bottomLabel == QStringLiteral("0 items"); }, 5000));
    EXPECT_TRUE(monitor->row().buttonsHidden) << "empty folder: no button";

    trash.fileOfSize(QStringLiteral("one"), 1000);
    // Nothing tells the monitor about the new file; it has to notice the change in the folder by
    // itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->directorySize() == 1000; }, 5000));
    EXPECT_EQ(monitor->row().bottomLabel, QStringLiteral("1 item"));
    EXPECT_EQ(monitor->row().sizeLabel, QStringLiteral("1 KB"));
    EXPECT_TRUE(monitor->row().tracksButton2);

    // Hidden files count as well: 1000 + 1000 reaches the threshold of 2000 exactly, and that is
    // already over.
    trash.fileOfSize(QStringLiteral(".hidden"), 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_transport->delivered.size() == 1; }, 5000));
    EXPECT_TRUE(monitor->row().badge);
    EXPECT_EQ(monitor->row().bottomLabel, QStringLiteral("Overfilled (2 KB threshold)"));
    EXPECT_EQ(m_transport->delivered[0].title, QStringLiteral("Trash size is getting large"));

    monitor->buttonAction(2);
    ASSERT_EQ(m_workspace->launches().size(), 1);
    EXPECT_EQ(m_workspace->launches()[0].arguments,
              (QStringList{QStringLiteral("-plugin"), QStringLiteral("63re80xj53"), QStringLiteral("1515xx00xx1515")}));
}

// The row counts every trash folder of the user (the freedesktop trash's
// files/, ~/.Trash and other volumes' trash), each once, as Quick Cleanup's
// junk does: a folder reached under a second name neither adds to the size
// and items nor brings the warning.
TEST_F(MonitorsTest, TheTrashRowCountsEveryTrashFolderOnce)
{
    tw::test::FakeClock clock(kStart);
    const QString freedesktop = env().homePath(QStringLiteral(".local/share/Trash"));
    // Sizes per place are 3000 in the freedesktop trash, 500 in ~/.Trash and 700 on the volume.
    // All three give 4200 and 4 items, because a folder with its contents is one item and the
    // .trashinfo files are not counted.
    const struct {
        const char *name;
        bool linkedMacTrash; // ~/.Trash is a link to the freedesktop files/ folder
        bool volumeTrash;    // a volume holds the user's .Trash-<uid> too
        bool linkedVolume;   // and the volumes folder links to that volume under another name
        QString bottomLabel;
        quint64 size;
    } rows[] = {
        {"both folders", false, false, false, QStringLiteral("3 items"), 3500},
        {"~/.Trash links to the freedesktop trash", true, false, false, QStringLiteral("2 items"), 3000},
        {"and another volume's trash", false, true, false, QStringLiteral("4 items"), 4200},
        {"a volume reached under two names", false, true, true, QStringLiteral("4 items"), 4200},
    };
    const QString volume = env().rootPath(QStringLiteral("Volumes/Stick"));
    const QString volumeLink = env().rootPath(QStringLiteral("Volumes/Stick 1"));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row builds its folders anew, so what the row before left behind is removed first.
        QDir(volume).removeRecursively();
        QFile::remove(volumeLink);
        if (row.volumeTrash) {
            // The user's number is part of the folder name, so the trash of another user on the
            // same volume has a different one.
            tw::test::TreeBuilder stick(volume + QStringLiteral("/.Trash-%1").arg(::getuid()));
            stick.fileOfSize(QStringLiteral("files/d"), 700);
            stick.file(QStringLiteral("info/d.trashinfo"), "[Trash Info]\nPath=/media/stick/d\n");
        }
        if (row.linkedVolume) {
            ASSERT_TRUE(QFile::link(volume, volumeLink));
        }
        QDir(freedesktop).removeRecursively();
        // ~/.Trash may be a link or a real folder. The link is taken away first, so the recursive
        // removal deals with a folder and does not go through a link.
        QFile::remove(env().homePath(QStringLiteral(".Trash")));
        QDir(env().homePath(QStringLiteral(".Trash"))).removeRecursively();
        tw::test::TreeBuilder trash(freedesktop);
        trash.fileOfSize(QStringLiteral("files/a"), 1000);
        trash.fileOfSize(QStringLiteral("files/folder/b"), 2000);
        trash.file(QStringLiteral("info/a.trashinfo"), "[Trash Info]\nPath=/home/u/a\n");
        trash.file(QStringLiteral("info/folder.trashinfo"), "[Trash Info]\nPath=/home/u/folder\n");
        tw::test::TreeBuilder home(env().home());
        if (row.linkedMacTrash)
            home.symlink(QStringLiteral(".Trash"), freedesktop + QStringLiteral("/files"));
        else
            home.fileOfSize(QStringLiteral(".Trash/c"), 500);
        // Over it only when a folder counts twice.
        setThreshold(kOPXTrashMonitorKey, 4500);

        auto monitor = OPXDirectoryMonitor::create(OPXDirectoryMonitor::TrashDirectory, m_center.get(), 200);
        ASSERT_TRUE(monitor);
        ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->row().bottomLabel == row.bottomLabel; }, 5000))
            << qPrintable(monitor->row().bottomLabel);
        EXPECT_EQ(monitor->directorySize(), row.size);
        // The largest correct sum, 4200, stays below the threshold of 4500. Counting the volume
        // twice would give 4900, and counting the linked freedesktop trash twice 6000.
        EXPECT_FALSE(monitor->row().badge);
        EXPECT_TRUE(m_transport->delivered.isEmpty());
    }
    QFile::remove(volumeLink);

    // A change in either folder is counted, and the threshold is the sum's.
    setThreshold(kOPXTrashMonitorKey, 4000);
    QDir(volume).removeRecursively();
    QDir(freedesktop).removeRecursively();
    QFile::remove(env().homePath(QStringLiteral(".Trash")));
    QDir(env().homePath(QStringLiteral(".Trash"))).removeRecursively();
    tw::test::TreeBuilder(freedesktop).fileOfSize(QStringLiteral("files/a"), 3000);
    tw::test::TreeBuilder mac(env().homePath(QStringLiteral(".Trash")));
    mac.dir(QString());
    auto monitor = OPXDirectoryMonitor::create(OPXDirectoryMonitor::TrashDirectory, m_center.get(), 200);
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->directorySize() == 3000; }, 5000));
    EXPECT_FALSE(monitor->row().badge);
    // Neither folder passes 4000 alone: 3000 and 1500 are over only as a sum of 4500.
    mac.fileOfSize(QStringLiteral("c"), 1500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_transport->delivered.size() == 1; }, 5000));
    EXPECT_EQ(monitor->directorySize(), 4500u);
    EXPECT_TRUE(monitor->row().badge);
    EXPECT_EQ(m_transport->delivered[0].title, QStringLiteral("Trash size is getting large"));
}

// A folder that joins the Trash row while the size is being measured is
// measured too: the measure under way counts only the folders it started
// with, so another follows it.
TEST_F(MonitorsTest, AFolderThatJoinsWhileTheSizeIsMeasuredIsCounted)
{
    const QString home = env().homePath(QStringLiteral("first-trash"));
    const QString volume = env().homePath(QStringLiteral("volume-trash"));
    tw::test::TreeBuilder(home).fileOfSize(QStringLiteral("a"), 300);
    tw::test::TreeBuilder(volume).fileOfSize(QStringLiteral("d"), 700);
    // The resolver returns the current content of this list, so appending to it later is how a
    // folder joins.
    QStringList folders{home};
    OPXDirectoryMonitor::setTrashFolderResolver([&folders] { return folders; });

    // Every worker of the pool waits, so the first measure stays under way.
    QThreadPool *pool = QThreadPool::globalInstance();
    // Starts with no permits, so each worker blocks until the release below. The workers refer to
    // it, so the pool has to be done before it goes out of scope.
    QSemaphore release;
    const int workers = pool->maxThreadCount();
    for (int i = 0; i < workers; ++i)
        pool->start([&release] { release.acquire(); });
    // Its first measurement queues behind the blocked workers and knows only the first folder.
    auto monitor = OPXDirectoryMonitor::create(OPXDirectoryMonitor::TrashDirectory, m_center.get(), 200);
    ASSERT_TRUE(monitor);
    folders << volume;
    // The list of paths grows at once, while the size has to wait for a second measurement.
    monitor->refreshFolders();
    EXPECT_EQ(monitor->paths(), (QStringList{home, volume}));
    release.release(workers);

    // 300 + 700 = 1000; a lone first measurement would stay at 300. This is an EXPECT so that the
    // clean-up below still runs after a failure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor->directorySize() == 1000; }, 10000))
        << "stayed at " << monitor->directorySize();
    pool->waitForDone();
    // The resolver refers to the local list and must not outlive it.
    OPXDirectoryMonitor::setTrashFolderResolver({});
}

TEST_F(MonitorsTest, DownloadsNeverNotifies)
{
    tw::test::FakeClock clock(kStart);
    tw::test::TreeBuilder downloads(env().homePath(QStringLiteral("Downloads")));
    downloads.fileOfSize(QStringLiteral("big file"), 5000);
    setThreshold(kOPXDownloadsMonitorKey, 1000);
    auto monitor = OPXDirectoryMonitor::create(OPXDirectoryMonitor::DownloadsDirectory, m_center.get(), 200);
    ASSERT_TRUE(monitor);
    // The badge appears as it does for the trash, since 5000 is over 1000, but no notification
    // goes out and no date is stored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->row().badge; }, 5000));
    EXPECT_TRUE(m_transport->delivered.isEmpty());
    EXPECT_FALSE(OPXPreferences(kOPXDownloadsMonitorKey).lastNotificationDate().isValid());
    monitor->buttonAction(2);
    ASSERT_EQ(m_workspace->launches().size(), 1);
    // The folder's path follows the plugin name, so the main application can open the disk usage
    // for that folder.
    EXPECT_EQ(m_workspace->launches()[0].arguments,
              (QStringList{QStringLiteral("-plugin"), QStringLiteral("DiskUsage"), monitor->path()}));
}

TEST_F(MonitorsTest, NoMonitorForAMissingFolder)
{
    OPXDirectoryMonitor::setTrashFolderResolver([this] { return QStringList{env().homePath(QStringLiteral("nowhere"))}; });
    EXPECT_FALSE(OPXDirectoryMonitor::create(OPXDirectoryMonitor::TrashDirectory, m_center.get()));
    // The temporary home has no Downloads folder either, and create() gives an empty pointer in
    // both cases.
    EXPECT_FALSE(OPXDirectoryMonitor::create(OPXDirectoryMonitor::DownloadsDirectory, m_center.get()));
}

TEST_F(MonitorsTest, TheTrashRowIsTitledTrashForEitherTrashFolder)
{
    for (const QString &folder : {QStringLiteral(".local/share/Trash/files"), QStringLiteral(".Trash")}) {
        SCOPED_TRACE(folder.toStdString());
        tw::test::TreeBuilder(env().homePath(folder)).dir(QString());
        // The folder name is captured by value, because the resolver stays installed after this
        // turn of the loop.
        OPXDirectoryMonitor::setTrashFolderResolver([this, folder] { return QStringList{env().homePath(folder)}; });
        auto monitor = OPXDirectoryMonitor::create(OPXDirectoryMonitor::TrashDirectory, m_center.get(), 200);
        ASSERT_TRUE(monitor);
        // The title does not come from the folder's own name, which would be "files" for the first
        // one.
        EXPECT_EQ(monitor->row().topLabel, QStringLiteral("Trash"));
    }
}

TEST_F(MonitorsTest, ProcessorAndMemorySamples)
{
    tw::test::TreeBuilder proc(env().homePath(QStringLiteral("proc")));
    proc.file(QStringLiteral("stat"), "cpu0 100 0 100 800 0 0 0 0 0\n");
    proc.file(QStringLiteral("meminfo"), "MemTotal: 8388608 kB\nMemAvailable: 1048576 kB\n");
    tw::HardwareRoots roots;
    roots.proc = proc.base();
    // The monitors read as soon as they are constructed, so the replaced folder has to be set
    // before that.
    tw::HardwareRoots::setCurrent(roots);

    // The previous sample outlives a single monitor. Without the reset, an earlier one could give
    // the first reading a figure.
    OPXProcessorMonitor::resetPreviousSample();
    OPXProcessorMonitor processor;
    ASSERT_TRUE(processor.isStarted());
    EXPECT_EQ(processor.row().bottomLabel, QStringLiteral("Analyzing...")) << "the first sample shows nothing";
    // The differences are user 40, system 35 and idle 25, 100 ticks in all, hence 75 percent.
    proc.file(QStringLiteral("stat"), "cpu0 140 0 135 825 0 0 0 0 0\n");
    processor.sample();
    EXPECT_EQ(processor.row().rightLabel, QStringLiteral("75%"));
    EXPECT_EQ(processor.row().bottomLabel, QStringLiteral("System: 35%, User: 40%"));
    EXPECT_EQ(processor.row().tint, 3);

    // Stop and start: the figure covers the time since the last sample.
    setEnabled(kOPXProcessorMonitorKey, false);
    EXPECT_FALSE(processor.isStarted());
    // Only idle time grew since the sample taken before the stop, by 100 ticks, so the load is 0.
    // Had the stop discarded that sample, the row could not show a figure yet.
    proc.file(QStringLiteral("stat"), "cpu0 140 0 135 925 0 0 0 0 0\n");
    processor.start();
    EXPECT_EQ(processor.row().rightLabel, QStringLiteral("0%"));
    // Starting a monitor that already runs leaves it running.
    processor.start();
    EXPECT_TRUE(processor.isStarted());

    OPXMemoryMonitor memory;
    // 7 of 8 GB is 0.875, rounded to 88 percent. GB here means 1024 * 1024 * 1024 bytes, unlike in
    // the disk row.
    EXPECT_EQ(memory.row().rightLabel, QStringLiteral("88%"));
    EXPECT_EQ(memory.row().bottomLabel, QStringLiteral("7 GB used of 8 GB"));
    EXPECT_EQ(memory.row().tint, 3);
    proc.file(QStringLiteral("meminfo"), "garbage");
    memory.sample();
    EXPECT_EQ(memory.row().rightLabel, QStringLiteral("88%")) << "an unreadable file keeps the texts";
}

} // namespace
