// Copies made as root off volumes a user may have filled: set-uid and set-gid
// bits survive only where the source's volume honoured them and only into a
// folder nobody but root can write, no device node is ever made, and a FIFO
// is made only as its owner's.
#include "LUNFileOperations.h"

#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using tw::test::TreeBuilder;

namespace {

// Ownership is set by number, so no entry for this user has to exist in the user database.
constexpr uid_t kUser = 65534;

enum class Kind { File, Fifo, Device };

// An entry to make on each volume. The mode carries the set-id bits along with the permissions,
// and the owner's number serves as the group as well.
struct Source {
    const char *name;
    Kind kind;
    mode_t mode;
    uid_t owner;
};

// What each volume holds.
const Source kSources[] = {
    {"root-setuid", Kind::File, 04755, 0},
    {"user-setuid", Kind::File, 04755, kUser},
    {"user-setgid", Kind::File, 02755, kUser},
    {"device", Kind::Device, 0666, 0},
    {"root-fifo", Kind::Fifo, 0644, 0},
    {"user-fifo", Kind::Fifo, 0644, kUser},
};

// Makes one entry and reports whether every step worked. An entry already at the path makes it
// fail, because neither mknod nor mkfifo replaces one.
bool make(const QString &folder, const Source &source)
{
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(source.name));
    // Stays -1 if no case matches, so an unhandled kind counts as a failure.
    int made = -1;
    switch (source.kind) {
    case Kind::File:
        made = ::mknod(path.constData(), S_IFREG | 0600, 0);
        break;
    case Kind::Fifo:
        made = ::mkfifo(path.constData(), 0600);
        break;
    case Kind::Device:
        // A nodev mount still lets root create the node and only stops it being opened, so this
        // works on both volumes.
        made = ::mknod(path.constData(), S_IFCHR | 0600, makedev(1, 3));
        break;
    }
    // The mode has to come last: a change of owner clears the set-id bits of an executable file,
    // so 04755 set before lchown would end as 0755. Setting it with chmod also keeps the umask out
    // of the result.
    return made == 0 && ::lchown(path.constData(), source.owner, source.owner) == 0
        && ::chmod(path.constData(), source.mode) == 0;
}

} // namespace

class SetUidCopyTest : public tw::test::TempEnvironmentTest {};

