// The helper's installation and use by a user who is not root, against the
// machine's real polkit: a user of the sudo group runs a stand-in for the main
// application from a root-owned bundle; a polkit rule allows (then denies)
// that user the product's actions and pkexec's. Allowed, the first removal
// installs the helper through pkexec and removes a root-owned file through it;
// denied, nothing is removed and the reason says polkit refused. The same
// bundle owned by the user, as a checkout's build is, is refused before
// polkit is asked; the copy scripts/install-app makes of it is served.
//
// Runs as root only (it adds the user and the rule). Where no system bus runs
// it starts one, and polkitd where the bus has none; it ends what it started
// and removes what it added (the user, the rule, the product's policy in
// /usr/share/polkit-1/actions when it put it there, its folder). A system bus
// that already runs is used as it is. Everything the product installs goes
// under a system root of the test's own.

#include "TestPaths.h"
#include "tests/support/Processes.h"

#include "Platform/ServiceManagement/DaemonSupervisor.h"
#include "Platform/ServiceManagement/PolkitHints.h"
#include "Platform/ServiceManagement/ServiceManagement.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString kLabel = QStringLiteral("com.zavrin.Tidewell.FileSystemHelper");
const QString kSystemBusSocket = QStringLiteral("/run/dbus/system_bus_socket");
const QString kSystemBusPidFile = QStringLiteral("/run/dbus/pid");
const QString kPolkitService = QStringLiteral("org.freedesktop.PolicyKit1");
const QString kPolkitd = QStringLiteral("/usr/lib/polkit-1/polkitd");
const QString kPkexec = QStringLiteral("/usr/bin/pkexec");
const QString kRulesFolder = QStringLiteral("/etc/polkit-1/rules.d");
const QString kPolicy = QStringLiteral("/usr/share/polkit-1/actions/com.zavrin.Tidewell.policy");
const QString kBusConnection = QStringLiteral("tidewell-polkit-test");
constexpr int kClientTimeoutMs = 180000;

struct ProgramRun {
    int status = -1;
    QString output;
};

ProgramRun runProgram(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
               int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ProgramRun run;
    if (!process.waitForStarted(10000)) {
        run.output = process.errorString();
        return run;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(10000);
        run.output = QStringLiteral("%1 did not end within %2 s").arg(program).arg(timeoutMs / 1000);
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return run;
}

bool acceptsConnections(const QString &socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(qMin<qsizetype>(path.size(), sizeof address.sun_path - 1)));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// Every folder from `folder` up may be entered by any user.
bool othersCanReach(const QString &folder)
{
    for (QString path = QDir::cleanPath(folder); !path.isEmpty(); path = QFileInfo(path).path()) {
        struct stat status {};
        if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !(status.st_mode & S_IXOTH))
            return false;
        if (path == QLatin1String("/"))
            break;
    }
    return true;
}

bool copyFile(const QString &from, const QString &to, QFileDevice::Permissions permissions)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QFile::copy(from, to) && QFile::setPermissions(to, permissions);
}

const QFileDevice::Permissions kProgram = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
const QFileDevice::Permissions kData =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

class PolkitEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "runs as root only: it adds a user and a polkit rule";
        const QString missing = missingPiece();
        if (!missing.isEmpty())
            GTEST_SKIP() << qPrintable(missing);
        ASSERT_TRUE(startSystemBus());
        ASSERT_TRUE(startPolkit());
        makeScene();
        addUser();
        installPolicy();
    }

    void TearDown() override
    {
        for (const QString &root : m_roots) {
            EXPECT_TRUE(tw::sm::DaemonSupervisor::stop(root + QStringLiteral("/var/run/") + kLabel + QStringLiteral(".pid")))
                << "the installed helper did not stop";
        }
        if (!m_ruleFile.isEmpty())
            QFile::remove(m_ruleFile);
        if (m_userAdded) {
            EXPECT_EQ(runProgram(QStringLiteral("/usr/sbin/userdel"), {m_user}).status, 0);
        }
        if (m_policyAdded)
            QFile::remove(kPolicy);
        m_scene.reset();
        QDBusConnection::disconnectFromBus(kBusConnection);
        if (m_polkitd) {
            m_polkitd->terminate();
            if (!m_polkitd->waitForFinished(10000)) {
                m_polkitd->kill();
                m_polkitd->waitForFinished(10000);
            }
            m_polkitd.reset();
        }
        if (m_busPid > 0) {
            EXPECT_TRUE(tw::test::endProcesses({m_busPid}));
            // A bus ended by a signal leaves both behind, and a later bus
            // refuses to start beside its pid file.
            QFile::remove(kSystemBusPidFile);
            QFile::remove(kSystemBusSocket);
        }
        if (m_busFolderAdded)
            QDir().rmdir(QFileInfo(kSystemBusSocket).absolutePath());
    }

    static QString missingPiece()
    {
        const std::pair<QString, QString> programs[] = {
            {kPolkitd, QStringLiteral("polkitd is not installed (apt-get install polkitd)")},
            {QStringLiteral("/usr/bin/pkcheck"), QStringLiteral("pkcheck is not installed (apt-get install polkitd)")},
            {QStringLiteral("/usr/bin/dbus-daemon"), QStringLiteral("dbus-daemon is not installed (apt-get install dbus)")},
            {QStringLiteral("/usr/sbin/useradd"), QStringLiteral("useradd is missing")},
            {QStringLiteral("/usr/sbin/userdel"), QStringLiteral("userdel is missing")},
            {QStringLiteral("/usr/sbin/runuser"), QStringLiteral("runuser is missing")},
        };
        for (const auto &[program, why] : programs) {
            if (!QFileInfo(program).isExecutable())
                return why;
        }
        struct stat status {};
        if (::stat(QFile::encodeName(kPkexec).constData(), &status) != 0 || !(status.st_mode & S_ISUID))
            return QStringLiteral("pkexec is not installed setuid root (apt-get install pkexec)");
        if (!QFileInfo(kRulesFolder).isDir())
            return QStringLiteral("polkit has no rules folder %1").arg(kRulesFolder);
        if (!::getgrnam("sudo"))
            return QStringLiteral("the machine has no sudo group for the administrator the test adds");
        if (!acceptsConnections(kSystemBusSocket) && QFileInfo::exists(kSystemBusPidFile))
            return QStringLiteral("%1 names a system bus that does not answer; remove it to run this test")
                .arg(kSystemBusPidFile);
        return {};
    }

    // The machine's system bus when one runs; otherwise one of the test's own.
    bool startSystemBus()
    {
        if (acceptsConnections(kSystemBusSocket))
            return true;
        // A machine that never ran a system bus may lack its folder.
        const QString folder = QFileInfo(kSystemBusSocket).absolutePath();
        if (!QFileInfo(folder).isDir()) {
            EXPECT_TRUE(QDir().mkpath(folder));
            m_busFolderAdded = true;
        }
        const ProgramRun run = runProgram(QStringLiteral("/usr/bin/dbus-daemon"),
                                   {QStringLiteral("--system"), QStringLiteral("--fork"), QStringLiteral("--print-pid")});
        // Its own notes may come before the id.
        for (const QString &line : run.output.split(QLatin1Char('\n'))) {
            bool number = false;
            const qint64 pid = line.trimmed().toLongLong(&number);
            if (number && m_busPid <= 0)
                m_busPid = pid;
        }
        EXPECT_EQ(run.status, 0) << qPrintable(run.output);
        EXPECT_GT(m_busPid, 0) << qPrintable(run.output);
        return run.status == 0 && m_busPid > 0 && waitFor([] { return acceptsConnections(kSystemBusSocket); }, 20000);
    }

    // polkitd on that bus: the one that runs or that the bus starts on
    // demand, else one of the test's own.
    bool startPolkit()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QStringLiteral("unix:path=") + kSystemBusSocket, kBusConnection);
        if (!bus.isConnected()) {
            ADD_FAILURE() << "cannot connect to the system bus: " << qPrintable(bus.lastError().message());
            return false;
        }
        QDBusConnectionInterface *names = bus.interface();
        if (names->isServiceRegistered(kPolkitService))
            return true;
        if (m_busPid <= 0 && names->activatableServiceNames().value().contains(kPolkitService))
            return true;
        m_polkitd = std::make_unique<QProcess>();
        m_polkitd->setProcessChannelMode(QProcess::ForwardedChannels);
        m_polkitd->start(kPolkitd, {QStringLiteral("--no-debug")});
        EXPECT_TRUE(m_polkitd->waitForStarted(10000));
        const bool registered = waitFor([&] { return names->isServiceRegistered(kPolkitService).value(); }, 30000);
        EXPECT_TRUE(registered) << "polkitd did not take its name on the system bus";
        return registered;
    }

    // The stand-in application in a root-owned bundle carrying the built
    // helper, its supervisor and the product's polkit policy.
    void makeScene()
    {
        const QString parent = othersCanReach(QStringLiteral(TIDEWELL_TEST_TMP)) ? QStringLiteral(TIDEWELL_TEST_TMP)
                                                                                : QStringLiteral("/tmp");
        m_scene = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/polkit-XXXXXX"));
        ASSERT_TRUE(m_scene->isValid());
        QFile::setPermissions(m_scene->path(), kProgram);
        m_bundle = m_scene->filePath(QStringLiteral("Tidewell.app"));
        const QString contents = m_bundle + QStringLiteral("/Contents");
        QDir().mkpath(contents);
        QFile info(contents + QStringLiteral("/Info.plist"));
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        info.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                   "<string>com.zavrin.Tidewell</string><key>CFBundleExecutable</key><string>Tidewell</string>"
                   "</dict></plist>");
        info.close();
        ASSERT_TRUE(copyFile(QStringLiteral(TIDEWELL_POLKIT_CLIENT), contents + QStringLiteral("/MacOS/Tidewell"), kProgram));
        ASSERT_TRUE(copyFile(QStringLiteral(TIDEWELL_LUNCOMMON_LIBRARY),
                             contents + QStringLiteral("/Frameworks/") + QStringLiteral(TIDEWELL_LUNCOMMON_SONAME), kData));
        const QString built = QFileInfo(QStringLiteral(TIDEWELL_HELPER_PATH)).absolutePath();
        ASSERT_TRUE(copyFile(QStringLiteral(TIDEWELL_HELPER_PATH), tw::sm::bundledHelperPath(m_bundle, kLabel), kProgram));
        ASSERT_TRUE(copyFile(built + QStringLiteral("/TidewellSupervisor"), tw::sm::bundledSupervisorPath(m_bundle), kProgram));
        ASSERT_TRUE(copyFile(built + QStringLiteral("/com.zavrin.Tidewell.policy"), tw::sm::bundledPolkitPolicyPath(m_bundle),
                             kData));
        m_home = m_scene->filePath(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(m_home + QStringLiteral("/tmp")));
    }

    void addUser()
    {
        m_user = QStringLiteral("twpolkit%1").arg(::getpid());
        const ProgramRun run = runProgram(QStringLiteral("/usr/sbin/useradd"),
                                   {QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-G"), QStringLiteral("sudo"),
                                    QStringLiteral("-d"), m_home, QStringLiteral("-s"), QStringLiteral("/bin/sh"), m_user});
        ASSERT_EQ(run.status, 0) << qPrintable(run.output);
        m_userAdded = true;
        const passwd *entry = ::getpwnam(qPrintable(m_user));
        ASSERT_NE(entry, nullptr);
        for (const QString &folder : {m_home, m_home + QStringLiteral("/tmp")}) {
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), entry->pw_uid, entry->pw_gid), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        }
    }

    // The product's actions as a first run on this machine leaves them, with
    // the programs of the stand-in bundle (its helper's installation then
    // goes by the bless action). An installed policy stays as it is.
    void installPolicy()
    {
        if (QFileInfo::exists(kPolicy))
            return;
        QFile bundled(tw::sm::bundledPolkitPolicyPath(m_bundle));
        ASSERT_TRUE(bundled.open(QIODevice::ReadOnly));
        QFile policy(kPolicy);
        ASSERT_TRUE(policy.open(QIODevice::WriteOnly));
        m_policyAdded = true;
        policy.write(tw::sm::polkitPolicyForBundle(bundled.readAll(), m_bundle));
        policy.close();
        QFile::setPermissions(kPolicy, kData);
    }

    // The user's answer for the product's actions and pkexec's own; waits
    // until polkit gives it (it reads rules and actions as they change).
    void setRule(bool allow)
    {
        m_ruleFile = kRulesFolder + QStringLiteral("/49-tidewell-test-%1.rules").arg(m_user);
        QFile rule(m_ruleFile);
        ASSERT_TRUE(rule.open(QIODevice::WriteOnly));
        rule.write(QStringLiteral("polkit.addRule(function(action, subject) {\n"
                                  "    if (subject.user == \"%1\" && (action.id.indexOf(\"com.zavrin.Tidewell.\") == 0\n"
                                  "                                 || action.id == \"org.freedesktop.policykit.exec\"))\n"
                                  "        return polkit.Result.%2;\n"
                                  "});\n")
                       .arg(m_user, allow ? QStringLiteral("YES") : QStringLiteral("NO"))
                       .toUtf8());
        rule.close();
        ProgramRun probe;
        const bool answered = waitFor(
            [&] {
                probe = runProgram(QStringLiteral("/usr/sbin/runuser"),
                                   {QStringLiteral("-u"), m_user, QStringLiteral("--"), QStringLiteral("/bin/sh"),
                                    QStringLiteral("-c"),
                                    QStringLiteral("exec /usr/bin/pkcheck --action-id %1 --process $$").arg(kLabel)});
                return probe.status == (allow ? 0 : 1);
            },
            30000);
        ASSERT_TRUE(answered) << "polkit does not apply the rule: " << qPrintable(probe.output);
    }

    // A system root of the test's own, with a root-owned file to remove.
    QString makeRoot(const QString &name)
    {
        const QString root = m_scene->filePath(name);
        QDir().mkpath(root + QStringLiteral("/Library/Caches"));
        m_roots << root;
        return root;
    }

    static QString rootFile(const QString &root, const QString &name)
    {
        const QString path = root + QStringLiteral("/Library/Caches/") + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("cached\n");
        return path;
    }

    // A copy of the stand-in bundle that `owner` owns, as a checkout's build is.
    QString bundleOwnedBy(const QString &owner, const QString &folder)
    {
        const QString copy = folder + QStringLiteral("/Tidewell.app");
        QDir().mkpath(folder);
        EXPECT_EQ(runProgram(QStringLiteral("/bin/cp"), {QStringLiteral("-a"), m_bundle, copy}).status, 0);
        EXPECT_EQ(runProgram(QStringLiteral("/bin/chown"), {QStringLiteral("-R"), owner, copy}).status, 0);
        return copy;
    }

    // The stand-in application, run by the test user (or `user`) from the
    // test's bundle (or `bundle`): the helper check, then the removal of
    // `file` through the helper.
    ProgramRun runClient(const QString &root, const QString &file, const QString &systemBus = {},
                         const QString &bundle = {}, const QString &user = {}, const QString &home = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &name : environment.keys()) {
            if (name.startsWith(QLatin1String("XDG_")) || name.startsWith(QLatin1String("DBUS_")))
                environment.remove(name);
        }
        const QString userHome = home.isEmpty() ? m_home : home;
        environment.insert(QStringLiteral("HOME"), userHome);
        environment.insert(QStringLiteral("TMPDIR"), userHome + QStringLiteral("/tmp"));
        environment.insert(QStringLiteral("TIDEWELL_ROOT"), root);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!systemBus.isEmpty())
            environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus);
        return runProgram(QStringLiteral("/usr/sbin/runuser"),
                          {QStringLiteral("-u"), user.isEmpty() ? m_user : user, QStringLiteral("--"),
                           (bundle.isEmpty() ? m_bundle : bundle) + QStringLiteral("/Contents/MacOS/Tidewell"), file},
                          environment, kClientTimeoutMs);
    }

    static QString helperOf(const QString &root)
    {
        return root + QStringLiteral("/Library/PrivilegedHelperTools/") + kLabel;
    }

    qint64 m_busPid = 0;
    std::unique_ptr<QProcess> m_polkitd;
    std::unique_ptr<QTemporaryDir> m_scene;
    QString m_bundle, m_home, m_user, m_ruleFile;
    QStringList m_roots;
    bool m_busFolderAdded = false;
    bool m_userAdded = false;
    bool m_policyAdded = false;
};

} // namespace

