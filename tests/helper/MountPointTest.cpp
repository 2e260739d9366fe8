// Mount points: removal, secure removal, move and copy refuse them and never
// walk into them, so a mounted volume keeps its files; a removal that took
// part of what it was asked says what is gone. What the mount table names is a
// mount point, whatever its name's bytes; so is a folder on another device
// than its folder's unless the table explains it (a btrfs subvolume), but a
// file's other device is not enough (an overlay's files report their layer's
// device); a volume mounted while a walk runs is never entered; and a mount
// elsewhere is never looked at, so one that does not answer holds up nothing
// else.
#include "LUNFileOperations.h"

#include "FileSystemHelper/Components/SecureRemover/LUNSRMWrapper.h"
#include "FileSystemHelper/Components/SecureRemover/LUNSecureRemoveOperation.h"
#include "Platform/Foundation/SystemProtection.h"
#include "Platform/Hardware/HardwareRoots.h"

#include "tests/support/MountNamespace.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <functional>
#include <mutex>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using tw::test::TreeBuilder;
using tw::test::readAll;

namespace {

QString describe(const tw::OptionalError &error)
{
    return error ? error->localizedDescription : QStringLiteral("(no error)");
}

// Every way the helper could take a mount point away; each must refuse it
// with an error that says why.
QStringList refusalsOf(const QString &mountPoint, const QString &elsewhere)
{
    QStringList failures;
    auto expectRefused = [&](const char *what, const tw::OptionalError &error) {
        if (!error || !error->localizedDescription.contains(QStringLiteral("mount point")))
            failures.append(QString::fromUtf8(what) + QStringLiteral(": ") + describe(error));
    };
    expectRefused("remove", LUNFileOperations::removeItem(mountPoint));
    expectRefused("move", LUNFileOperations::moveItem(mountPoint, elsewhere + QStringLiteral("/moved")));
    expectRefused("copy", LUNFileOperations::copyItem(mountPoint, elsewhere + QStringLiteral("/copied")));
    LUNSRMWrapper wrapper;
    wrapper.removeItems({mountPoint}, 0, {}, {});
    expectRefused("secure remove", wrapper.error());
    return failures;
}

using Identity = std::pair<dev_t, ino_t>;

// Stands in for reading what is mounted at each mount point: answers from a
// list (else from the file system, or "unreadable" below `unreadableBelow`)
// and records every mount point it was asked about.
class MountPointStatusFake {
public:
    explicit MountPointStatusFake(QMap<QByteArray, Identity> answers = {}, QByteArray unreadableBelow = {})
        : m_answers(std::move(answers)), m_unreadableBelow(std::move(unreadableBelow))
    {
        m_previous = tw::SystemProtection::setMountPointStatus([this](const QByteArray &path) -> std::optional<Identity> {
            std::lock_guard lock(m_mutex);
            m_asked.append(path);
            if (m_answers.contains(path))
                return m_answers.value(path);
            struct stat info {};
            if ((!m_unreadableBelow.isEmpty() && path.startsWith(m_unreadableBelow))
                || ::lstat(path.constData(), &info) != 0)
                return std::nullopt;
            return Identity{info.st_dev, info.st_ino};
        });
    }
    ~MountPointStatusFake() { tw::SystemProtection::setMountPointStatus(std::move(m_previous)); }
    MountPointStatusFake(const MountPointStatusFake &) = delete;
    MountPointStatusFake &operator=(const MountPointStatusFake &) = delete;

