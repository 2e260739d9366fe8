// The free-space wiper's model: the stored results (with broken types), a
// list item's run over a fake engine (progress, stored state, the process-
// wide progress), which volumes are listed on a fixture machine, the
// rebuild on a mount change, and the options sheet's slider table.

#include "TestPaths.h"

#include "tests/support/LoopMount.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include "Classes/Plugins/FreeSpaceCleaner/OPXFreeSpaceCleanerListItem.h"
#include "Classes/Plugins/FreeSpaceCleaner/OPXFreeSpaceCleanerPreferences.h"
#include "Classes/Plugins/FreeSpaceCleaner/ui/OPXFreeSpaceCleanerListItemCell.h"
#include "Classes/Plugins/FreeSpaceCleaner/ui/OPXFreeSpaceCleanerOptionsWindowController.h"
#include "Classes/Plugins/FreeSpaceCleaner/ui/OPXFreeSpaceCleanerVolumeListController.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/Hardware/MountWatcher.h"
#include "core/Extensions/OPXGenericError.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"

#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace tw::test;

namespace {

// An engine that runs nothing: the test ends its run.
class FakeCleaner : public OPXFreeSpaceCleaner {
public:
    using OPXFreeSpaceCleaner::OPXFreeSpaceCleaner;
    void startWithProgressBlock(ProgressBlock progress, CompletionBlock completion) override
    {
        m_progress = std::move(progress);
        m_completion = std::move(completion);
        m_fakeRunning = true;
    }
    bool isRunning() const override { return m_fakeRunning; }
    void stop() override { ++stops; }
    void report(qint64 percent, double left) { m_progress(percent, left); }
    void finish(const tw::OptionalError &error)
    {
        m_fakeRunning = false;
        auto completion = std::move(m_completion);
        m_progress = nullptr;
        completion(error);
    }
    int stops = 0;

private:
    bool m_fakeRunning = false;
    ProgressBlock m_progress;
    CompletionBlock m_completion;
};

class RecordingDelegate : public OPXFreeSpaceCleanerListItemDelegate {
public:
    void listItemDidUpdate(OPXFreeSpaceCleanerListItem *) override { ++updates; }
    int updates = 0;
};

// A fresh standard defaults domain and fake engines for each test.
class FreeSpaceCleanerModelTest : public TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        m_oldDomain = tw::UserDefaults::standardDomain();
        tw::UserDefaults::setStandardDomain(QStringLiteral("test.freespace.") + QUuid::createUuid().toString(QUuid::Id128));
        OPXFreeSpaceCleanerListItem::setCleanerFactory([this](const QUrl &url, quint64 level) {
            auto cleaner = std::make_shared<FakeCleaner>(url, level);
            cleaners.append(cleaner);
            return cleaner;
        });
    }
    void TearDown() override
    {
        OPXFreeSpaceCleanerListItem::setCleanerFactory(nullptr);
        tw::HardwareRoots::reset();
        tw::UserDefaults::setStandardDomain(m_oldDomain);
        TempEnvironmentTest::TearDown();
    }
    QList<std::shared_ptr<FakeCleaner>> cleaners;

    // A machine with a SATA, a USB, a loop-device and a network volume whose
    // mount points are temporary folders. Returns mount point by name.
    QHash<QString, QString> fixtureMachine()
    {
        TreeBuilder tree(env().base());
        const QString pci = QStringLiteral("sys/devices/pci0000:00/");
        const auto block = [&](const QString &number, const QString &parent, const QString &name, const QString &uuid,
                               bool partition) {
            const QString device = parent + QLatin1Char('/') + name;
            tree.dir(device);
            if (partition)
                tree.file(device + QStringLiteral("/partition"), "1\n");
            tree.file((partition ? parent : device) + QStringLiteral("/queue/rotational"), "1\n");
            tree.symlink(QStringLiteral("sys/dev/block/") + number, QStringLiteral("../../") + device.mid(4));
            tree.symlink(QStringLiteral("dev/disk/by-uuid/") + uuid, QStringLiteral("../../") + name);
        };
        block(QStringLiteral("8:1"), pci + QStringLiteral("0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda"),
              QStringLiteral("sda1"), QStringLiteral("1111-aaaa"), true);
        block(QStringLiteral("8:17"), pci + QStringLiteral("0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb"),
              QStringLiteral("sdb1"), QStringLiteral("2222-bbbb"), true);
        block(QStringLiteral("7:0"), QStringLiteral("sys/devices/virtual/block"), QStringLiteral("loop0"),
              QStringLiteral("4444-dddd"), false);
        for (const char *name : {"disk", "stick", "image", "share"})
            m_points.insert(QLatin1String(name), QFileInfo(tree.dir(QStringLiteral("mnt/") + QLatin1String(name))).canonicalFilePath());
        writeMountTable(true);
        tw::HardwareRoots roots;
        roots.proc = tree.path(QStringLiteral("proc"));
        roots.sys = tree.path(QStringLiteral("sys"));
        roots.dev = tree.path(QStringLiteral("dev"));
        roots.etc = tree.path(QStringLiteral("etc"));
        tw::HardwareRoots::setCurrent(roots);
        return m_points;
    }
    void writeMountTable(bool withUsb)
    {
        QString mountinfo;
        int id = 30;
        const auto mount = [&](const char *name, const char *device, const char *type, const char *source) {
            mountinfo += QStringLiteral("%1 20 %2 / %3 rw,relatime shared:1 - %4 %5 rw\n")
                             .arg(id++).arg(QLatin1String(device), m_points.value(QLatin1String(name)), QLatin1String(type),
                                            QLatin1String(source));
        };
        mount("disk", "8:1", "ext4", "/dev/sda1");
        if (withUsb)
            mount("stick", "8:17", "vfat", "/dev/sdb1");
        mount("image", "7:0", "ext4", "/dev/loop0");
        mount("share", "0:50", "nfs4", "server:/export");
        QFile file(env().base() + QStringLiteral("/proc/self/mountinfo"));
        QDir().mkpath(QFileInfo(file).absolutePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(mountinfo.toUtf8());
    }

private:
    QString m_oldDomain;
    QHash<QString, QString> m_points;
};

} // namespace

