// The helper under a system root whose socket path is too long for a socket
// (107 bytes at most): the helper says so and ends, an installation there
// installs and starts nothing, and nothing is left outside the test's
// folders, nor any process. And a process of the test run never installs,
// starts or stops the helper in the machine's own system root.
#include "tests/helper/HelperFixture.h"
#include "tests/support/Processes.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include "Platform/ServiceManagement/Authorization.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/XPC/XPCSocket.h"
#include "core/XPC/LUNHelperProtocol.h"

#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const QString kLabel = LUNHelperProtocol::kServiceName;

bool copyExecutable(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from));
}

// What of the helper's installation is there in the machine's own root.
QStringList machineInstallation()
{
    QStringList found;
    for (const QString &path : {QStringLiteral("/Library/PrivilegedHelperTools/") + kLabel,
                                QStringLiteral("/Library/LaunchDaemons/") + kLabel + QStringLiteral(".plist"),
                                QStringLiteral("/var/run/") + kLabel, QStringLiteral("/var/run/") + kLabel + QStringLiteral(".pid"),
                                QStringLiteral("/usr/share/polkit-1/actions/com.zavrin.Tidewell.policy")}) {
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            found << path;
    }
    return found;
}

class SocketPathTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        m_machineBefore = machineInstallation();
        // A system root whose socket path is 140 bytes or more.
        QString root = env().base() + QStringLiteral("/a-folder-whose-name-makes-the-socket-path-too-long");
        while (QFile::encodeName(root + QStringLiteral("/var/run/") + kLabel).size() < 140)
            root += QStringLiteral("/and-longer");
        ASSERT_TRUE(QDir().mkpath(root));
        m_root = root;
        qputenv("TIDEWELL_ROOT", QFile::encodeName(m_root));
        m_socket = m_root + QStringLiteral("/var/run/") + kLabel;
    }
    void TearDown() override
    {
        // Whatever failed, nothing of the helper stays running.
        tw::test::endProcessesWithEnvironmentEntry("TIDEWELL_ROOT=" + QFile::encodeName(m_root), 10000);
        tw::sm::stopJob(kLabel);
        tw::sm::Authorization::setOverride({});
        EXPECT_EQ(machineInstallation(), m_machineBefore) << "the machine's own root was changed";
        TempEnvironmentTest::TearDown();
    }

    QString tooLong() const
    {
        return QStringLiteral("%1 is %2 bytes; a socket's path holds at most 107")
            .arg(m_socket)
            .arg(QFile::encodeName(m_socket).size());
    }

    QString m_root, m_socket;
    QStringList m_machineBefore;
};

} // namespace

TEST_F(SocketPathTest, TheHelperSaysItsSocketPathIsTooLongAndEnds)
{
    QProcess helper;
    helper.setProgram(QStringLiteral(TIDEWELL_HELPER_PATH));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + env().base() + QStringLiteral("/no-system-bus"));
    helper.setProcessEnvironment(environment);
    helper.start();
    ASSERT_TRUE(helper.waitForFinished(20000)) << "the helper went on running";
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(helper.readAllStandardError());
    EXPECT_TRUE(said.contains(tooLong())) << qPrintable(said);
    EXPECT_FALSE(QFileInfo::exists(m_socket));
}