    QList<QByteArray> asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    mutable std::mutex m_mutex;
    QMap<QByteArray, Identity> m_answers;
    QByteArray m_unreadableBelow;
    QList<QByteArray> m_asked;
    tw::SystemProtection::MountPointStatus m_previous;
};

// A mount table's "major:minor" field for the device holding `path`.
QByteArray deviceOf(const QString &path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return QByteArray::number(major(info.st_dev)) + ':' + QByteArray::number(minor(info.st_dev));
}

// Points the mount table at a fixture file for the rest of the test.
class MountTableFixtureTest : public tw::test::TempEnvironmentTest {
protected:
    void TearDown() override
    {
        tw::HardwareRoots::reset();
        TempEnvironmentTest::TearDown();
    }
    void useMountTable(const QByteArray &table)
    {
        TreeBuilder proc(env().base() + QStringLiteral("/proc"));
        proc.file(QStringLiteral("self/mountinfo"), table);
        tw::HardwareRoots roots;
        roots.proc = proc.base();
        tw::HardwareRoots::setCurrent(roots);
    }
};

} // namespace

TEST_F(MountTableFixtureTest, WhatTheMountTableNamesIsAMountPointNotAnotherDevice)
{
    const dev_t disk = makedev(8, 1), usb = makedev(8, 17), unreadable = makedev(0, 51), upper = makedev(0, 52),
                overlay = makedev(0, 60), subvolume = makedev(0, 45), layer = makedev(0, 61);
    useMountTable("25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                  "30 25 8:1 /srv/data /bound rw,relatime shared:2 - ext4 /dev/sda1 rw\n"
                  "31 25 8:17 / /media/usb rw,relatime - vfat /dev/sdb1 rw\n"
                  "32 25 0:51 / /media/gone rw,relatime - tmpfs tmpfs rw\n"
                  "33 25 0:52 / /run/upper rw,relatime - tmpfs upper rw\n"
                  "34 25 0:60 / /merged rw,relatime - overlay overlay rw,lowerdir=/a:/b,upperdir=/run/upper/u\n"
                  // btrfs reports each subvolume's own device, not the table's.
                  "35 25 0:40 /@home /home rw,relatime - btrfs /dev/sda2 rw,subvol=/@home\n");
    MountPointStatusFake fake({{"/", {disk, 2}},
                               {"/bound", {disk, 77}},
                               {"/media/usb", {usb, 1}},
                               {"/run/upper", {upper, 1}},
                               {"/merged", {overlay, 1}},
                               {"/home", {subvolume, 256}}},
                              "/media/gone");
    const tw::SystemProtection::MountPoints mounts = tw::SystemProtection::currentMountPoints();
    auto status = [](dev_t device, ino_t inode, mode_t type = S_IFDIR) {
        struct stat info {};
        info.st_dev = device;
        info.st_ino = inode;
        info.st_mode = type | 0755;
        return info;
    };
    const std::optional<quint64> onHome = 35, onDisk = 25;
    struct Row {
        const char *name;
        struct stat folder, entry;
        bool mountPoint;
        std::optional<quint64> folderMount, entryMount;
    } rows[] = {
        {"same device, not mounted", status(disk, 10), status(disk, 11), false, {}, {}},
        {"bind mount on the same device", status(disk, 10), status(disk, 77), true, {}, {}},
        {"root of a mounted volume", status(disk, 10), status(usb, 1), true, {}, {}},
        {"inside a mounted volume", status(usb, 1), status(usb, 5), false, {}, {}},
        {"a subvolume mounted on a folder", status(disk, 10), status(subvolume, 256), true, {}, {}},
        {"another device whose mount point cannot be read", status(disk, 10), status(unreadable, 1), true, {}, {}},
        {"an overlay's file of a lower layer (a device no mount has)", status(overlay, 1),
         status(layer, 11, S_IFREG), false, {}, {}},
        {"an overlay's file of its upper layer (mounted elsewhere)", status(overlay, 1), status(upper, 9, S_IFREG),
         false, {}, {}},
        // Mounted since the table was read, or in a namespace it does not show.
        {"a folder on a device no mount has", status(disk, 10), status(layer, 12), true, {}, {}},
        {"a folder on a device no mount has, on the folder's mount", status(disk, 10), status(layer, 12), true, onDisk,
         onDisk},
        {"a btrfs subvolume inside its mount", status(subvolume, 300), status(makedev(0, 46), 256), false, onHome,
         onHome},
        {"a btrfs subvolume whose mount is not known", status(subvolume, 300), status(makedev(0, 46), 256), true, {},
         {}},
        {"a folder of another mount inside a btrfs mount", status(subvolume, 300), status(makedev(0, 46), 256), true,
         onHome, 36},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tw::SystemProtection::isMountPoint(row.folder, row.entry, mounts, row.folderMount, row.entryMount),
                  row.mountPoint);
    }

    // Without a mount table every change of device counts.
    QFile::remove(env().base() + QStringLiteral("/proc/self/mountinfo"));
    const tw::SystemProtection::MountPoints none = tw::SystemProtection::currentMountPoints();
    EXPECT_TRUE(tw::SystemProtection::isMountPoint(status(overlay, 1), status(layer, 11, S_IFREG), none));
    EXPECT_FALSE(tw::SystemProtection::isMountPoint(status(disk, 10), status(disk, 11), none));
}

