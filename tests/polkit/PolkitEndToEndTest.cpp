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
#include "tests/support/TreeBuilder.h"

#include "Platform/ServiceManagement/DaemonSupervisor.h"
#include "Platform/ServiceManagement/EmbeddedPlist.h"
#include "Platform/ServiceManagement/HelperStamp.h"
#include "Platform/ServiceManagement/PolkitAuthority.h"
#include "Platform/ServiceManagement/PolkitHints.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/XPC/XPCConnection.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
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

bool copyFile(const QString &from, const QString &to, QFileDevice::Permissions permissions)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QFile::copy(from, to) && QFile::setPermissions(to, permissions);
}

const QFileDevice::Permissions kProgram = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
const QFileDevice::Permissions kData =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;


// An authentication agent of the test's own, registered for one client
// process after another: it answers each request polkit sends it (with the
// first identity polkit offers, or by cancelling) and counts them.
class CountingAgent : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PolicyKit1.AuthenticationAgent")
public:
    static inline const QString kPath = QStringLiteral("/com/zavrin/Tidewell/TestAgent");

    explicit CountingAgent(QDBusConnection bus) : m_bus(std::move(bus))
    {
        tw::registerPolkitTypes();
        qDBusRegisterMetaType<QList<tw::PolkitSubject>>();
        m_registered = m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots);
    }
    ~CountingAgent() override
    {
        for (const tw::PolkitSubject &subject : std::as_const(m_subjects))
            authority(QStringLiteral("UnregisterAuthenticationAgent"), {QVariant::fromValue(subject), kPath});
        m_bus.unregisterObject(kPath);
    }

    // Answers polkit's questions about the process `pid` from now on.
    QString serve(qint64 pid, uid_t uid)
    {
        if (!m_registered)
            return QStringLiteral("the agent's object could not be registered");
        tw::PolkitSubject subject = tw::unixProcessSubject(
            {pid_t(pid), tw::xpc::processStartTime(pid_t(pid)), uid});
        const QDBusMessage reply = authority(QStringLiteral("RegisterAuthenticationAgent"),
                                             {QVariant::fromValue(subject), QStringLiteral("C"), kPath});
        if (reply.type() == QDBusMessage::ErrorMessage)
            return reply.errorMessage();
        m_subjects << subject;
        return {};
    }

    bool cancels = false;
    bool failsPassword = false;
    int requests = 0;
    QStringList actions;

public slots:
    void BeginAuthentication(const QString &actionId, const QString &, const QString &, const QMap<QString, QString> &,
                             const QString &cookie, const QList<tw::PolkitSubject> &identities,
                             const QDBusMessage &message)
    {
        ++requests;
        actions << actionId;
        // A password that was not an administrator's: the agent ends
        // without having authenticated anyone.
        if (failsPassword)
            return;
        if (cancels || identities.isEmpty()) {
            message.setDelayedReply(true);
            m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.PolicyKit1.Error.Cancelled"),
                                                QStringLiteral("cancelled by the test")));
            return;
        }
        // What polkit's agent helper does once the password was right.
        authority(QStringLiteral("AuthenticationAgentResponse2"),
                  {quint32(0), cookie, QVariant::fromValue(identities.first())});
    }
    void CancelAuthentication(const QString &) {}

private:
    QDBusMessage authority(const QString &method, const QVariantList &arguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(tw::kPolkitService, tw::kPolkitAuthorityPath,
                                                           tw::kPolkitAuthorityInterface, method);
        call.setArguments(arguments);
        return m_bus.call(call, QDBus::Block, 30000);
    }

    QDBusConnection m_bus;
    bool m_registered = false;
    QList<tw::PolkitSubject> m_subjects;
};