// The installation finds the socket path too long before it installs
// anything: no helper is left to be started again and again by its
// supervisor without ever listening.
TEST_F(SocketPathTest, AnInstallationWhoseSocketCannotBeBoundInstallsNothing)
{
    const QString bundle = env().base() + QStringLiteral("/Tidewell.app");
    const QString builtHelpers = QFileInfo(QStringLiteral(TIDEWELL_HELPER_PATH)).absolutePath();
    tw::test::TreeBuilder(bundle).file(QStringLiteral("Contents/Info.plist"), "<plist/>");
    ASSERT_TRUE(copyExecutable(QStringLiteral(TIDEWELL_HELPER_PATH), tw::sm::bundledHelperPath(bundle, kLabel)));
    ASSERT_TRUE(copyExecutable(builtHelpers + QStringLiteral("/TidewellSupervisor"), tw::sm::bundledSupervisorPath(bundle)));

    tw::sm::Authorization::setOverride([](const QStringList &, quint32) { return tw::sm::errAuthorizationSuccess; });
    const auto authorization = tw::sm::Authorization::create({tw::sm::kSMRightBlessPrivilegedHelper}, 0x13);
    ASSERT_TRUE(authorization);
    tw::Error error;
    EXPECT_FALSE(tw::sm::blessHelper(tw::sm::Domain::System, kLabel, bundle, authorization, &error));
    EXPECT_TRUE(error.localizedDescription.contains(tooLong())) << qPrintable(error.localizedDescription);
    EXPECT_TRUE(QDir(m_root).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        << "something was installed under the root";
    EXPECT_TRUE(tw::test::processesWithEnvironmentEntry("TIDEWELL_ROOT=" + QFile::encodeName(m_root)).isEmpty())
        << "a process was left running";
}

// A process of the test run whose system root is the machine's own stops
// before it installs, starts or stops the helper, saying why.
class MachineRootTest : public tw::test::TempEnvironmentTest {};

TEST_F(MachineRootTest, ATestProcessNeverInstallsOrStopsTheHelperInTheMachinesRoot)
{
    // The child is a fork of this process: a child started afresh would set
    // up an environment of its own, which its death would leave behind.
    GTEST_FLAG_SET(death_test_style, "fast");
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("TIDEWELL_TEST_RUN"));
    // A bundle without a helper: were it not stopped, the installation
    // would end at once, refused, having touched nothing.
    const QString bundle = env().base() + QStringLiteral("/Tidewell.app");
    QDir().mkpath(bundle + QStringLiteral("/Contents"));
    tw::sm::Authorization::setOverride([](const QStringList &, quint32) { return tw::sm::errAuthorizationSuccess; });
    const auto authorization = tw::sm::Authorization::create({tw::sm::kSMRightBlessPrivilegedHelper}, 0x13);
    ASSERT_TRUE(authorization);
    EXPECT_DEATH(
        {
            qunsetenv("TIDEWELL_ROOT");
            tw::sm::blessHelper(tw::sm::Domain::System, kLabel, bundle, authorization);
        },
        "was about to install the helper in the machine's own system root");
    tw::sm::Authorization::setOverride({});
    // The label names no job: were it not stopped, nothing would be stopped.
    EXPECT_DEATH(
        {
            qunsetenv("TIDEWELL_ROOT");
            tw::sm::stopJob(QStringLiteral("com.example.NoSuchJob"));
        },
        "was about to stop the helper in the machine's own system root");
}

// The helper started by a test with the machine's root stops before it
// reads or listens anywhere. (Its socket is put in the test's folder, so
// that a helper that went on would listen only there.)
TEST_F(MachineRootTest, TheHelperStartedByATestWithTheMachinesRootStops)
{
    const QString socket = env().base() + QStringLiteral("/helper.socket");
    QProcess helper;
    helper.setProgram(QStringLiteral(TIDEWELL_HELPER_PATH));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TIDEWELL_ROOT"));
    environment.insert(QStringLiteral("TIDEWELL_HELPER_SOCKET"), socket);
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + env().base() + QStringLiteral("/no-system-bus"));
    helper.setProcessEnvironment(environment);
    helper.start();
    const bool ended = helper.waitForFinished(20000);
    if (!ended) {
        helper.kill();
        helper.waitForFinished(10000);
    }
    EXPECT_TRUE(ended) << "the helper went on running";
    EXPECT_FALSE(QFileInfo::exists(socket)) << "the helper listened";
    const QString said = QString::fromLocal8Bit(helper.readAllStandardError());
    EXPECT_TRUE(said.contains(QLatin1String("was about to start the helper in the machine's own system root")))
        << qPrintable(said);
}
