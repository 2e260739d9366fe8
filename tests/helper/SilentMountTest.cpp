// A mount that never answers (a user's FUSE file system, mounted with
// allow_other over their own home) must hold up no operation of the helper on
// another path: what the system protects is looked up from what the kernel
// has cached, never asked of that file system; a walk knows the mount from the
// mount table before it looks at it; and the file manager answers other
// requests while one waits on it. The mount here is real: a FUSE
// connection whose only answer is to the kernel's first message, in a mount
// namespace of the test's own; any further request it receives is an
// operation waiting on it.
#include "FileManagerAnswer.h"
#include "LUNFileManager.h"
#include "LUNFileOperations.h"

#include "FileSystemHelper/Components/SecureRemover/LUNSRMWrapper.h"
#include "FileSystemHelper/Components/SecureRemover/LUNSecureRemover.h"
#include "Platform/Foundation/SystemProtection.h"

#include "tests/support/MountNamespace.h"
#include "tests/support/ServingFuseMount.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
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
        reply.init = tw::test::fuseInitReply(init);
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

// Runs `operation` on a thread of its own until it ends or the silent mount
// hears from it (it is then waiting on the mount: the connection is ended,
// which lets it go on). The failure, or an empty text.
QString runBeside(SilentMount &silent, const char *name, const std::function<void()> &operation)
{
    const int done = ::eventfd(0, EFD_CLOEXEC);
    std::thread worker([&] {
        operation();
        const quint64 one = 1;
        (void)!::write(done, &one, sizeof(one));
    });
    pollfd watched[2] = {{done, POLLIN, 0}, {silent.fd(), POLLIN, 0}};
    const int ready = ::poll(watched, 2, 60000);
    QString failure;
    if (ready > 0 && (watched[1].revents & POLLIN)) {
        failure = QStringLiteral("%1 asked the mount that never answers (request %2)")
                      .arg(QString::fromUtf8(name))
                      .arg(silent.takeRequest());
        silent.abort();
    } else if (ready <= 0) {
        failure = QStringLiteral("%1 did not end").arg(QString::fromUtf8(name));
        silent.abort();
    }
    worker.join();
    ::close(done);
    return failure;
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
            if (const QString failure = runBeside(silent, operation.name, operation.run); !failure.isEmpty())
                failures.append(failure);
            if (silent.fd() < 0)
                break;
        }
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot mount a FUSE file system in a mount namespace here";
    EXPECT_EQ(run.failures.toStdString(), "");
}

// A folder holding a mount that never answers: removal, secure removal and
// copy of the folder leave the mount alone, as a mount point the table names,
// without a look at it (the secure remover stops there and says that a mount
// point lies in the folder).
TEST_F(SilentMountTest, AFolderHoldingAMountThatNeverAnswersIsWalkedWithoutAskingIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    TreeBuilder tree(env().base() + QStringLiteral("/work"));
    const QString copied = tree.path(QStringLiteral("copy"));
    struct Row {
        const char *name;
        std::function<tw::OptionalError(const QString &holder)> run;
    };
    const Row rows[] = {
        {"remove", [](const QString &holder) { return LUNFileOperations::removeItem(holder); }},
        {"secure remove",
         [](const QString &holder) {
             LUNSRMWrapper wrapper;
             wrapper.removeItems({holder}, 0, {}, {});
             return wrapper.error();
         }},
        {"copy", [&](const QString &holder) { return LUNFileOperations::copyItem(holder, copied); }},
    };
    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        QStringList failures;
        for (const Row &row : rows) {
            const QString holder = tree.dir(QString::fromUtf8(row.name) + QStringLiteral("/holder"));
            TreeBuilder(holder).file(QStringLiteral("file"), "x");
            SilentMount silent;
            if (!silent.mount(QFile::encodeName(TreeBuilder(holder).dir(QStringLiteral("silent")))))
                return std::nullopt;
            tw::OptionalError error;
            if (const QString failure = runBeside(silent, row.name, [&] { error = row.run(holder); });
                !failure.isEmpty())
                failures.append(failure);
            else if (!error
                     || (qstrcmp(row.name, "secure remove") != 0
                         && !error->localizedDescription.contains(QStringLiteral("mount point"))))
                failures.append(QString::fromUtf8(row.name) + QStringLiteral(": ")
                                + (error ? error->localizedDescription : QStringLiteral("no error")));
        }
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot mount a FUSE file system in a mount namespace here";
    EXPECT_EQ(run.failures.toStdString(), "");
}