TEST_F(FreeSpaceCleanerModelTest, StoredResultsReadBrokenTypesAsMissingAndRepairThem)
{
    using Prefs = OPXFreeSpaceCleanerPreferences;
    const QString uuid = QStringLiteral("1111-aaaa");
    EXPECT_FALSE(Prefs::lastCleanDateForUUID(uuid).isValid());
    EXPECT_EQ(Prefs::lastCleanStateForUUID(uuid), 0);

    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000);
    Prefs::setLastCleanDate(when, uuid);
    Prefs::setLastCleanState(2, uuid);
    EXPECT_EQ(Prefs::lastCleanDateForUUID(uuid), when);
    EXPECT_EQ(Prefs::lastCleanStateForUUID(uuid), 2);
    EXPECT_EQ(tw::UserDefaults::standard().objectForKey(Prefs::kRootKey).toMap().value(Prefs::kVolumesKey).toMap().keys(),
              QStringList{uuid});
    Prefs::setLastCleanState(1, QString()); // no UUID: nothing stored
    EXPECT_EQ(tw::UserDefaults::standard().objectForKey(Prefs::kRootKey).toMap().value(Prefs::kVolumesKey).toMap().size(), 1);

    const struct {
        const char *name;
        QVariant root;
    } broken[] = {
        {"root not a dictionary", QStringLiteral("oops")},
        {"volumes not a dictionary", QVariantMap{{Prefs::kVolumesKey, QVariantList{1, 2}}}},
        {"entry not a dictionary", QVariantMap{{Prefs::kVolumesKey, QVariantMap{{uuid, 7}}}}},
        {"values of the wrong type",
         QVariantMap{{Prefs::kVolumesKey, QVariantMap{{uuid, QVariantMap{{Prefs::kLastCleanDateKey, QStringLiteral("yesterday")},
                                                                         {Prefs::kLastCleanStateKey, QStringLiteral("2")}}}}}}},
    };
    for (const auto &row : broken) {
        SCOPED_TRACE(row.name);
        tw::UserDefaults::standard().setObject(Prefs::kRootKey, row.root);
        EXPECT_FALSE(Prefs::lastCleanDateForUUID(uuid).isValid());
        EXPECT_EQ(Prefs::lastCleanStateForUUID(uuid), 0);
        Prefs::setLastCleanState(1, uuid);
        EXPECT_EQ(Prefs::lastCleanStateForUUID(uuid), 1);
    }
}