TEST_F(PolkitEndToEndTest, AnAllowedUserInstallsTheHelperAndRemovesThroughItUntilPolkitDenies)
{
    setRule(true);
    const QString root = makeRoot(QStringLiteral("root"));
    const QString first = rootFile(root, QStringLiteral("first"));
    ProgramRun run = runClient(root, first);
    EXPECT_EQ(run.status, 0) << qPrintable(run.output);
    EXPECT_TRUE(run.output.contains(QLatin1String("removed"))) << qPrintable(run.output);
    EXPECT_FALSE(QFileInfo::exists(first)) << "the root-owned file was removed through the helper";
    EXPECT_TRUE(QFileInfo(helperOf(root)).isFile()) << "the first removal installed the helper";
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/usr/share/polkit-1/actions/com.zavrin.Tidewell.policy")).isFile())
        << "with the product's polkit policy";

    // The installed helper asks polkit about every connection.
    setRule(false);
    const QString second = rootFile(root, QStringLiteral("second"));
    run = runClient(root, second);
    EXPECT_NE(run.status, 0) << qPrintable(run.output);
    EXPECT_TRUE(run.output.contains(QLatin1String("Not authorised"))) << qPrintable(run.output);
    EXPECT_TRUE(QFileInfo::exists(second)) << "nothing was removed";
}