// The stand-in application reading commands (polkit_client without a file).
class InteractiveClient {
public:
    bool start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
        if (!m_process.waitForStarted(10000))
            return false;
        const QString ready = nextLine();
        if (!ready.startsWith(QLatin1String("ready ")))
            return false;
        pid = ready.mid(6).toLongLong();
        return pid > 0;
    }
    ~InteractiveClient()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(20000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Sends one command and waits (the event loop running, for the agent)
    // for its line.
    QString ask(const QString &command)
    {
        m_process.write(command.toLocal8Bit() + '\n');
        return nextLine();
    }

    qint64 pid = 0;

private:
    QString nextLine()
    {
        if (!QTest::qWaitFor([&] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; },
                             kClientTimeoutMs))
            return QStringLiteral("(no answer in time)");
        if (!m_process.canReadLine())
            return QStringLiteral("(ended: %1)").arg(QString::fromLocal8Bit(m_process.readAll()));
        return QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }

    QProcess m_process;
};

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
        const QString parent = tw::test::folderOthersCanReach();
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
    void setRule(bool allow) { setRule(allow ? QStringLiteral("YES") : QStringLiteral("NO")); }
    // result: YES, NO or AUTH_ADMIN (an administrator's password, asked
    // through the session's agent).
    void setRule(const QString &result) { setRule(result, result); }
    // `installation` for the helper's installation (the bless action and
    // pkexec's own), `connection` for the helper's question about a process.
    void setRule(const QString &installation, const QString &connection)
    {
        m_ruleFile = kRulesFolder + QStringLiteral("/49-tidewell-test-%1.rules").arg(m_user);
        QFile rule(m_ruleFile);
        ASSERT_TRUE(rule.open(QIODevice::WriteOnly));
        rule.write(QStringLiteral("polkit.addRule(function(action, subject) {\n"
                                  "    if (subject.user != \"%1\")\n"
                                  "        return;\n"
                                  "    if (action.id == \"com.zavrin.Tidewell.blesshelper\"\n"
                                  "        || action.id == \"org.freedesktop.policykit.exec\")\n"
                                  "        return polkit.Result.%2;\n"
                                  "    if (action.id.indexOf(\"com.zavrin.Tidewell.\") == 0)\n"
                                  "        return polkit.Result.%3;\n"
                                  "});\n")
                       .arg(m_user, installation, connection)
                       .toUtf8());
        rule.close();
        // pkcheck of the helper's own action without interaction: 0 allowed,
        // 1 refused, 2 a password wanted.
        const int expected = connection == QLatin1String("YES") ? 0 : connection == QLatin1String("NO") ? 1 : 2;
        ProgramRun probe;
        const bool answered = waitFor(
            [&] {
                probe = runProgram(QStringLiteral("/usr/sbin/runuser"),
                                   {QStringLiteral("-u"), m_user, QStringLiteral("--"), QStringLiteral("/bin/sh"),
                                    QStringLiteral("-c"),
                                    QStringLiteral("exec /usr/bin/pkcheck --action-id %1 --process $$").arg(kLabel)});
                return probe.status == expected;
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
        QProcessEnvironment environment = clientEnvironment(root, home);
        if (!systemBus.isEmpty())
            environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus);
        return runProgram(QStringLiteral("/usr/sbin/runuser"),
                          {QStringLiteral("-u"), user.isEmpty() ? m_user : user, QStringLiteral("--"),
                           (bundle.isEmpty() ? m_bundle : bundle) + QStringLiteral("/Contents/MacOS/Tidewell"), file},
                          environment, kClientTimeoutMs);
    }

    QProcessEnvironment clientEnvironment(const QString &root, const QString &home = {}) const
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
        return environment;
    }

    // The stand-in, run by the test user from `bundle` (the test's own by
    // default), waiting for commands.
    bool startClient(InteractiveClient &client, const QString &root, const QString &bundle = {})
    {
        return client.start(QStringLiteral("/usr/sbin/runuser"),
                            {QStringLiteral("-u"), m_user, QStringLiteral("--"),
                             (bundle.isEmpty() ? m_bundle : bundle) + QStringLiteral("/Contents/MacOS/Tidewell")},
                            clientEnvironment(root));
    }

    uid_t userId() const
    {
        const passwd *entry = ::getpwnam(qPrintable(m_user));
        return entry ? entry->pw_uid : uid_t(-1);
    }

    // The helper runs `program` for maintenance under this root.
    static void allowCommand(const QString &root, const QString &program)
    {
        const QString settings = root + QStringLiteral("/Library/Preferences/") + kLabel + QStringLiteral(".plist");
        QDir().mkpath(QFileInfo(settings).absolutePath());
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>AllowedCommands</key>"
                                  "<array><string>%1</string></array></dict></plist>")
                       .arg(program)
                       .toUtf8());
    }

    QDBusConnection systemBus() const { return QDBusConnection(kBusConnection); }

    static QString helperOf(const QString &root)
    {
        return root + QStringLiteral("/Library/PrivilegedHelperTools/") + kLabel;
    }

    // The processes of the helper installed under `root`, running its
    // installed copy or one replaced since they started.
    static QList<tw::test::ProcessInfo> helperProcesses(const QString &root)
    {
        QList<tw::test::ProcessInfo> helpers;
        for (const tw::test::ProcessInfo &process : tw::test::processesRunningFrom(QFileInfo(helperOf(root)).path())) {
            if (process.executable == helperOf(root) || process.executable == helperOf(root) + QStringLiteral(" (deleted)"))
                helpers << process;
        }
        return helpers;
    }

    // What an update of the installed bundle brings: a helper whose program
    // differs from the one before (one letter of a message), its version
    // stamped as the build stamps it.
    void changeBundledHelper()
    {
        const QString helper = tw::sm::bundledHelperPath(m_bundle, kLabel);
        QByteArray program = tw::test::readAll(helper);
        const qsizetype at = program.indexOf("Cannot listen for requests");
        ASSERT_GE(at, 0);
        program[at] = 'c';
        QFile changed(helper + QStringLiteral(".new"));
        ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
        ASSERT_EQ(changed.write(program), program.size());
        changed.close();
        ASSERT_TRUE(QFile::setPermissions(changed.fileName(), kProgram));
        ASSERT_EQ(::rename(QFile::encodeName(changed.fileName()).constData(), QFile::encodeName(helper).constData()), 0);
        QString error;
        ASSERT_TRUE(tw::sm::stampHelperVersion(
            helper, {tw::sm::bundledSupervisorPath(m_bundle), tw::sm::bundledPolkitPolicyPath(m_bundle)}, &error))
            << qPrintable(error);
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
    environment.insert(QStringLiteral("TIDEWELL_BUNDLE_CHECK"), QStringLiteral(TIDEWELL_BUNDLE_CHECK));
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

// Where every question needs an administrator's password (as on a machine
// without logind, where polkit applies allow_any), one process is asked once:
// the first clean-up installs the helper through pkexec, whose consent also
// covers that process's connections, and every tool after it (Shredder,
// Maintenance, each with a connection of its own) asks nothing. A new start
// is asked once more, by the helper.
TEST_F(PolkitEndToEndTest, OneProcessIsAskedOnceForEveryToolAndANewStartOnceMore)
{
    setRule(QStringLiteral("AUTH_ADMIN"));
    const QString root = makeRoot(QStringLiteral("root"));
    allowCommand(root, QStringLiteral("/bin/echo"));
    CountingAgent agent(systemBus());

    {
        InteractiveClient first;
        ASSERT_TRUE(startClient(first, root));
        ASSERT_EQ(agent.serve(first.pid, userId()), QString());
        EXPECT_EQ(first.ask(QStringLiteral("remove ") + rootFile(root, QStringLiteral("cleanup"))), QStringLiteral("removed"));
        EXPECT_TRUE(QFileInfo(helperOf(root)).isFile()) << "the first clean-up installed the helper";
        EXPECT_EQ(agent.requests, 1) << qPrintable(agent.actions.join(QLatin1Char(' ')));
        EXPECT_EQ(first.ask(QStringLiteral("shred ") + rootFile(root, QStringLiteral("shredded"))), QStringLiteral("removed"));
        EXPECT_EQ(first.ask(QStringLiteral("run /bin/echo maintenance")), QStringLiteral("ran: maintenance"));
        EXPECT_EQ(agent.requests, 1) << "asked again in the same process: " << qPrintable(agent.actions.join(QLatin1Char(' ')));
    }

    InteractiveClient second;
    ASSERT_TRUE(startClient(second, root));
    ASSERT_EQ(agent.serve(second.pid, userId()), QString());
    EXPECT_EQ(second.ask(QStringLiteral("shred ") + rootFile(root, QStringLiteral("again"))), QStringLiteral("removed"));
    EXPECT_EQ(second.ask(QStringLiteral("remove ") + rootFile(root, QStringLiteral("later"))), QStringLiteral("removed"));
    EXPECT_EQ(second.ask(QStringLiteral("run /bin/echo maintenance")), QStringLiteral("ran: maintenance"));
    EXPECT_EQ(agent.requests, 2) << qPrintable(agent.actions.join(QLatin1Char(' ')));
}

// A cancelled question, at the installation or at the helper's own check of
// a new process, is called cancelled and says to try again; nothing is
// removed, and the next try asks again.
TEST_F(PolkitEndToEndTest, ACancelledQuestionSaysSoAndTheNextTryAsksAgain)
{
    setRule(QStringLiteral("AUTH_ADMIN"));
    const QString root = makeRoot(QStringLiteral("root"));
    CountingAgent agent(systemBus());
    const QString kept = rootFile(root, QStringLiteral("kept"));
    {
        InteractiveClient client;
        ASSERT_TRUE(startClient(client, root));
        ASSERT_EQ(agent.serve(client.pid, userId()), QString());
        agent.cancels = true;
        QString said = client.ask(QStringLiteral("remove ") + kept);
        EXPECT_TRUE(said.startsWith(QLatin1String("refused: Tidewell's helper tool was not installed. The password "
                                                  "question was cancelled. Try again")))
            << qPrintable(said);
        EXPECT_FALSE(QFileInfo::exists(helperOf(root)));
        agent.cancels = false;
        said = client.ask(QStringLiteral("remove ") + rootFile(root, QStringLiteral("first")));
        EXPECT_EQ(said, QStringLiteral("removed"));
        EXPECT_EQ(agent.requests, 2);
    }
    InteractiveClient next;
    ASSERT_TRUE(startClient(next, root));
    ASSERT_EQ(agent.serve(next.pid, userId()), QString());
    agent.cancels = true;
    const QString said = next.ask(QStringLiteral("remove ") + kept);
    EXPECT_TRUE(said.contains(QLatin1String("The password question was cancelled. Try again"))) << qPrintable(said);
    EXPECT_FALSE(said.contains(QLatin1String("An administrator must"))) << qPrintable(said);
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_EQ(agent.requests, 3);
}

// With no authentication agent to ask through, the user is told which to
// start, and nothing about administrators: from a terminal too (as
// scripts/run starts Tidewell), where pkexec's own text question could never
// be answered.
TEST_F(PolkitEndToEndTest, WithoutAnAgentTheUserIsToldWhichToStart)
{
    setRule(QStringLiteral("AUTH_ADMIN"));
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "from a terminal" : "without a terminal");
        if (terminal && !QFileInfo(QStringLiteral("/usr/bin/script")).isExecutable()) {
            ADD_FAILURE() << "script(1) is missing (apt-get install bsdutils)";
            continue;
        }
        const QString root = makeRoot(terminal ? QStringLiteral("terminal") : QStringLiteral("root"));
        const QString kept = rootFile(root, QStringLiteral("kept"));
        ProgramRun run;
        if (terminal) {
            // script(1) gives the client a terminal of its own as its
            // controlling terminal; nobody types into it.
            const auto quoted = [](const QString &word) {
                return QLatin1Char('\'') + QString(word).replace(QLatin1Char('\''), QStringLiteral("'\\''"))
                    + QLatin1Char('\'');
            };
            const QString command = QStringLiteral("/usr/sbin/runuser -u %1 -- %2 %3; echo \"exit $?\"")
                                        .arg(quoted(m_user), quoted(m_bundle + QStringLiteral("/Contents/MacOS/Tidewell")),
                                             quoted(kept));
            run = runProgram(QStringLiteral("/usr/bin/script"),
                             {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")}, clientEnvironment(root),
                             kClientTimeoutMs);
            EXPECT_TRUE(run.output.contains(QLatin1String("exit 3"))) << qPrintable(run.output);
        } else {
            run = runClient(root, kept);
            EXPECT_EQ(run.status, 3) << qPrintable(run.output);
        }
        EXPECT_TRUE(run.output.contains(QLatin1String("No polkit authentication agent is running in this session")))
            << qPrintable(run.output);
        EXPECT_TRUE(run.output.contains(QLatin1String("pkttyagent --process"))) << qPrintable(run.output);
        EXPECT_FALSE(run.output.contains(QLatin1String("dministrator"))) << qPrintable(run.output);
        EXPECT_FALSE(run.output.contains(QLatin1String("Password:"))) << qPrintable(run.output);
        EXPECT_TRUE(QFileInfo::exists(kept));
    }
}

