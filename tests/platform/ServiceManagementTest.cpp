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