// The mount table says a folder of the working tree is mounted (as a bind
// mount would be): every operation refuses it and its files stay, and a
// removal of the folder holding it takes the rest and says exactly that.
TEST_F(MountTableFixtureTest, AFolderTheMountTableNamesIsRefusedAndKeepsItsFiles)
{
    TreeBuilder tree(env().base() + QStringLiteral("/work"));
    const QString volume = tree.dir(QStringLiteral("outer/volume"));
    const QString kept = tree.file(QStringLiteral("outer/volume/data"), "on the volume");
    tree.file(QStringLiteral("outer/other"), "not mounted");
    const QString elsewhere = tree.dir(QStringLiteral("elsewhere"));
    const QByteArray device = deviceOf(volume);
    useMountTable("25 1 " + deviceOf(QStringLiteral("/")) + " / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                  "36 25 " + device + " /srv/data " + QFile::encodeName(volume)
                  + " rw,relatime shared:2 - ext4 /dev/sda1 rw\n");

    EXPECT_EQ(refusalsOf(volume, elsewhere), QStringList());
    EXPECT_EQ(readAll(kept), QByteArray("on the volume"));

    const auto error = LUNFileOperations::removeItem(tree.path(QStringLiteral("outer")));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->localizedDescription.contains(QStringLiteral("mount point"))) << qPrintable(describe(error));
    EXPECT_TRUE(error->localizedDescription.contains(QStringLiteral("Only part was removed: 1 item(s) are gone (“")
                                                     + tree.path(QStringLiteral("outer/other")) + QStringLiteral("”)")))
        << qPrintable(describe(error));
    EXPECT_EQ(readAll(kept), QByteArray("on the volume"));
    EXPECT_FALSE(QFileInfo::exists(tree.path(QStringLiteral("outer/other"))));

    // The secure remover leaves it alone too, and its reply says what it
    // took before it stopped (the walk's order decides whether "more" went).
    const QString more = tree.file(QStringLiteral("outer/more"), "more");
    struct Delegate : LUNSecureRemoveOperationDelegate {
        tw::OptionalError error;
        void removeOperationDidFinish(LUNSecureRemoveOperation *, const tw::OptionalError &e) override { error = e; }
    } delegate;
    LUNSecureRemoveOperation(tree.path(QStringLiteral("outer")), 0, {}, &delegate).main();
    ASSERT_TRUE(delegate.error);
    EXPECT_EQ(readAll(kept), QByteArray("on the volume"));
    const bool saysMoreIsGone = delegate.error->localizedDescription.contains(
        QStringLiteral("Only part was removed: 1 item(s) are gone (“") + more + QStringLiteral("”)"));
    EXPECT_EQ(saysMoreIsGone, !QFileInfo::exists(more)) << qPrintable(describe(delegate.error));
}