// A question not answered with an administrator's password (which is also
// what a text agent's cancelled question looks like): try again, and who
// must allow it if nothing is asked; the helper's own question says the same.
TEST_F(PolkitEndToEndTest, AQuestionNotAnsweredSaysTryAgain)
{
    setRule(QStringLiteral("AUTH_ADMIN"));
    const QString root = makeRoot(QStringLiteral("root"));
    CountingAgent agent(systemBus());
    const QString kept = rootFile(root, QStringLiteral("kept"));
    InteractiveClient client;
    ASSERT_TRUE(startClient(client, root));
    ASSERT_EQ(agent.serve(client.pid, userId()), QString());
    agent.failsPassword = true;
    const QString said = client.ask(QStringLiteral("remove ") + kept);
    EXPECT_TRUE(said.contains(QLatin1String("the password question was cancelled, or not answered with an "
                                            "administrator's password")))
        << qPrintable(said);
    EXPECT_TRUE(said.contains(QLatin1String("Try again"))) << qPrintable(said);
    EXPECT_FALSE(said.contains(QLatin1String("incident"))) << qPrintable(said);
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_EQ(agent.requests, 1);
}

// A bundle whose helper changed (an update of the installed copy) installs
// its helper at its first removal, with the one question an installation
// asks: the installed helper is the new one, and the helper process that
// served before has ended for one running it. The same bundle started again
// asks nothing and replaces nothing. Only the installation asks here; the
// helper's own question about a process is allowed without one.
TEST_F(PolkitEndToEndTest, AChangedHelperIsInstalledWithOneQuestionAndTheSameHelperAsksNothing)
{
    setRule(QStringLiteral("AUTH_ADMIN"), QStringLiteral("YES"));
    const QString root = makeRoot(QStringLiteral("root"));
    CountingAgent agent(systemBus());
    const QString helper = tw::sm::bundledHelperPath(m_bundle, kLabel);
    {
        InteractiveClient first;
        ASSERT_TRUE(startClient(first, root));
        ASSERT_EQ(agent.serve(first.pid, userId()), QString());
        ASSERT_EQ(first.ask(QStringLiteral("remove ") + rootFile(root, QStringLiteral("first"))), QStringLiteral("removed"));
        ASSERT_EQ(agent.requests, 1) << qPrintable(agent.actions.join(QLatin1Char(' ')));
    }
    const QList<tw::test::ProcessInfo> before = helperProcesses(root);
    ASSERT_EQ(before.size(), 1);
    ASSERT_TRUE(tw::test::readAll(helperOf(root)) == tw::test::readAll(helper));

    changeBundledHelper();
    const QByteArray changed = tw::test::readAll(helper);
    ASSERT_NE(tw::sm::bundleVersionOfExecutable(helper), tw::sm::bundleVersionOfExecutable(helperOf(root)));
    {
        InteractiveClient second;
        ASSERT_TRUE(startClient(second, root));
        ASSERT_EQ(agent.serve(second.pid, userId()), QString());
        EXPECT_EQ(second.ask(QStringLiteral("remove ") + rootFile(root, QStringLiteral("second"))), QStringLiteral("removed"));
        EXPECT_EQ(agent.requests, 2) << qPrintable(agent.actions.join(QLatin1Char(' ')));
    }
    EXPECT_TRUE(tw::test::readAll(helperOf(root)) == changed) << "the installed helper is the changed one";
    const QList<tw::test::ProcessInfo> after = helperProcesses(root);
    ASSERT_EQ(after.size(), 1) << "the helper that served before still runs";
    EXPECT_EQ(after.first().executable, helperOf(root));
    EXPECT_NE(after.first().pid, before.first().pid);
    EXPECT_FALSE(tw::test::isProcessAlive(before.first().pid));
    EXPECT_TRUE(tw::test::readAll(QStringLiteral("/proc/%1/exe").arg(after.first().pid)) == changed)
        << "the running helper's program is the changed one";
    struct stat installed {};
    ASSERT_EQ(::stat(QFile::encodeName(helperOf(root)).constData(), &installed), 0);

    InteractiveClient third;
    ASSERT_TRUE(startClient(third, root));
    ASSERT_EQ(agent.serve(third.pid, userId()), QString());
    EXPECT_EQ(third.ask(QStringLiteral("remove ") + rootFile(root, QStringLiteral("third"))), QStringLiteral("removed"));
    EXPECT_EQ(agent.requests, 2) << qPrintable(agent.actions.join(QLatin1Char(' ')));
    struct stat still {};
    ASSERT_EQ(::stat(QFile::encodeName(helperOf(root)).constData(), &still), 0);
    EXPECT_EQ(still.st_ino, installed.st_ino) << "the helper was installed again";
    const QList<tw::test::ProcessInfo> last = helperProcesses(root);
    ASSERT_EQ(last.size(), 1);
    EXPECT_EQ(last.first().pid, after.first().pid) << "the helper was started again";
}

