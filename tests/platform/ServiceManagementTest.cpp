// The platform's service pieces that the main application asks before it
// uses the root helper: which programs the helper serves, whether a daemon
// listens, what an installation made, and the words for polkit's troubles.

#include "Platform/ServiceManagement/EmbeddedPlist.h"
#include "Platform/ServiceManagement/HelperStamp.h"
#include "Platform/ServiceManagement/PolkitHints.h"
#include "Platform/ServiceManagement/ServedClients.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/XPC/XPCConnection.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using tw::test::TreeBuilder;

class ServiceManagementTest : public tw::test::TempEnvironmentTest {};

TEST_F(ServiceManagementTest, OnlyRootAndAdministratorsOfAnInstalledCopyAreServed)
{
    const QString executable = env().homePath(QStringLiteral("build-run/Tidewell.app/Contents/MacOS/Tidewell"));
    const QStringList identifiers{QStringLiteral("com.zavrin.Tidewell")};
    EXPECT_FALSE(tw::sm::checkClient(0, 0, QStringLiteral("root"), executable, identifiers, QStringLiteral("/Applications")));
    EXPECT_TRUE(tw::sm::clientRefusal(0, 0, executable, identifiers).isEmpty());

    // Someone outside the administrators' groups is told at once, by name.
    const tw::OptionalError refused =
        tw::sm::checkClient(65534, 65534, QStringLiteral("nobody"), executable, identifiers, QStringLiteral("/Applications"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->domain, tw::sm::kSMErrorDomainLaunchd);
    EXPECT_TRUE(refused->localizedDescription.startsWith(
        QStringLiteral("Tidewell cannot remove anything for the user nobody: its root helper works only for administrators")))
        << qPrintable(refused->localizedDescription);
    EXPECT_TRUE(refused->localizedDescription.endsWith(QStringLiteral("Nothing was installed.")));
    EXPECT_EQ(tw::sm::clientRefusal(65534, 65534, executable, identifiers), QStringLiteral("uid 65534 is not an administrator"));
}

TEST_F(ServiceManagementTest, AListeningSocketIsReadFromTheKernelsTableWithoutConnecting)
{
    // The table as the kernel writes it: flags 00010000 mark a listener; a
    // path may hold blanks.
    TreeBuilder proc(env().base() + QStringLiteral("/proc"));
    proc.file(QStringLiteral("net/unix"),
              "Num       RefCount Protocol Flags    Type St Inode Path\n"
              "0000000000000000: 00000002 00000000 00010000 0001 01 4101 /r/var/run/a listener\n"
              "0000000000000000: 00000003 00000000 00000000 0001 03 4102 /r/var/run/connected\n"
              "0000000000000000: 00000002 00000000 00000000 0002 01 4103\n");
    const QString procRoot = proc.base();
    EXPECT_TRUE(tw::sm::isSocketListening(QStringLiteral("/r/var/run/a listener"), procRoot));
    EXPECT_TRUE(tw::sm::isSocketListening(QStringLiteral("/r/var/run/../run/a listener"), procRoot));
    EXPECT_FALSE(tw::sm::isSocketListening(QStringLiteral("/r/var/run/connected"), procRoot));
    EXPECT_FALSE(tw::sm::isSocketListening(QStringLiteral("/r/var/run/a"), procRoot));

    // And on this machine.
    const QString path = env().rootPath(QStringLiteral("var/run/service"));
    {
        tw::xpc::Listener listener(path);
        ASSERT_TRUE(listener.listen());
        EXPECT_TRUE(tw::sm::isSocketListening(path));
    }
    EXPECT_FALSE(tw::sm::isSocketListening(path));
}

namespace {

// A process beside the test that keeps the kernel's socket table moving, as
// a busy machine does: it first listens on a few hundred sockets bound in
// `folder` (so that the table is read in several pieces, with a listener
// made before them well past the first), says so on a pipe, then makes a
// few hundred sockets and closes them all, again and again, until ended.
// The lines before a listener come and go, so where one piece of a reading
// ends and the next begins moves over it.
class SocketChurn {
public:
    static constexpr int kListening = 600;
    static constexpr int kBurst = 600;

    explicit SocketChurn(const QString &folder)
    {
        const QByteArray base = QFile::encodeName(folder);
        if (::mkdir(base.constData(), 0700) != 0)
            return;
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid != 0) {
            ::close(ready[1]);
            char byte = 0;
            if (m_pid < 0 || ::read(ready[0], &byte, 1) != 1)
                m_pid = m_pid > 0 ? stop(m_pid) : -1;
            ::close(ready[0]);
            return;
        }
        // The child: system calls only, with room for its descriptors.
        ::close(ready[0]);
        rlimit descriptors {};
        if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur < descriptors.rlim_max) {
            descriptors.rlim_cur = std::min<rlim_t>(descriptors.rlim_max, 4096);
            ::setrlimit(RLIMIT_NOFILE, &descriptors);
        }
        for (int i = 0; i < kListening; ++i) {
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%d", base.constData(), i);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0)
                ::_exit(1);
        }
        if (::write(ready[1], "r", 1) != 1)
            ::_exit(1);
        int made[kBurst];
        for (;;) {
            for (int &fd : made)
                fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            for (const int fd : made)
                ::close(fd);
        }
    }
    ~SocketChurn()
    {
        if (m_pid > 0)
            stop(m_pid);
    }
    bool running() const { return m_pid > 0; }

private:
    static pid_t stop(pid_t pid)
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }

    pid_t m_pid = -1;
};

} // namespace

