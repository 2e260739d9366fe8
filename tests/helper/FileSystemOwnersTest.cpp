// A file is root's only on a file system whose owners the kernel vouches
// for: on a FUSE mount (its daemon says who owns what) or a mount a user
// made, a file reported as root's is not, for the executable filter and for
// the check of the code a served process runs.
#include "UserPeer.h"

#include "FileSystemHelper/Components/ServerComponents/LUNPeerValidator.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/ServiceManagement/ServedClients.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/ServingFuseMount.h"
#include "tests/support/TreeBuilder.h"

#include <sys/sysmacros.h>

namespace {

constexpr uid_t kUser = 65534;

} // namespace

class FileSystemOwnersTest : public tw::test::TempEnvironmentTest {
protected:
    void TearDown() override
    {
        tw::HardwareRoots::reset();
        tw::test::TempEnvironmentTest::TearDown();
    }
};

TEST_F(FileSystemOwnersTest, OnlyMountsWhoseOwnersTheKernelKeepsVouch)
{
    tw::test::TreeBuilder proc(env().base() + QStringLiteral("/proc"));
    proc.file(QStringLiteral("self/mountinfo"),
              "27 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
              "40 27 0:50 / /home/u/remote rw,nosuid,nodev - fuse.sshfs u@host:/ rw,user_id=1000,group_id=1000\n"
              "41 27 0:51 / /media/ntfs rw,relatime - fuseblk /dev/sdb1 rw,user_id=0,group_id=0,allow_other\n"
              "42 27 0:52 / /mnt/fuse rw,relatime - fuse tidewell rw,user_id=0,group_id=0\n"
              "43 27 8:17 / /media/stick rw,nosuid,nodev,user - vfat /dev/sdb2 rw\n"
              "44 27 8:33 / /mnt/disk rw,relatime - ext4 /dev/sdc1 rw,user=u\n"
              "45 27 0:60 / /srv rw - btrfs /dev/sdd rw,subvol=/\n"
              "46 27 8:1 /var/apps /Applications rw - ext4 /dev/sda1 rw\n");
    tw::HardwareRoots roots;
    roots.proc = proc.base();
    tw::HardwareRoots::setCurrent(roots);

    const dev_t unknown = makedev(0, 99);
    struct Row {
        const char *name;
        dev_t device;
        std::optional<quint64> mountId;
        bool vouches;
    } rows[] = {
        {"a disk mounted by root, twice", makedev(8, 1), std::nullopt, true},
        {"a user's FUSE mount", makedev(0, 50), std::nullopt, false},
        {"a FUSE block device mounted by root", makedev(0, 51), std::nullopt, false},
        {"a FUSE mount of root's", makedev(0, 52), std::nullopt, false},
        {"a mount a user made (user)", makedev(8, 17), std::nullopt, false},
        {"a mount a user made (user=)", makedev(8, 33), std::nullopt, false},
        {"a subvolume's own device, on a mount of root's", unknown, 45, true},
        {"a device of its own, on a user's FUSE mount", unknown, 40, false},
        {"a device on no mount of the table", unknown, 999, false},
        {"a device the table does not name, mount unknown", unknown, std::nullopt, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tw::sm::fileSystemVouchesForOwners(row.device, row.mountId), row.vouches);
    }
}