TEST_F(PolkitEndToEndTest, ADeniedUserIsToldWhyAndNothingIsInstalledOrRemoved)
{
    setRule(false);
    const QString root = makeRoot(QStringLiteral("root"));
    const QString file = rootFile(root, QStringLiteral("kept"));
    const ProgramRun run = runClient(root, file);
    EXPECT_EQ(run.status, 3) << qPrintable(run.output);
    EXPECT_TRUE(run.output.contains(QLatin1String("refused: polkit refused the action com.zavrin.Tidewell.blesshelper"))) << qPrintable(run.output);
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(helperOf(root)));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Library/LaunchDaemons")));
}

TEST_F(PolkitEndToEndTest, WherePolkitCannotBeAskedTheUserIsToldWhatToStart)
{
    setRule(true);
    const QString root = makeRoot(QStringLiteral("root"));
    const QString file = rootFile(root, QStringLiteral("kept"));
    // pkcheck, run by the application as its user, finds no system bus.
    const ProgramRun run = runClient(root, file, QStringLiteral("unix:path=") + m_scene->filePath(QStringLiteral("no-bus")));
    EXPECT_EQ(run.status, 3) << qPrintable(run.output);
    EXPECT_TRUE(run.output.contains(QLatin1String("refused: polkit does not answer"))) << qPrintable(run.output);
    // How to start them, the way this machine starts services.
    EXPECT_TRUE(run.output.contains(tw::sm::startPolkitServicesHint())) << qPrintable(run.output);
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(helperOf(root)));
}