// Read a piece at a time while sockets come and go, the table can skip a
// line where one piece ends; a listener is still found. Each round has a
// listener of its own, at another place in the table.
TEST_F(ServiceManagementTest, AListenerIsFoundWhileOtherSocketsComeAndGo)
{
    constexpr int kRounds = 4, kReadings = 500;
    for (int round = 0; round < kRounds; ++round) {
        const QString path = env().rootPath(QStringLiteral("var/run/service-%1").arg(round));
        tw::xpc::Listener listener(path);
        ASSERT_TRUE(listener.listen());
        SocketChurn churn(env().base() + QStringLiteral("/churn-%1").arg(round));
        ASSERT_TRUE(churn.running());
        int missed = 0;
        for (int i = 0; i < kReadings; ++i)
            missed += tw::sm::isSocketListening(path) ? 0 : 1;
        EXPECT_EQ(missed, 0) << "round " << round << ": a listener was missed in " << missed << " of " << kReadings
                             << " readings";
    }
}

TEST_F(ServiceManagementTest, TheRecordOfMadeFoldersNamesOnlyInstallationFolders)
{
    const QString label = QStringLiteral("com.zavrin.Tidewell.FileSystemHelper");
    EXPECT_TRUE(tw::sm::createdFolders(label).isEmpty());
    TreeBuilder(env().root()).file(QStringLiteral("Library/PrivilegedHelperTools/") + label + QStringLiteral(".folders"),
                                   "/var/run\n/etc\n/Library\n\n/Library/LaunchDaemons/../..\n");
    // In the list's order (parents first), whatever the record's.
    EXPECT_EQ(tw::sm::createdFolders(label), (QStringList{QStringLiteral("/Library"), QStringLiteral("/var/run")}));
    EXPECT_TRUE(tw::sm::createdFolders(QStringLiteral("../x")).isEmpty());
}