// A user's file system that never answers, mounted somewhere with a bind
// mount below it: operations on other folders neither look at it nor reach
// anything through it, and still find the mount point in their own tree.
TEST_F(MountTableFixtureTest, AMountElsewhereIsNeverLookedAt)
{
    TreeBuilder tree(env().base() + QStringLiteral("/work"));
    const QByteArray sleepy = QFile::encodeName(tree.dir(QStringLiteral("sleepy")));
    const QString volume = tree.dir(QStringLiteral("outer/volume"));
    const QString kept = tree.file(QStringLiteral("outer/volume/data"), "on the volume");
    tree.file(QStringLiteral("outer/other"), "not mounted");
    const QString loose = tree.file(QStringLiteral("loose/file"), "loose");
    const QString elsewhere = tree.dir(QStringLiteral("elsewhere"));
    const QByteArray device = deviceOf(volume);
    useMountTable("25 1 " + deviceOf(QStringLiteral("/")) + " / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                  "40 25 0:250 / " + sleepy + " rw,nosuid,nodev,relatime - fuse.sleepy sleepy "
                  "rw,user_id=1000,group_id=1000,allow_other\n"
                  "41 40 " + device + " /srv " + sleepy + "/inner rw,relatime - ext4 /dev/sda1 rw\n"
                  "42 25 " + device + " /srv/data " + QFile::encodeName(volume) + " rw,relatime - ext4 /dev/sda1 rw\n");
    MountPointStatusFake fake({}, sleepy);

    EXPECT_FALSE(LUNFileOperations::copyItem(loose, elsewhere + QStringLiteral("/copied")));
    EXPECT_FALSE(LUNFileOperations::moveItem(elsewhere + QStringLiteral("/copied"), elsewhere + QStringLiteral("/moved")));
    const auto error = LUNFileOperations::removeItem(tree.path(QStringLiteral("outer")));
    EXPECT_TRUE(error && error->localizedDescription.contains(QStringLiteral("mount point"))) << qPrintable(describe(error));
    LUNSRMWrapper wrapper;
    wrapper.removeItems({tree.path(QStringLiteral("loose"))}, 0, {}, {});
    EXPECT_FALSE(wrapper.error()) << qPrintable(describe(wrapper.error()));

    EXPECT_EQ(readAll(kept), QByteArray("on the volume"));
    EXPECT_FALSE(QFileInfo::exists(loose));
    for (const QByteArray &asked : fake.asked())
        EXPECT_FALSE(asked.startsWith(sleepy)) << asked.constData();
}

// A real memory file system mounted on a folder of the working tree.
TEST_F(MountTableFixtureTest, AMountedMemoryFileSystemIsRefusedAndKeepsItsFiles)
{
    TreeBuilder tree(env().base() + QStringLiteral("/work"));
    const QByteArray mountPoint = QFile::encodeName(tree.dir(QStringLiteral("holder/volume")));
    const QString elsewhere = tree.dir(QStringLiteral("elsewhere"));
    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        if (::mount("tidewell-test", mountPoint.constData(), "tmpfs", 0, "mode=0755") != 0)
            return std::nullopt;
        const QString volume = QFile::decodeName(mountPoint);
        TreeBuilder(volume).file(QStringLiteral("inside/data"), "on the volume");
        QStringList failures = refusalsOf(volume, elsewhere);
        // Removing the folder that holds it leaves the volume whole.
        const auto error = LUNFileOperations::removeItem(tree.path(QStringLiteral("holder")));
        if (!error || !error->localizedDescription.contains(QStringLiteral("mount point")))
            failures.append(QStringLiteral("remove holder: ") + describe(error));
        if (readAll(volume + QStringLiteral("/inside/data")) != QByteArray("on the volume"))
            failures.append(QStringLiteral("the volume lost its files"));
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot mount a memory file system here (not root, or no mount namespaces); "
                        "the mount-table fixture test covers the refusal";
    EXPECT_EQ(run.failures.toStdString(), "");
}