// An update replaces the installed copy under a Tidewell that still runs:
// that process is told to quit and start again, and nothing is asked.
TEST_F(PolkitEndToEndTest, ATidewellUpdatedWhileItRanIsToldToStartAgain)
{
    setRule(true);
    const QString root = makeRoot(QStringLiteral("root"));
    const QString installed = m_scene->filePath(QStringLiteral("Applications/Tidewell.app"));
    QDir().mkpath(QFileInfo(installed).absolutePath());
    ASSERT_EQ(runProgram(QStringLiteral("/bin/cp"), {QStringLiteral("-a"), m_bundle, installed}).status, 0);
    InteractiveClient client;
    ASSERT_TRUE(startClient(client, root, installed));
    // What scripts/install-app does: the new copy in place, the old one gone.
    ASSERT_TRUE(QDir().rename(installed, installed + QStringLiteral(".old")));
    ASSERT_EQ(runProgram(QStringLiteral("/bin/cp"), {QStringLiteral("-a"), m_bundle, installed}).status, 0);
    ASSERT_TRUE(QDir(installed + QStringLiteral(".old")).removeRecursively());

    const QString kept = rootFile(root, QStringLiteral("kept"));
    const QString said = client.ask(QStringLiteral("remove ") + kept);
    EXPECT_TRUE(said.startsWith(QLatin1String("refused: Tidewell was updated while it ran: quit it and start it again.")))
        << qPrintable(said);
    EXPECT_FALSE(said.contains(QLatin1String("scripts/run"))) << qPrintable(said);
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_FALSE(QFileInfo::exists(helperOf(root)));
}

#include "PolkitEndToEndTest.moc"