// While one request waits on a mount that never answers (a path inside it),
// the file manager answers another.
TEST_F(SilentMountTest, AnotherRequestIsAnsweredWhileOneWaitsOnAMountThatNeverAnswers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    TreeBuilder tree(env().base() + QStringLiteral("/work"));
    const QByteArray inside = QFile::encodeName(tree.dir(QStringLiteral("silent")) + QStringLiteral("/inside"));
    const QByteArray other = QFile::encodeName(tree.file(QStringLiteral("other"), "x"));
    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        SilentMount silent;
        if (!silent.mount(QFile::encodeName(tree.path(QStringLiteral("silent")))))
            return std::nullopt;
        QStringList failures;
        LUNFileManager manager;
        tw::test::FileManagerAnswer waiting, answered;
        manager.removeItem(inside, waiting.completion());
        pollfd heard {silent.fd(), POLLIN, 0};
        if (::poll(&heard, 1, 30000) != 1)
            failures.append(QStringLiteral("the request inside the mount never reached it"));
        manager.removeItem(other, answered.completion());
        if (!answered.wait())
            failures.append(QStringLiteral("the other request was not answered"));
        else if (answered.error())
            failures.append(QStringLiteral("the other request failed: ") + answered.error()->localizedDescription);
        silent.abort();
        if (!waiting.wait())
            failures.append(QStringLiteral("the request inside the mount was not answered once the mount went"));
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot mount a FUSE file system in a mount namespace here";
    EXPECT_EQ(run.failures.toStdString(), "");
}

// Secure removals of folders that each hold a mount that never answers, as
// many as the secure remover has workers, then one of another folder: every
// one is answered, the first ones refused for the mount point in them and the
// last one served, and none of the mounts is asked anything (a removal that
// asked one would wait on it for ever, and with four of them waiting nothing
// else would be served). No time bound decides: a request heard on a mount
// fails the test at once.
TEST_F(SilentMountTest, SecureRemovalsOfFoldersHoldingAMountThatNeverAnswersEndAndFreeTheirWorkers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    TreeBuilder tree(env().base() + QStringLiteral("/work"));
    constexpr int kWorkers = 4;
    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        std::vector<std::unique_ptr<SilentMount>> silent;
        QStringList folders;
        for (int i = 0; i < kWorkers; ++i) {
            const QString holder = tree.dir(QStringLiteral("holder%1").arg(i));
            TreeBuilder(holder).file(QStringLiteral("file"), "x");
            silent.push_back(std::make_unique<SilentMount>());
            if (!silent.back()->mount(QFile::encodeName(TreeBuilder(holder).dir(QStringLiteral("silent")))))
                return std::nullopt;
            folders.append(holder);
        }
        const QString other = tree.dir(QStringLiteral("other"));
        TreeBuilder(other).file(QStringLiteral("file"), "x");
        folders.append(other);

        QStringList failures;
        const int done = ::eventfd(0, EFD_CLOEXEC | EFD_SEMAPHORE);
        std::mutex mutex;
        std::vector<tw::OptionalError> errors(std::size_t(folders.size()));
        {
            LUNSecureRemover remover(kWorkers);
            for (qsizetype i = 0; i < folders.size(); ++i) {
                remover.removeItemAtPath(folders[i], 0, [&, i](const tw::OptionalError &error, const QVariantMap &) {
                    {
                        std::lock_guard lock(mutex);
                        errors[std::size_t(i)] = error;
                    }
                    const quint64 one = 1;
                    (void)!::write(done, &one, sizeof(one));
                });
            }
            for (int answered = 0; answered < folders.size();) {
                std::vector<pollfd> watched {{done, POLLIN, 0}};
                for (const auto &mount : silent)
                    watched.push_back({mount->fd(), POLLIN, 0});
                if (::poll(watched.data(), nfds_t(watched.size()), 60000) <= 0) {
                    failures.append(QStringLiteral("the removals did not end"));
                    break;
                }
                bool heard = false;
                for (std::size_t m = 1; m < watched.size(); ++m) {
                    if (watched[m].revents & POLLIN) {
                        failures.append(QStringLiteral("a removal asked the mount in %1 (request %2)")
                                            .arg(folders[qsizetype(m - 1)])
                                            .arg(silent[m - 1]->takeRequest()));
                        heard = true;
                    }
                }
                if (heard)
                    break;
                quint64 one = 0;
                if (::read(done, &one, sizeof(one)) == sizeof(one))
                    ++answered;
            }
            // Whatever still waits on a mount goes on once the mounts are gone.
            for (const auto &mount : silent)
                mount->abort();
        }
        ::close(done);
        for (qsizetype i = 0; i < kWorkers; ++i) {
            const tw::OptionalError &error = errors[std::size_t(i)];
            if (!error || !error->localizedDescription.contains(QStringLiteral("mount point")))
                failures.append(folders[i] + QStringLiteral(": ")
                                + (error ? error->localizedDescription : QStringLiteral("no error")));
        }
        if (const tw::OptionalError &error = errors.back())
            failures.append(other + QStringLiteral(": ") + error->localizedDescription);
        if (QFileInfo::exists(other))
            failures.append(other + QStringLiteral(" is still there"));
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot mount a FUSE file system in a mount namespace here";
    EXPECT_EQ(run.failures.toStdString(), "");
}