// Volumes mounted on folders that a walk has listed but not reached yet
// (five of them, as soon as the walk has read its starting folder): removal,
// secure removal and copy never enter one, and each keeps its files. A memory
// file system is on another device; a bind mount of a folder of the same file
// system is told apart only by the mount table, read again as the walk goes.
TEST_F(MountTableFixtureTest, AVolumeMountedWhileAWalkRunsIsNeverEntered)
{
    TreeBuilder tree(env().base() + QStringLiteral("/work"));
    const QString copied = tree.path(QStringLiteral("elsewhere/copy"));
    tree.dir(QStringLiteral("elsewhere"));
    struct Kind {
        const char *name;
        // Mounts at volume (source: a folder of the same file system, for a bind mount).
        std::function<bool(const QByteArray &volume, const QString &source)> mount;
    };
    const Kind kinds[] = {
        {"a memory file system",
         [](const QByteArray &volume, const QString &) {
             if (::mount("tidewell-test", volume.constData(), "tmpfs", 0, "mode=0755") != 0)
                 return false;
             TreeBuilder(QFile::decodeName(volume)).file(QStringLiteral("on the volume"), "volume");
             return true;
         }},
        {"a bind mount",
         [](const QByteArray &volume, const QString &source) {
             TreeBuilder(source).file(QStringLiteral("on the volume"), "volume");
             return ::mount(QFile::encodeName(source).constData(), volume.constData(), nullptr, MS_BIND, nullptr) == 0;
         }},
    };
    struct Row {
        const char *name;
        std::function<tw::OptionalError(const QString &top)> run;
    };
    const Row rows[] = {
        {"remove", [](const QString &top) { return LUNFileOperations::removeItem(top); }},
        {"secure remove",
         [](const QString &top) {
             LUNSRMWrapper wrapper;
             wrapper.removeItems({top}, 0, {}, {});
             return wrapper.error();
         }},
        {"copy", [&](const QString &top) { return LUNFileOperations::copyItem(top, copied); }},
    };
    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        QStringList failures;
        for (const Kind &kind : kinds) {
            for (const Row &row : rows) {
                const QString name = QString::fromUtf8(kind.name) + QStringLiteral(", ") + QString::fromUtf8(row.name);
                const QString top = tree.dir(name + QStringLiteral("/top"));
                tree.file(name + QStringLiteral("/top/loose"), "loose");
                QList<QByteArray> volumes;
                for (int i = 0; i < 5; ++i)
                    volumes.append(QFile::encodeName(tree.dir(name + QStringLiteral("/top/folder %1").arg(i))));
                bool mounted = false, cannotMount = false;
                LUNFileOperations::setStepHook([&](const char *step, int, const QByteArray &entry) {
                    if (mounted || qstrcmp(step, "listed") != 0 || entry != "top")
                        return;
                    mounted = true;
                    for (int i = 0; i < volumes.size(); ++i) {
                        if (!kind.mount(volumes[i], tree.dir(name + QStringLiteral("/source %1").arg(i))))
                            cannotMount = true;
                    }
                });
                const tw::OptionalError error = row.run(top);
                LUNFileOperations::setStepHook({});
                if (cannotMount)
                    return std::nullopt;
                if (!mounted)
                    failures.append(name + QStringLiteral(": the walk never listed its folder"));
                if (!error)
                    failures.append(name + QStringLiteral(": no error"));
                for (const QByteArray &volume : volumes) {
                    if (readAll(QFile::decodeName(volume) + QStringLiteral("/on the volume")) != QByteArray("volume"))
                        failures.append(name + QStringLiteral(": entered ") + QFile::decodeName(volume));
                    ::umount2(volume.constData(), MNT_DETACH);
                }
                if (QFileInfo::exists(copied))
                    failures.append(name + QStringLiteral(": a copy was made"));
            }
        }
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot mount here (not root, or no mount namespaces)";
    EXPECT_EQ(run.failures.toStdString(), "");
}

