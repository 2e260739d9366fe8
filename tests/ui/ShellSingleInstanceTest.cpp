// One running main application per user and system root, with real
// processes offscreen: a second launch hands its arguments to the running
// one and ends with status 0, and the running one shows the tool they name;
// a socket left by a run that was killed is taken over by the next start.
// The socket's handing over is also checked in-process, without the
// application.
//
// The application observes the session bus, where other tests may post
// "com.orlanex.terminate": the real-process test runs itself again on a
// private session bus.
#include "TestPaths.h"
#include "Classes/AppDelegate/OPXSingleInstance.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/OPXConstants.h"
#include "tests/support/PrivateBusRerun.h"
#include "tests/support/Processes.h"
#include "tests/support/TempEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char kPrivateBusVariable[] = "TIDEWELL_SINGLE_INSTANCE_ON_PRIVATE_BUS";

// Points $XDG_RUNTIME_DIR at a folder of the test for as long as it lives.
class RuntimeFolder {
public:
    explicit RuntimeFolder(const QString &path) : m_path(path), m_old(qgetenv("XDG_RUNTIME_DIR"))
    {
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", path.toLocal8Bit());
    }
    ~RuntimeFolder()
    {
        if (m_old.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_old);
    }
    QString path() const { return m_path; }

private:
    QString m_path;
    QByteArray m_old;
};

class ShellSingleInstance : public tw::test::TempEnvironmentTest {};

} // namespace

TEST_F(ShellSingleInstance, ArgumentsReachTheRunningInstanceAndAStaleSocketIsTakenOver)
{
    RuntimeFolder runtime(env().base() + QStringLiteral("/run"));
    const QString path = OPXSingleInstance::socketPath();
    EXPECT_TRUE(path.startsWith(runtime.path() + QLatin1Char('/')));
    EXPECT_FALSE(OPXSingleInstance::handOver({QStringLiteral("x")}, nullptr, 500)) << "nothing runs yet";

    QStringList received;
    {
        OPXSingleInstance first;
        ASSERT_TRUE(first.listen());
        first.setHandler([&](const QStringList &arguments) {
            received = arguments;
            return QStringLiteral("shown");
        });
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        OPXSingleInstance second;
        EXPECT_FALSE(second.listen()) << "a live socket is never taken";

        // The hand-over blocks; the listener answers on this thread's loop,
        // so the client runs on another thread.
        // The listener writes its reply from this thread's loop, so the loop
        // keeps running until the client is done.
        QString reply;
        bool handed = false;
        std::atomic_bool clientDone = false;
        std::thread client([&] {
            handed = OPXSingleInstance::handOver({QStringLiteral("Tidewell"), QStringLiteral("-plugin"),
                                                  kOPXDuplicatesPluginIdentifier, QStringLiteral("/some folder")},
                                                 &reply, 10000);
            clientDone = true;
        });
        const bool done = QTest::qWaitFor([&] { return clientDone.load(); }, 15000);
        client.join();
        ASSERT_TRUE(done);
        EXPECT_TRUE(handed);
        EXPECT_EQ(reply, QStringLiteral("shown"));
        EXPECT_EQ(received, (QStringList{QStringLiteral("Tidewell"), QStringLiteral("-plugin"),
                                         kOPXDuplicatesPluginIdentifier, QStringLiteral("/some folder")}));
    }
    EXPECT_FALSE(QFileInfo::exists(path)) << "the socket goes with its instance";

    // A socket file nothing listens on (its run crashed) is taken over.
    {
        // A socket file without a listener: bound, never listened on.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        memcpy(address.sun_path, native.constData(), size_t(native.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
    }
    ASSERT_TRUE(QFileInfo::exists(path));
    OPXSingleInstance next;
    EXPECT_TRUE(next.listen());
}

TEST_F(ShellSingleInstance, ASecondLaunchHandsOverAndEndsWithStatusZero)
{
    const QString program = QStringLiteral(TIDEWELL_BUILD_DIR "/Tidewell.app/Contents/MacOS/Tidewell");
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "the main application is not built";

    if (!qEnvironmentVariableIsSet(kPrivateBusVariable)) {
        tw::test::rerunOnPrivateBus(kPrivateBusVariable);
        return;
    }

    // A later start of an installed product: no first-launch path, no scan
    // reminder, no status-menu helper.
    {
        tw::UserDefaults defaults(kOPXMainApplicationBundleIdentifier);
        defaults.setObject(QStringLiteral("isFirstLaunch"), false);
        defaults.setObject(QStringLiteral("ReminderWindowEnabled"), false);
        defaults.setObject(QStringLiteral("MenuApplicationEnabled"), false);
        ASSERT_TRUE(defaults.synchronize());
    }
    RuntimeFolder runtime(env().base() + QStringLiteral("/run"));
    const QString socket = OPXSingleInstance::socketPath();
    const QString folder = env().homePath(QStringLiteral("Pictures"));
    QDir().mkpath(folder);

    // Every program the launches start carries this token and is ended by the test.
    const QByteArray token = "TIDEWELL_SINGLE_INSTANCE_LAUNCH=" + QUuid::createUuid().toByteArray(QUuid::Id128);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromLatin1(token.left(token.indexOf('='))),
                       QString::fromLatin1(token.mid(token.indexOf('=') + 1)));
    // (A launch killed while it started the root helper may leave the
    // helper's daemon half-started: the ending scans until nothing is left.)
    struct Cleanup {
        QByteArray token;
        ~Cleanup() { tw::test::endProcessesWithEnvironmentEntry(token); }
    } cleanup{token};

    const auto start = [&](QProcess &process, const QStringList &arguments) {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        return process.waitForStarted(10000);
    };
    // What the running instance shows, asked as a launch without arguments would.
    const auto shownTool = [&] {
        QString reply;
        return OPXSingleInstance::handOver({program}, &reply, 2000) ? reply : QStringLiteral("(none)");
    };

    QProcess first;
    ASSERT_TRUE(start(first, {QStringLiteral("-plugin"), kOPXLoginItemsPluginIdentifier}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTool() == kOPXLoginItemsPluginIdentifier; }, 60000))
        << "the first launch never answered on " << socket.toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(socket).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    QProcess second;
    ASSERT_TRUE(start(second, {QStringLiteral("-plugin"), kOPXDuplicatesPluginIdentifier, folder}));
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second launch kept running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(shownTool(), kOPXDuplicatesPluginIdentifier) << "the running one shows the tool the second launch named";

    // A run that crashes leaves its socket; the next start takes it over.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));
    ASSERT_TRUE(QFileInfo::exists(socket));
    QProcess third;
    ASSERT_TRUE(start(third, {QStringLiteral("-plugin"), kOPXShredderPluginIdentifier}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownTool() == kOPXShredderPluginIdentifier; }, 60000))
        << "the stale socket blocked the start";
    EXPECT_EQ(third.state(), QProcess::Running);
    third.kill();
    third.waitForFinished(10000);
}