// A checkout's build belongs to its user: the helper would refuse it, so the
// application says so before polkit is asked (the rule allows everything,
// so only that check can refuse) and installs nothing. The copy that
// scripts/install-app makes of the same bundle, root's own, is served; a
// user outside the administrators is told why not.
TEST_F(PolkitEndToEndTest, TheUsersOwnBuildIsRefusedBeforeAnyQuestionAndItsInstalledCopyIsServed)
{
    setRule(true);
    const QString root = makeRoot(QStringLiteral("root"));
    const QString build = bundleOwnedBy(m_user, m_home + QStringLiteral("/checkout/build-run"));
    const QString kept = rootFile(root, QStringLiteral("kept"));
    ProgramRun run = runClient(root, kept, {}, build);
    EXPECT_EQ(run.status, 3) << qPrintable(run.output);
    EXPECT_TRUE(run.output.contains(QStringLiteral("refused: Tidewell cannot remove anything from this copy (%1)").arg(build)))
        << qPrintable(run.output);
    EXPECT_TRUE(run.output.contains(QLatin1String("is not an installed bundle owned by root"))) << qPrintable(run.output);
    EXPECT_TRUE(run.output.contains(QLatin1String("scripts/run"))) << qPrintable(run.output);
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_FALSE(QFileInfo::exists(helperOf(root))) << "nothing was installed";
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Library/LaunchDaemons")));

    // What scripts/run does for a user who is not root, under this root.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TIDEWELL_ROOT"), root);
    const ProgramRun install =
        runProgram(QStringLiteral(TIDEWELL_SOURCE_DIR "/scripts/install-app"), {build}, environment);
    ASSERT_EQ(install.status, 0) << qPrintable(install.output);
    const QString installed = root + QStringLiteral("/Applications/Tidewell.app");
    EXPECT_TRUE(install.output.endsWith(installed)) << qPrintable(install.output);
    const ProgramRun mine = runProgram(
        QStringLiteral("/usr/bin/find"), {installed, QStringLiteral("!"), QStringLiteral("-type"), QStringLiteral("l"),
                                          QStringLiteral("("), QStringLiteral("!"), QStringLiteral("-user"),
                                          QStringLiteral("root"), QStringLiteral("-o"), QStringLiteral("-perm"),
                                          QStringLiteral("/022"), QStringLiteral(")")});
    EXPECT_EQ(mine.output, QString()) << "nothing in the copy is writable by anyone but root";

    run = runClient(root, kept, {}, installed);
    EXPECT_EQ(run.status, 0) << qPrintable(run.output);
    EXPECT_FALSE(QFileInfo::exists(kept)) << "removed through the helper";
    EXPECT_TRUE(QFileInfo(helperOf(root)).isFile());

    // Someone who is not an administrator, from the same installed copy.
    const QString nobodyHome = m_scene->filePath(QStringLiteral("nobody"));
    QDir().mkpath(nobodyHome + QStringLiteral("/tmp"));
    ASSERT_EQ(runProgram(QStringLiteral("/bin/chown"), {QStringLiteral("-R"), QStringLiteral("nobody"), nobodyHome}).status, 0);
    const QString second = rootFile(root, QStringLiteral("second"));
    run = runClient(root, second, {}, installed, QStringLiteral("nobody"), nobodyHome);
    EXPECT_EQ(run.status, 3) << qPrintable(run.output);
    EXPECT_TRUE(run.output.contains(QStringLiteral("refused: Tidewell cannot remove anything for the user nobody")))
        << qPrintable(run.output);
    EXPECT_TRUE(QFileInfo::exists(second));
}