// A bind mount whose name is not UTF-8, on the same device as its folder:
// only the mount table tells it apart, by the bytes of its name.
TEST_F(MountTableFixtureTest, ABindMountWithAnyBytesInItsNameIsRefusedAndKeepsItsFiles)
{
    TreeBuilder tree(env().base() + QStringLiteral("/work"));
    const QString source = tree.dir(QStringLiteral("source"));
    const QString data = tree.file(QStringLiteral("source/data"), "bound");
    tree.file(QStringLiteral("holder/other"), "not mounted");
    const QByteArray holder = QFile::encodeName(tree.path(QStringLiteral("holder")));
    const QByteArray bound = holder + "/bound \xff\xfe";
    ASSERT_EQ(::mkdir(bound.constData(), 0755), 0);
    // The temporary folder's own clean-up cannot name it.
    const auto removeBound = qScopeGuard([&] { ::rmdir(bound.constData()); });
    const QByteArray elsewhere = QFile::encodeName(tree.dir(QStringLiteral("elsewhere")));
    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        if (::mount(QFile::encodeName(source).constData(), bound.constData(), nullptr, MS_BIND, nullptr) != 0)
            return std::nullopt;
        QStringList failures;
        auto expectRefused = [&](const char *what, const tw::OptionalError &error) {
            if (!error || !error->localizedDescription.contains(QStringLiteral("mount point")))
                failures.append(QString::fromUtf8(what) + QStringLiteral(": ") + describe(error));
        };
        expectRefused("remove", LUNFileOperations::removeItem(bound));
        expectRefused("move", LUNFileOperations::moveItem(bound, elsewhere + "/moved"));
        expectRefused("copy", LUNFileOperations::copyItem(bound, elsewhere + "/copied"));
        const auto error = LUNFileOperations::removeItem(holder);
        expectRefused("remove the holder", error);
        if (error && !error->localizedDescription.contains(QStringLiteral("Only part was removed: 1 item(s)")))
            failures.append(QStringLiteral("remove the holder does not say what went: ") + describe(error));
        LUNSRMWrapper wrapper;
        wrapper.removeItems({QFile::decodeName(holder)}, 0, {}, {});
        if (!wrapper.error())
            failures.append(QStringLiteral("secure removal of the holder reported no error"));
        if (readAll(data) != QByteArray("bound"))
            failures.append(QStringLiteral("the bound folder lost its files"));
        struct stat info {};
        if (::lstat(bound.constData(), &info) != 0)
            failures.append(QStringLiteral("the mount point is gone"));
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot bind-mount here (not root, or no mount namespaces)";
    EXPECT_EQ(run.failures.toStdString(), "");
}