TEST_F(FreeSpaceCleanerModelTest, ARunFollowsTheEngineAndStoresItsResult)
{
    const auto points = fixtureMachine();
    RecordingDelegate delegate;
    auto item = std::make_shared<OPXFreeSpaceCleanerListItem>(QUrl::fromLocalFile(points.value(QStringLiteral("stick"))), &delegate);
    EXPECT_EQ(item->icon(), QStringLiteral("usb-flash-drive"));
    EXPECT_EQ(item->volumeUUID(), QStringLiteral("2222-bbbb"));
    EXPECT_FALSE(item->lastCleanDate().isValid());

    const struct {
        const char *name;
        tw::OptionalError error;
        qint64 state;
    } rows[] = {
        {"success", std::nullopt, 0},
        {"stopped", OPX_Generic::OPX_canceled(), 1},
        {"failed", OPX_Generic::OPX_cannotComplete(), 2},
        {"foreign error", tw::Error(QStringLiteral("Other"), 1), 2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        item->startWithEraseLevel(4);
        ASSERT_FALSE(cleaners.isEmpty());
        auto cleaner = cleaners.last();
        EXPECT_EQ(cleaner->level(), 4u);
        EXPECT_TRUE(item->isRunning());
        EXPECT_TRUE(LUNProgress::registeredProgresses().contains(item->progress()));
        EXPECT_FALSE(LUNProgress::currentProgress()->isCancellable()) << "quitting must ask";

        item->startWithEraseLevel(0); // a run is under way: nothing new
        EXPECT_EQ(cleaners.last(), cleaner);

        const int updates = delegate.updates;
        cleaner->report(40, 125);
        EXPECT_EQ(item->cleanProgress(), 0.4);
        EXPECT_EQ(item->time(), 125);
        EXPECT_EQ(delegate.updates, updates + 1);

        cleaner->finish(row.error);
        EXPECT_FALSE(item->isRunning());
        EXPECT_FALSE(item->cleaner());
        EXPECT_EQ(item->error().has_value(), row.error.has_value());
        EXPECT_TRUE(item->cleanDate().isValid());
        EXPECT_FALSE(LUNProgress::registeredProgresses().contains(item->progress()));
        EXPECT_EQ(OPXFreeSpaceCleanerPreferences::lastCleanStateForUUID(item->volumeUUID()), row.state);
        EXPECT_TRUE(OPXFreeSpaceCleanerPreferences::lastCleanDateForUUID(item->volumeUUID()).isValid());
        EXPECT_EQ(delegate.updates, updates + 2);
    }
    // A new item reads the stored result; the earlier one keeps what it showed.
    OPXFreeSpaceCleanerListItem again(QUrl::fromLocalFile(points.value(QStringLiteral("stick"))));
    EXPECT_EQ(again.lastCleanState(), 2);
    EXPECT_TRUE(again.lastCleanDate().isValid());
}

TEST_F(FreeSpaceCleanerModelTest, TheListHoldsPciUsbAndSataVolumesAndAMountChangeStopsEveryWipe)
{
    auto points = fixtureMachine();
    OPXFreeSpaceCleanerVolumeListController list;
    QStringList listed;
    for (const auto &item : list.items())
        listed.append(item->volume().URL().toLocalFile());
    EXPECT_EQ(listed, (QStringList{points.value(QStringLiteral("disk")), points.value(QStringLiteral("stick"))}));
    EXPECT_EQ(list.items().at(0)->icon(), QStringLiteral("hdd"));
    EXPECT_EQ(list.tableView()->model()->rowCount(), 2);
    EXPECT_FALSE(list.itemForRow(-1));
    EXPECT_FALSE(list.itemForRow(2));

    // Start a wipe of the stick through the sheet: slider position 2 is level 4.
    ASSERT_TRUE(list.shouldTrackCell(1));
    list.showOptions();
    auto *options = list.optionsWindowController();
    options->slider()->setValue(2);
    options->OK();
    ASSERT_EQ(cleaners.size(), 1);
    EXPECT_EQ(cleaners[0]->level(), 4u);
    EXPECT_EQ(cleaners[0]->URL().toLocalFile(), points.value(QStringLiteral("stick")));
    // The sheet keeps its level for the next time; cancelling starts nothing.
    ASSERT_TRUE(list.shouldTrackCell(0));
    list.showOptions();
    EXPECT_EQ(options->eraseLevel(), 4u);
    options->cancel();
    EXPECT_EQ(cleaners.size(), 1);

    // The stick goes away: the wipe is stopped and the list rebuilt, the
    // stick's row kept to say how its wipe ended; it stores its result.
    const auto stick = list.items().at(1);
    writeMountTable(/*withUsb=*/false);
    QSignalSpy unmounted(list.mountWatcher(), &tw::MountWatcher::volumeUnmounted);
    list.mountWatcher()->check();
    EXPECT_EQ(unmounted.count(), 1);
    EXPECT_EQ(cleaners[0]->stops, 1);
    EXPECT_EQ(list.items().size(), 2);
    EXPECT_EQ(list.items().last(), stick);
    cleaners[0]->finish(OPX_Generic::OPX_canceled());
    EXPECT_EQ(OPXFreeSpaceCleanerPreferences::lastCleanStateForUUID(QStringLiteral("2222-bbbb")), 1);
    EXPECT_EQ(stick->error()->code, 1);
    EXPECT_TRUE(stick->volumeGone());
}

// The sheet wipes the volume of the row clicked when it opened, whatever row
// is tracked later; a mount change while it shows cancels it and says so.
TEST_F(FreeSpaceCleanerModelTest, TheSheetsVolumeIsFixedAndAMountChangeCancelsIt)
{
    const auto points = fixtureMachine();
    QStringList alerts;
    OPXAlertPresenter::setObserver([&alerts](OPXAlert *alert) { alerts.append(alert->messageText()); });
    OPXFreeSpaceCleanerVolumeListController list;
    ASSERT_EQ(list.items().size(), 2);
    auto *options = list.optionsWindowController();

    // Opened for the stick, which it names; another row tracked meanwhile
    // does not change it.
    const auto namesVolume = [options](const OPXFreeSpaceCleanerListItem &item) {
        const QString text =
            QStringLiteral("Volume: “%1” (%2)").arg(item.volume().localizedName(), item.volume().URL().toLocalFile());
        for (const QLabel *label : options->findChildren<QLabel *>()) {
            if (label->text() == text)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(list.shouldTrackCell(1));
    list.clean();
    EXPECT_EQ(list.sheetItem(), list.items().at(1));
    EXPECT_TRUE(namesVolume(*list.items().at(1)));
    ASSERT_TRUE(list.shouldTrackCell(0));
    options->OK();
    ASSERT_EQ(cleaners.size(), 1);
    EXPECT_EQ(cleaners[0]->URL().toLocalFile(), points.value(QStringLiteral("stick")));
    EXPECT_FALSE(list.sheetItem());
    cleaners[0]->finish(std::nullopt);

    // Opened for the disk; the stick goes while the sheet shows.
    ASSERT_TRUE(list.shouldTrackCell(0));
    list.clean();
    ASSERT_TRUE(options->isVisible());
    EXPECT_TRUE(namesVolume(*list.items().at(0)));
    OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn);
    writeMountTable(/*withUsb=*/false);
    list.mountWatcher()->check();
    EXPECT_EQ(list.items().size(), 1);
    EXPECT_FALSE(options->isVisible());
    EXPECT_FALSE(list.sheetItem());
    EXPECT_EQ(alerts, QStringList{QStringLiteral("The volumes have changed")});
    // A late press of Start Clean starts nothing.
    options->OK();
    EXPECT_EQ(cleaners.size(), 1);

    // A mount change with no sheet open says nothing.
    writeMountTable(/*withUsb=*/true);
    list.mountWatcher()->check();
    EXPECT_EQ(list.items().size(), 2);
    EXPECT_EQ(alerts.size(), 1);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    OPXAlertPresenter::setObserver({});
    OPXAlertPresenter::clearAnswers();
}

namespace {
// The real engine and the built wipe tool, told to count the volume as full
// after a cap so that a test's wipe stays small.
class CappedCleaner : public OPXFreeSpaceCleaner {
public:
    CappedCleaner(const QUrl &url, quint64 level, quint64 cap) : OPXFreeSpaceCleaner(url, level), m_cap(cap) {}

protected:
    std::optional<tw::CommandStep> resolveCommand() const override
    {
        return tw::CommandStep{QStringLiteral("/usr/bin/env"),
                               QStringList{QStringLiteral("TIDEWELL_WIPE_SIZE_CAP=%1").arg(m_cap),
                                           QStringLiteral(TIDEWELL_BUILD_DIR "/Tidewell.app/Contents/Resources/wipefreespace")}
                                   + arguments()};
    }

private:
    quint64 m_cap;
};
} // namespace

// What a person sees wiping a USB stick: the list offers it, the sheet starts
// the tool, the row shows the percentage and the time left, Stop ends the
// tool and the row reads "Incomplete" with "Start Over"; nothing is left on
// the stick.
TEST_F(FreeSpaceCleanerModelTest, AStoppedWipeOfAStickShowsItsProgressThenIncomplete)
{
    const auto points = fixtureMachine();
    OPXFreeSpaceCleanerListItem::setCleanerFactory([](const QUrl &url, quint64 level) {
        // 35 passes over 64 MiB: far longer than the test lets it run.
        return std::make_shared<CappedCleaner>(url, level, 64ull << 20);
    });
    OPXFreeSpaceCleanerVolumeListController list;
    qint64 row = -1;
    for (qint64 index = 0; index < list.items().size(); ++index)
        if (list.items().at(index)->volume().URL().toLocalFile() == points.value(QStringLiteral("stick")))
            row = index;
    ASSERT_GE(row, 0) << "the USB stick is listed";
    const auto stick = list.itemForRow(row);

    ASSERT_TRUE(list.shouldTrackCell(row));
    list.clean();
    list.optionsWindowController()->slider()->setValue(4); // Gutmann, level 3
    list.optionsWindowController()->OK();
    ASSERT_TRUE(stick->cleaner()) << "a run is under way";

    OPXFreeSpaceCleanerListItemCell cell;
    list.willDisplayCell(cell, row);
    // The engine's last words, should the run end before it shows progress.
    QString output;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (stick->cleaner())
            output = stick->cleaner()->output();
        return stick->time() > 0 || !stick->cleaner();
    }, 20000));
    ASSERT_TRUE(stick->isRunning()) << qPrintable(output);
    EXPECT_EQ(cell.state(), OPXFreeSpaceCleanerListItemCell::State::Running);
    EXPECT_TRUE(cell.percentMessage().contains(QStringLiteral("% (Time remaining: "))) << qPrintable(cell.percentMessage());

    // Stop is the running row's third button.
    const QRectF frame(0, 0, 700, 96);
    const QPointF stop = cell.buttonRect(2, frame).center();
    ASSERT_TRUE(list.shouldTrackCell(row));
    cell.trackPress(stop, frame);
    cell.trackRelease(stop, frame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stick->cleaner(); }, 20000));

    EXPECT_EQ(cell.state(), OPXFreeSpaceCleanerListItemCell::State::Failed);
    const auto texts = cell.statusTexts();
    EXPECT_EQ(texts.title, QStringLiteral("Incomplete"));
    EXPECT_EQ(texts.button, QStringLiteral("Start Over"));
    EXPECT_EQ(OPXFreeSpaceCleanerPreferences::lastCleanStateForUUID(QStringLiteral("2222-bbbb")), 1);
    EXPECT_TRUE(QDir(points.value(QStringLiteral("stick"))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        << "the fill file went with the tool";
}

// A USB stick (a real ext4 volume, listed as a stick through the fixture's
// tables) unmounted lazily, as `umount -l` does, while its wipe runs: the
// row stays and, once the wipe has stopped, says in plain words that the
// volume went away and that nothing of the user's was touched, whole at the
// width the tool has on a 960×600 screen, with no clean button for a volume
// that is gone. The user's file is as it was, and the wipe's file gave its
// space back. When the stick comes back, its row offers Clean Now.
TEST_F(FreeSpaceCleanerModelTest, AStickUnmountedDuringItsWipeSaysSoAndNothingOfTheUsersWasTouched)
{
    constexpr const char *kInOwnNamespace = "TIDEWELL_TEST_FREESPACE_NAMESPACE";
    if (!qEnvironmentVariableIsSet(kInOwnNamespace)) {
        if (::geteuid() != 0 || !canUseMountNamespaces() || ::access("/dev/loop-control", R_OK | W_OK) != 0)
            GTEST_SKIP() << "mounting a loop device needs root and mount namespaces";
        rerunInOwnMountNamespace(kInOwnNamespace);
        return;
    }
    const auto points = fixtureMachine();
    const QString stickPath = points.value(QStringLiteral("stick"));
    const QString content = TreeBuilder(env().base()).dir(QStringLiteral("content"));
    TreeBuilder(content).file(QStringLiteral("notes.txt"), "the user's notes");
    // 64 MiB: 36 passes over its free space outlast the test by far.
    const QString image = env().base() + QStringLiteral("/stick.img");
    QProcess mke2fs;
    mke2fs.start(QStringLiteral("/sbin/mke2fs"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-t"),
                                                  QStringLiteral("ext4"), QStringLiteral("-d"), content, image,
                                                  QStringLiteral("64M")});
    ASSERT_TRUE(mke2fs.waitForFinished(60000) && mke2fs.exitCode() == 0) << mke2fs.readAllStandardError().constData();
    ASSERT_TRUE(mountThroughLoop(QFile::encodeName(image), QFile::encodeName(stickPath), QFile::encodeName(env().base())));
    // The volume as it stands, held open past its unmount to look at it after.
    const int volume = ::open(QFile::encodeName(stickPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(volume, 0);
    struct statvfs before {};
    ASSERT_EQ(::fstatvfs(volume, &before), 0);

    OPXFreeSpaceCleanerListItem::setCleanerFactory([](const QUrl &url, quint64 level) {
        return std::make_shared<CappedCleaner>(url, level, 64ull << 20); // more than the stick holds
    });
    OPXFreeSpaceCleanerVolumeListController list;
    list.resize(740, 560); // the tool's part of a 960×600 screen, beside the sidebar
    list.show();
    qint64 row = -1;
    for (qint64 index = 0; index < list.items().size(); ++index)
        if (list.items().at(index)->volume().URL().toLocalFile() == stickPath)
            row = index;
    ASSERT_GE(row, 0) << "the stick is listed";
    const auto stick = list.itemForRow(row);
    ASSERT_TRUE(list.shouldTrackCell(row));
    list.clean();
    list.optionsWindowController()->slider()->setValue(4); // Gutmann: far longer than the test lets it run
    list.optionsWindowController()->OK();
    // Mid-wipe: its file has taken half the stick's free space.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        struct statvfs now {};
        return !stick->cleaner() || (::fstatvfs(volume, &now) == 0 && now.f_bfree < before.f_bfree / 2);
    }, 30000));
    ASSERT_TRUE(stick->isRunning()) << "the wipe ended before it could be caught";
    stick->cleaner()->pause(); // held there, its file open on the stick

    ASSERT_EQ(::umount2(QFile::encodeName(stickPath).constData(), MNT_DETACH), 0);
    writeMountTable(/*withUsb=*/false);
    list.mountWatcher()->check();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stick->cleaner(); }, 20000)) << "the wipe did not stop";

    ASSERT_TRUE(list.items().contains(stick)) << "the stick's row was dropped without a word";
    row = list.items().indexOf(stick);
    OPXFreeSpaceCleanerListItemCell cell;
    list.willDisplayCell(cell, row);
    EXPECT_EQ(cell.state(), OPXFreeSpaceCleanerListItemCell::State::Gone);
    const auto texts = cell.statusTexts();
    EXPECT_EQ(texts.title, QStringLiteral("Volume unmounted"));
    EXPECT_EQ(texts.line, OPXFreeSpaceCleanerListItem::volumeGoneError(stick->volume().localizedName()).localizedDescription);
    EXPECT_TRUE(texts.line.contains(QStringLiteral("“%1” was unmounted during the wipe").arg(stick->volume().localizedName())))
        << qPrintable(texts.line);
    EXPECT_TRUE(texts.line.contains(QStringLiteral("Nothing of yours was touched"))) << qPrintable(texts.line);
    const QRectF frame = list.tableView()->cellFrame(int(row));
    EXPECT_TRUE(cell.buttonRect(0, frame).isEmpty()) << "a clean button for a volume that is gone";
    // Whole, wrapped in its block, the row as high as it needs.
    const auto layout = OPXFreeSpaceCleanerListItemCell::layoutForFrame(frame, cell.state(), false);
    EXPECT_LE(OPXFreeSpaceCleanerListItemCell::bodyHeight(texts.line, layout.rightBlock.width()),
              layout.rightBlock.height() - 23)
        << "the text is cut at " << layout.rightBlock.width() << " wide, " << frame.height() << " high";
    EXPECT_GT(frame.height(), OPXFreeSpaceCleanerListItemCell::kMinimumRowHeight);
    EXPECT_EQ(OPXFreeSpaceCleanerPreferences::lastCleanStateForUUID(QStringLiteral("2222-bbbb")), 1);

    // The user's file as it was, the wipe's file gone with its space.
    char notes[64] = {};
    const int file = ::openat(volume, "notes.txt", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    EXPECT_EQ(QByteArray(notes, int(::read(file, notes, sizeof notes))), QByteArray("the user's notes"));
    ::close(file);
    QStringList names;
    if (DIR *folder = ::fdopendir(::dup(volume))) {
        while (const dirent *entry = ::readdir(folder))
            names.append(QFile::decodeName(entry->d_name));
        ::closedir(folder);
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("."), QStringLiteral(".."), QStringLiteral("lost+found"),
                                  QStringLiteral("notes.txt")}));
    struct statvfs after {};
    ASSERT_EQ(::fstatvfs(volume, &after), 0);
    EXPECT_GE(after.f_bfree + 16, before.f_bfree) << "the wipe's file kept its space";
    ::close(volume);

    // The stick comes back: a row of its own, with Clean Now.
    writeMountTable(/*withUsb=*/true);
    list.mountWatcher()->check();
    ASSERT_EQ(list.items().size(), 2);
    EXPECT_FALSE(list.items().contains(stick));
    for (qint64 index = 0; index < list.items().size(); ++index) {
        OPXFreeSpaceCleanerListItemCell again;
        list.willDisplayCell(again, index);
        EXPECT_EQ(again.statusTexts().button, QStringLiteral("Clean Now"));
        EXPECT_FALSE(again.buttonRect(0, list.tableView()->cellFrame(int(index))).isEmpty());
    }
}