// Two memory volumes in a child's own mount namespace, one mounted nosuid and
// nodev, one not; each entry of each is copied to the disk, into root's
// folder, and the set-id programs also into a folder of a user's and into
// root's folder that a group may write: a set-uid copy there would outlast
// any update of its original.
TEST_F(SetUidCopyTest, CopiesKeepSetIdBitsOnlyWhereTheyMeantSomethingAndMakeNoDevices)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: it gives files to other users and mounts volumes";
    // The folders are made before the fork, so parent and child agree on the paths. The two volume
    // folders become mount points in the child, while the copy folders stay on the disk, so each
    // copy crosses file systems.
    TreeBuilder tree(env().base() + QStringLiteral("/volumes"));
    const QByteArray restricted = QFile::encodeName(tree.dir(QStringLiteral("restricted")));
    const QByteArray plain = QFile::encodeName(tree.dir(QStringLiteral("plain")));
    const QString copies = tree.dir(QStringLiteral("copies"));
    // Set outright so that the umask cannot decide whether a group may write here; the rows
    // without a folder of their own rely on this one being writable by root alone.
    ASSERT_EQ(::chmod(QFile::encodeName(copies).constData(), 0755), 0);
    const QString userCopies = tree.dir(QStringLiteral("user-copies"));
    ASSERT_EQ(::chown(QFile::encodeName(userCopies).constData(), kUser, kUser), 0);
    const QString groupCopies = tree.dir(QStringLiteral("group-copies"));
    ASSERT_EQ(::chmod(QFile::encodeName(groupCopies).constData(), 0775), 0);

    // One copy and its expected outcome. The mode is compared with the whole st_mode, file type
    // included, so a FIFO that came out as a regular file would fail even with the right
    // permissions.
    struct Row {
        const char *volume;
        const char *entry;
        bool copied;
        mode_t mode;             // of the copy, when copied
        // Rows that give only four values go into this folder.
        const char *into = "copies"; // the folder the copy goes into
    } rows[] = {
        {"restricted", "root-setuid", true, S_IFREG | 0755},
        {"restricted", "user-setuid", true, S_IFREG | 0755},
        {"restricted", "user-setgid", true, S_IFREG | 0755},
        {"restricted", "device", false, 0},
        {"restricted", "user-fifo", true, S_IFIFO | 0644},
        {"plain", "root-setuid", true, S_IFREG | 04755},
        {"plain", "user-setuid", true, S_IFREG | 04755},
        {"plain", "user-setgid", true, S_IFREG | 02755},
        {"plain", "device", false, 0},
        {"plain", "root-fifo", false, 0},
        {"plain", "user-fifo", true, S_IFIFO | 0644},
        {"plain", "root-setuid", true, S_IFREG | 0755, "user-copies"},
        {"plain", "user-setuid", true, S_IFREG | 0755, "user-copies"},
        {"plain", "user-setgid", true, S_IFREG | 0755, "user-copies"},
        {"plain", "root-setuid", true, S_IFREG | 0755, "group-copies"},
        {"plain", "user-setgid", true, S_IFREG | 0755, "group-copies"},
    };

    // The child's findings travel back as text through this pipe, since a failed expectation
    // recorded in a forked child would not reach the parent's test result.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // Only the child changes its mount namespace. The volumes vanish with it when it exits, so
    // nothing has to be unmounted.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        // The order matters: first a namespace of its own, then every mount in it made private, so
        // that the two mounts after that do not spread back to the system. If any step fails,
        // status 77 tells the parent to skip. _exit leaves without running the destructors and
        // exit handlers copied from the parent.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tidewell-test", restricted.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0
            || ::mount("tidewell-test", plain.constData(), "tmpfs", 0, "mode=0755") != 0)
            ::_exit(77);
        QStringList failures;
        for (const QByteArray &volume : {restricted, plain}) {
            for (const Source &source : kSources) {
                if (!make(QFile::decodeName(volume), source))
                    failures.append(QStringLiteral("cannot make ") + QLatin1String(source.name));
            }
            // A folder holding a device node is refused whole.
            const QString folder = QFile::decodeName(volume) + QStringLiteral("/folder");
            ::mkdir(QFile::encodeName(folder).constData(), 0755);
            TreeBuilder(folder).file(QStringLiteral("readme"), "r");
            // The index picks the device entry, so it depends on the order of kSources. Should the
            // node not be made, the copy below would succeed and be reported as "copied".
            make(folder, kSources[3]);
            // The volume's name is part of the copy's, giving folder-restricted and folder-plain,
            // so the second volume's check does not meet the first one's result.
            const QString copy = copies + QStringLiteral("/folder-") + QFileInfo(QFile::decodeName(volume)).fileName();
            const auto error = LUNFileOperations::copyItem(folder, copy);
            if (!error || !error->localizedDescription.contains(folder + QStringLiteral("/device")))
                failures.append(QStringLiteral("a folder with a device node: ")
                                + (error ? error->localizedDescription : QStringLiteral("copied")));
            // A refusal must also leave no partial copy, even though the folder holds an ordinary
            // file that could be copied.
            if (QFileInfo::exists(copy))
                failures.append(copy + QStringLiteral(" was left behind"));
        }
        for (const Row &row : rows) {
            const QString what = QStringLiteral("%1/%2 into %3")
                                     .arg(QLatin1String(row.volume), QLatin1String(row.entry), QLatin1String(row.into));
            const QString from = tree.path(QLatin1String(row.volume)) + QLatin1Char('/') + QLatin1String(row.entry);
            // For example, plain/root-setuid into user-copies becomes
            // user-copies/plain-root-setuid, so no two rows share a target.
            const QString to = tree.path(QLatin1String(row.into)) + QLatin1Char('/') + QLatin1String(row.volume)
                + QLatin1Char('-') + QLatin1String(row.entry);
            const auto error = LUNFileOperations::copyItem(from, to);
            struct stat made {}, source {};
            // lstat judges the entry itself, so a symbolic link at the target would show up as a
            // link and not as what it points to.
            const bool exists = ::lstat(QFile::encodeName(to).constData(), &made) == 0;
            ::lstat(QFile::encodeName(from).constData(), &source);
            // The owner must match the source's too, since a set-uid bit means something only
            // together with the owner. For example, plain/user-setuid must arrive in copies as
            // 0104755 owned by 65534, and in user-copies as 0100755 with the same owner.
            if (row.copied) {
                if (error || !exists)
                    failures.append(what + QStringLiteral(": not copied: ")
                                    + (error ? error->localizedDescription : QStringLiteral("missing")));
                else if (made.st_mode != row.mode || made.st_uid != source.st_uid)
                    failures.append(what + QStringLiteral(": mode %1 owner %2")
                                               .arg(made.st_mode, 0, 8)
                                               .arg(made.st_uid));
            } else {
                // A refusal is checked in two independent ways: nothing may exist at the target,
                // and the error must name the source path.
                if (exists)
                    failures.append(what + QStringLiteral(": copied (mode %1)").arg(made.st_mode, 0, 8));
                if (!error || !error->localizedDescription.contains(from))
                    failures.append(what + QStringLiteral(": the refusal does not name it: ")
                                    + (error ? error->localizedDescription : QStringLiteral("no error")));
            }
        }
        const QByteArray text = failures.join(QLatin1Char('\n')).toUtf8();
        ::write(report[1], text.constData(), size_t(text.size()));
        ::_exit(failures.isEmpty() ? 0 : 1);
    }
    ::close(report[1]);
    QByteArray failures;
    char chunk[4096];
    // The read ends only when every write end is closed, which is why the parent closed its own
    // first. Draining the pipe before waitpid matters as well: a child with more text than the
    // pipe holds would block in write and never exit.
    for (ssize_t got; (got = ::read(report[0], chunk, sizeof(chunk))) > 0;)
        failures.append(chunk, got);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to read, so this comes before the status is
    // looked at.
    ASSERT_TRUE(WIFEXITED(status));
    // Checked before the comparison with 0, so that a system without the needed mounts skips the
    // test and does not fail it.
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "cannot mount a memory file system here (not root, or no mount namespaces)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << failures.constData();
}