// The same bundle and library, reported as root's alone (mode 0755, the
// Info.plist 0644), on a FUSE mount and on a memory file system.
TEST_F(FileSystemOwnersTest, RootsFilesOnAFuseMountAreNotRoots)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    ::chmod(QFile::encodeName(env().base()).constData(), 0755);
    QByteArray plist;
    {
        const QString path = env().base() + QStringLiteral("/Info.plist");
        ASSERT_TRUE(tw::writePropertyListFile(
            path, QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.zavrin.Tidewell")}},
            tw::PropertyListFormat::Xml));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        plist = file.readAll();
    }
    const QByteArray code(4096, '\xc3');
    const QString fuse = env().base() + QStringLiteral("/fuse");
    const QString memory = env().base() + QStringLiteral("/memory");
    ASSERT_TRUE(QDir().mkpath(fuse) && QDir().mkpath(memory));
    const QString socketPath = env().base() + QStringLiteral("/peers.socket");

    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        tw::test::ServingFuseMount mount;
        mount.addFile("Tidewell.app/Contents/MacOS/Tidewell", code, 0, 0755);
        mount.addFile("Tidewell.app/Contents/Info.plist", plist, 0, 0644);
        mount.addFile("libcode.so", code, 0, 0755);
        if (!mount.mount(QFile::encodeName(fuse))
            || ::mount("tidewell-memory", QFile::encodeName(memory).constData(), "tmpfs", 0, "mode=0755") != 0)
            return std::nullopt;
        tw::test::TreeBuilder tree(memory);
        tree.file(QStringLiteral("Tidewell.app/Contents/MacOS/Tidewell"), code);
        tree.file(QStringLiteral("Tidewell.app/Contents/Info.plist"), plist);
        tree.file(QStringLiteral("libcode.so"), code);
        for (const char *relative : {"Tidewell.app", "Tidewell.app/Contents", "Tidewell.app/Contents/MacOS",
                                     "Tidewell.app/Contents/MacOS/Tidewell", "libcode.so"})
            ::chmod(QFile::encodeName(tree.path(QString::fromUtf8(relative))).constData(), 0755);
        ::chmod(QFile::encodeName(tree.path(QStringLiteral("Tidewell.app/Contents/Info.plist"))).constData(), 0644);

        QStringList failures;
        tw::xpc::Listener listener(socketPath);
        listener.setPeerAuthorizer(
            [](const tw::xpc::PeerCredentials &, const tw::xpc::Listener::AuthorizationDone &done) { done({}); });
        listener.setProcessCheck(&LUNPeerValidator::processRefusal);
        std::vector<int> served;
        listener.setEventHandler([&](const tw::xpc::Event &event) {
            if (event.type != tw::xpc::Event::Type::Message)
                return;
            served.push_back(event.message.dictionary().value(QStringLiteral("n")).toInt());
            event.message.sendReply({});
        });
        if (!listener.listen() || ::chmod(QFile::encodeName(socketPath).constData(), 0666) != 0)
            return QStringList{QStringLiteral("cannot listen")};

        const struct {
            QString name;
            QString folder;
            bool roots;
        } rows[] = {{QStringLiteral("a FUSE mount"), fuse, false}, {QStringLiteral("a memory file system"), memory, true}};
        for (const auto &row : rows) {
            const QString executable = row.folder + QStringLiteral("/Tidewell.app/Contents/MacOS/Tidewell");
            QString reason;
            const QString identifier = tw::sm::protectedBundleIdentifier(executable, &reason);
            if (identifier.isEmpty() == row.roots)
                failures.append(row.name + QStringLiteral(": the executable filter said \"%1\" (%2)").arg(identifier, reason));

            served.clear();
            tw::test::UserPeer peer(QFile::encodeName(socketPath), kUser);
            const QByteArray first = tw::test::requestFrame(1, {{QStringLiteral("n"), 1}});
            const QByteArray second = tw::test::requestFrame(2, {{QStringLiteral("n"), 2}});
            if (!peer.connected() || !peer.send(first) || peer.replies(1).size() != 1
                || !peer.mapFile(row.folder + QStringLiteral("/libcode.so"), true) || !peer.send(second)) {
                failures.append(row.name + QStringLiteral(": the peer did not get as far as its second request"));
                continue;
            }
            const auto replies = peer.replies(2);
            const bool refused = std::any_of(replies.begin(), replies.end(), [](const tw::xpc::Envelope &envelope) {
                return envelope.identifier == 0 && envelope.error.contains(QStringLiteral("not root's alone"));
            });
            if (row.roots ? served != std::vector<int>{1, 2} : (served != std::vector<int>{1} || !refused))
                failures.append(row.name + QStringLiteral(": %1 of 2 requests served with the library mapped")
                                                .arg(served.size()));
        }
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot mount a FUSE file system in a mount namespace here";
    EXPECT_EQ(run.failures.toStdString(), "");
}