TEST(FreeSpaceCleanerOptions, SliderPositionsMapToLevelsAndTheirTexts)
{
    using Options = OPXFreeSpaceCleanerOptionsWindowController;
    const quint64 levels[] = {0, 1, 4, 2, 3, 3};
    for (int position = 0; position <= 5; ++position)
        EXPECT_EQ(Options::eraseLevelFromSlider(position), levels[position]) << position;
    EXPECT_EQ(Options::eraseLevelFromSlider(-1), 3u) << "read as unsigned";
    EXPECT_TRUE(Options::stringFromEraseLevel(4).startsWith(QStringLiteral("US DoE 3-pass")));
    EXPECT_TRUE(Options::stringFromEraseLevel(3).startsWith(QStringLiteral("Gutmann")));
    EXPECT_TRUE(Options::stringFromEraseLevel(5).isEmpty());

    Options options;
    EXPECT_EQ(options.eraseLevel(), 0u);
    options.slider()->setValue(3);
    EXPECT_EQ(options.eraseLevel(), 2u);
    EXPECT_EQ(options.descriptionLabel()->text(), Options::stringFromEraseLevel(2));
    QSignalSpy ended(&options, &Options::sheetEnded);
    options.reject();
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended.at(0).at(0).toInt(), 1);
}