// An overlay whose layers lie on two file systems: its files report their
// layer's device, not the overlay's, and are still ordinary files. Renaming a
// lower layer's file copies it up (it then reports the new upper file's birth
// time), and a lower layer's folder cannot be renamed at all (EXDEV): moves
// and secure removals still take it, as the item checked.
TEST_F(MountTableFixtureTest, AnOverlaysFilesAreNotMountPoints)
{
    TreeBuilder tree(env().base() + QStringLiteral("/work"));
    const QString lower = tree.dir(QStringLiteral("lower"));
    const QString upper = tree.dir(QStringLiteral("upper"));
    const QString merged = tree.dir(QStringLiteral("merged"));
    const QString elsewhere = tree.dir(QStringLiteral("elsewhere"));
    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        const bool mounted = tw::test::mountOverlayOfTwoMemoryFileSystems(lower, upper, merged, [](const QString &layer) {
            TreeBuilder below(layer);
            below.file(QStringLiteral("folder/deep/file"), "lower");
            below.file(QStringLiteral("file"), "lower");
            below.file(QStringLiteral("moved"), "lower");
            below.file(QStringLiteral("shredded"), "lower");
            below.file(QStringLiteral("shredded folder/small"), "lower");
            below.file(QStringLiteral("shredded folder/deep/large"), QByteArray(200000, 'l'));
            below.file(QStringLiteral("lower folder/inner"), "lower");
            below.file(QStringLiteral("replaced"), "lower");
            // A folder another user may write: moves out of it pass through a staging folder.
            below.file(QStringLiteral("open/file"), "lower");
            below.file(QStringLiteral("open/folder/inner"), "lower");
            ::chown(QFile::encodeName(below.path(QStringLiteral("open"))).constData(), 65534, 65534);
        });
        if (!mounted)
            return std::nullopt;
        TreeBuilder over(merged);
        over.file(QStringLiteral("folder/upper"), "upper");
        over.file(QStringLiteral("incoming/inner"), "upper");
        QStringList failures;
        struct stat folder {}, file {};
        if (::stat(QFile::encodeName(merged).constData(), &folder) != 0
            || ::stat(QFile::encodeName(over.path(QStringLiteral("file"))).constData(), &file) != 0
            || folder.st_dev == file.st_dev)
            return std::nullopt; // one device for every layer: nothing to tell apart
        auto expectDone = [&](const char *what, const tw::OptionalError &error) {
            if (error)
                failures.append(QString::fromUtf8(what) + QStringLiteral(": ") + describe(error));
        };
        auto move = [&](const char *from, const QString &to) {
            return LUNFileOperations::moveItem(over.path(QString::fromUtf8(from)), to);
        };
        expectDone("copy a file", LUNFileOperations::copyItem(over.path(QStringLiteral("file")),
                                                              elsewhere + QStringLiteral("/copied")));
        expectDone("copy a folder", LUNFileOperations::copyItem(over.path(QStringLiteral("folder")),
                                                                elsewhere + QStringLiteral("/folder")));
        expectDone("move a file", move("moved", over.path(QStringLiteral("renamed"))));
        expectDone("move a folder", move("lower folder", over.path(QStringLiteral("folder renamed"))));
        expectDone("move a file out of a folder others may write", move("open/file", over.path(QStringLiteral("file out"))));
        expectDone("move a folder out of a folder others may write",
                   move("open/folder", over.path(QStringLiteral("folder out"))));
        expectDone("move a folder onto a file", move("incoming", over.path(QStringLiteral("replaced"))));
        expectDone("remove a file", LUNFileOperations::removeItem(over.path(QStringLiteral("file"))));
        expectDone("remove a folder", LUNFileOperations::removeItem(over.path(QStringLiteral("folder"))));
        LUNSRMWrapper wrapper;
        wrapper.removeItems({over.path(QStringLiteral("shredded"))}, 0, {}, {});
        expectDone("secure remove a file", wrapper.error());
        LUNSRMWrapper folderWrapper;
        folderWrapper.removeItems({over.path(QStringLiteral("shredded folder"))}, 0, {}, {});
        expectDone("secure remove a folder", folderWrapper.error());
        for (const char *gone : {"file", "folder", "moved", "shredded", "shredded folder", "lower folder", "open/file",
                                 "open/folder", "incoming"}) {
            if (QFileInfo::exists(over.path(QString::fromUtf8(gone))))
                failures.append(QStringLiteral("still there: ") + QString::fromUtf8(gone));
        }
        const QStringList moved = {elsewhere + QStringLiteral("/folder/deep/file"), over.path(QStringLiteral("renamed")),
                                   over.path(QStringLiteral("folder renamed/inner")), over.path(QStringLiteral("file out")),
                                   over.path(QStringLiteral("folder out/inner"))};
        for (const QString &path : moved) {
            if (readAll(path) != QByteArray("lower"))
                failures.append(QStringLiteral("a copy or move lost its contents: ") + path);
        }
        if (readAll(over.path(QStringLiteral("replaced/inner"))) != QByteArray("upper"))
            failures.append(QStringLiteral("the folder moved onto a file is not in its place"));
        // The overlay itself is still a mount point.
        if (const auto error = LUNFileOperations::removeItem(merged);
            !error || !error->localizedDescription.contains(QStringLiteral("mount point")))
            failures.append(QStringLiteral("remove the overlay: ") + describe(error));
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot mount an overlay of two memory file systems here, or its files report "
                        "the overlay's device";
    EXPECT_EQ(run.failures.toStdString(), "");
}
