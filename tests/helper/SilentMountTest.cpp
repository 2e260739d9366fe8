// A mount that never answers (a user's FUSE file system, mounted with
// allow_other over their own home) must hold up no operation of the helper on
// another path: what the system protects is looked up from what the kernel
// has cached, never asked of that file system. The mount here is real: a FUSE
// connection whose only answer is to the kernel's first message, in a mount
// namespace of the test's own; any further request it receives is an
// operation waiting on it.
#include "LUNFileOperations.h"

#include "FileSystemHelper/Components/SecureRemover/LUNSRMWrapper.h"
#include "Platform/Foundation/SystemProtection.h"

#include "tests/support/MountNamespace.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/fuse.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>
#include <vector>

using tw::test::TreeBuilder;

namespace {

// A FUSE mount that answers the kernel's INIT and nothing after it.
class SilentMount {
public:
    ~SilentMount()
    {
        abort();
        if (!m_at.isEmpty())
            ::umount2(m_at.constData(), MNT_DETACH);
    }

    bool mount(const QByteArray &at)
    {
        m_fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (m_fd < 0)
            return false;
        const QByteArray options =
            "fd=" + QByteArray::number(m_fd) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
        if (::mount("tidewell-silent", at.constData(), "fuse", MS_NOSUID | MS_NODEV, options.constData()) != 0)
            return false;
        m_at = at;
        std::vector<char> buffer(1 << 20);
        const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
        if (got < ssize_t(sizeof(fuse_in_header) + sizeof(fuse_init_in)))
            return false;
        fuse_in_header in {};
        std::memcpy(&in, buffer.data(), sizeof(in));
        if (in.opcode != FUSE_INIT)
            return false;
        fuse_init_in init {};
        std::memcpy(&init, buffer.data() + sizeof(in), sizeof(init));
        struct {
            fuse_out_header header;
            fuse_init_out init;
        } reply {};
        reply.header.len = sizeof(reply);
        reply.header.unique = in.unique;
        reply.init.major = FUSE_KERNEL_VERSION;
        reply.init.minor = FUSE_KERNEL_MINOR_VERSION;
        reply.init.max_readahead = init.max_readahead;
        reply.init.max_background = 16;
        reply.init.congestion_threshold = 12;
        reply.init.max_write = 4096;
        reply.init.time_gran = 1;
        return ::write(m_fd, &reply, sizeof(reply)) == ssize_t(sizeof(reply));
    }

    int fd() const { return m_fd; }

    // The opcode of the next request, read once poll() says one is there.
    quint32 takeRequest()
    {
        std::vector<char> buffer(1 << 20);
        const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
        fuse_in_header in {};
        if (got >= ssize_t(sizeof(in)))
            std::memcpy(&in, buffer.data(), sizeof(in));
        return in.opcode;
    }

    // Ends the connection: everything waiting on it fails at once.
    void abort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    QByteArray m_at;
};

// A home folder of the user database to mount over inside the namespace: not
// the test's own folders' ancestor, and not a folder programs are run from.
QByteArray homeToCover(const QString &testBase)
{
    QByteArray chosen;
    ::setpwent();
    while (const passwd *entry = ::getpwent()) {
        const QByteArray home(entry->pw_dir ? entry->pw_dir : "");
        const bool usable = home.startsWith("/root") || home.startsWith("/home/") || home.startsWith("/var/");
        struct stat info {};
        if (usable && !QFile::encodeName(testBase).startsWith(home + '/') && ::stat(home.constData(), &info) == 0
            && S_ISDIR(info.st_mode)) {
            chosen = home;
            break;
        }
    }
    ::endpwent();
    return chosen;
}

class SilentMountTest : public tw::test::TempEnvironmentTest {};

} // namespace

TEST_F(SilentMountTest, AMountThatNeverAnswersHoldsUpNoOperationElsewhere)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    const QByteArray home = homeToCover(env().base());
    if (home.isEmpty())
        GTEST_SKIP() << "no home folder to mount over";
    TreeBuilder tree(env().base() + QStringLiteral("/work"));

    struct Operation {
        const char *name;
        std::function<void()> run;
    };
    const std::vector<Operation> operations{
        {"protection check", [&] { tw::SystemProtection::isProtectedPath(tree.file(QStringLiteral("checked"), "x")); }},
        {"remove", [&] { LUNFileOperations::removeItem(tree.file(QStringLiteral("removed"), "x")); }},
        {"move", [&] {
             LUNFileOperations::moveItem(tree.file(QStringLiteral("moved"), "x"), tree.path(QStringLiteral("renamed")));
         }},
        {"copy", [&] {
             LUNFileOperations::copyItem(tree.file(QStringLiteral("copied"), "x"), tree.path(QStringLiteral("copy")));
         }},
        {"change mode", [&] { LUNFileOperations::changeMode(0600, tree.file(QStringLiteral("mode"), "x")); }},
        {"secure remove", [&] {
             LUNSRMWrapper wrapper;
             wrapper.removeItems({tree.file(QStringLiteral("shredded"), "x")}, 0, {}, {});
         }},
    };

    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        SilentMount silent;
        if (!silent.mount(home))
            return std::nullopt;
        QStringList failures;
        for (const Operation &operation : operations) {
            const int done = ::eventfd(0, EFD_CLOEXEC);
            std::thread worker([&] {
                operation.run();
                const quint64 one = 1;
                (void)!::write(done, &one, sizeof(one));
            });
            // Either the operation ends, or the silent mount hears from it
            // (then the operation is waiting on it: the connection is ended,
            // which lets it go on).
            pollfd watched[2] = {{done, POLLIN, 0}, {silent.fd(), POLLIN, 0}};
            const int ready = ::poll(watched, 2, 60000);
            if (ready > 0 && (watched[1].revents & POLLIN)) {
                failures.append(QStringLiteral("%1 asked the mount that never answers (request %2)")
                                    .arg(QString::fromUtf8(operation.name))
                                    .arg(silent.takeRequest()));
                silent.abort();
            } else if (ready <= 0) {
                failures.append(QStringLiteral("%1 did not end").arg(QString::fromUtf8(operation.name)));
                silent.abort();
            }
            worker.join();
            ::close(done);
            if (silent.fd() < 0)
                break;
        }
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot mount a FUSE file system in a mount namespace here";
    EXPECT_EQ(run.failures.toStdString(), "");
}