// The helper's version names its program and what is installed beside it:
// a change to any of them gives another version, the same files the same
// one, and the build stamps the built helper exactly so.
TEST_F(ServiceManagementTest, TheHelpersVersionChangesWithEveryFileItsInstallationInstalls)
{
    const QString built = QFileInfo(QStringLiteral(TIDEWELL_HELPER_PATH)).absolutePath();
    const QString helper = env().base() + QStringLiteral("/helper"), supervisor = env().base() + QStringLiteral("/supervisor"),
                  policy = env().base() + QStringLiteral("/policy");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TIDEWELL_HELPER_PATH), helper));
    ASSERT_TRUE(QFile::copy(built + QStringLiteral("/TidewellSupervisor"), supervisor));
    ASSERT_TRUE(QFile::copy(built + QStringLiteral("/com.zavrin.Tidewell.policy"), policy));
    const auto stamped = [&] {
        QString error;
        EXPECT_TRUE(tw::sm::stampHelperVersion(helper, {supervisor, policy}, &error)) << qPrintable(error);
        return tw::sm::bundleVersionOfExecutable(helper).value_or(QString());
    };
    const auto flip = [](const QString &path, quint64 offset) {
        QFile file(path);
        char byte = 0;
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(qint64(offset)) && file.getChar(&byte));
        ASSERT_TRUE(file.seek(qint64(offset)) && file.putChar(char(byte ^ 1)));
    };

    const QString version = tw::sm::bundleVersionOfExecutable(helper).value_or(QString());
    EXPECT_TRUE(version.startsWith(QStringLiteral("23+"))) << qPrintable(version);
    EXPECT_EQ(version.size(), 3 + tw::sm::kHelperDigestLength);
    EXPECT_NE(version.mid(3), QString::fromLatin1(tw::sm::kUnstampedHelperDigest));
    EXPECT_EQ(stamped(), version) << "the build stamps with the supervisor and the policy, and a stamp counts no stamp";

    const std::optional<tw::sm::ElfSection> text = tw::sm::elfSection(helper, QStringLiteral(".text"));
    const std::optional<tw::sm::ElfSection> job = tw::sm::elfSection(helper, tw::sm::kLaunchdPlistSection);
    ASSERT_TRUE(text && job);
    const struct {
        const char *name;
        QString file;
        quint64 offset;
    } rows[] = {
        {"the helper's program", helper, text->offset + text->size / 2},
        {"its launchd job", helper, job->offset + job->size / 2},
        {"the supervisor", supervisor, quint64(QFileInfo(supervisor).size() / 2)},
        {"the polkit policy", policy, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        flip(row.file, row.offset);
        EXPECT_NE(stamped(), version);
        flip(row.file, row.offset);
    }
    // The same bytes split otherwise between the files: the policy's first
    // byte at the supervisor's end.
    const auto rewrite = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
    };
    const QByteArray supervisorBytes = tw::test::readAll(supervisor), policyBytes = tw::test::readAll(policy);
    rewrite(supervisor, supervisorBytes + policyBytes.left(1));
    rewrite(policy, policyBytes.mid(1));
    EXPECT_NE(stamped(), version) << "the bytes of the files run together are the same";
    rewrite(supervisor, supervisorBytes);
    rewrite(policy, policyBytes);

    // Only a helper with a version of that form is stamped.
    QString error;
    EXPECT_FALSE(tw::sm::stampHelperVersion(supervisor, {}, &error));
    EXPECT_TRUE(error.contains(QLatin1String("carries no Info plist"))) << qPrintable(error);
}

TEST(PolkitHintsTest, TheWordsFitTheMachine)
{
    tw::test::TempEnvironment environment;
    TreeBuilder run(environment.base() + QStringLiteral("/run"));
    EXPECT_FALSE(tw::sm::systemdRunsTheMachine(run.base()));
    run.dir(QStringLiteral("systemd/system"));
    EXPECT_TRUE(tw::sm::systemdRunsTheMachine(run.base()));

    EXPECT_EQ(tw::sm::startPolkitServicesHint(true), QStringLiteral("(\"sudo systemctl start dbus polkit\")"));
    EXPECT_FALSE(tw::sm::startPolkitServicesHint(false).contains(QLatin1String("systemctl")));
    const QString agent = tw::sm::noAuthenticationAgentText(4242);
    EXPECT_TRUE(agent.startsWith(QStringLiteral("No polkit authentication agent is running in this session")));
    EXPECT_TRUE(agent.contains(QLatin1String("pkttyagent --process 4242")));
}
