// The whole uninstall on a temporary system root while the root helper's
// daemon runs, as after a Quit of the main application: the daemon and its
// supervisor are the only processes of the product left, neither counts as
// the main application, and the flow (closing, the real removal tool run as
// root) stops them and removes them, the polkit policy the installation put
// in place and the bundle on its first try.

#include "TestPaths.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/LaunchServices/RunningApplications.h"
#include "Platform/ServiceManagement/Authorization.h"
#include "Platform/ServiceManagement/DaemonSupervisor.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "SelfUninstaller/KVUNotifications.h"
#include "SelfUninstaller/KVUPrivilegedLauncher.h"
#include "SelfUninstaller/LUNUninstaller.h"
#include "core/OPXConstants.h"
#include "tests/support/Processes.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <unistd.h>

namespace {

const QString kHelperLabel = QStringLiteral("com.zavrin.Tidewell.FileSystemHelper");
const QString kUninstallerResources =
    QStringLiteral("Contents/Resources/Tidewell Uninstaller.app/Contents/Resources");

bool copyExecutable(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::ExeOwner);
}

// The machine's running applications, as far as they run from the
// temporary root: a main application that another test runs elsewhere is
// not this product's.
class RunningUnderRoot : public tw::RunningApplications {
public:
    explicit RunningUnderRoot(QString root) : m_root(std::move(root) + QLatin1Char('/')) {}
    QList<tw::RunningApplication> runningApplications() const override
    {
        QList<tw::RunningApplication> found;
        for (const tw::RunningApplication &application : m_all.runningApplications()) {
            if (application.executablePath.startsWith(m_root))
                found << application;
        }
        return found;
    }
    bool terminate(const tw::RunningApplication &application) override { return m_all.terminate(application); }
    bool isTerminated(const tw::RunningApplication &application) const override
    {
        return m_all.isTerminated(application);
    }

private:
    QString m_root;
    tw::RunningApplicationsLinux m_all;
};

class UninstallWithDaemonTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        qunsetenv("PKEXEC_UID");
        tw::RunningApplications::setShared(std::make_shared<RunningUnderRoot>(env().root()));
    }
    void TearDown() override
    {
        tw::RunningApplications::setShared(nullptr);
        // Whatever the outcome, nothing of the run stays.
        tw::sm::stopJob(kHelperLabel);
        tw::sm::Authorization::setOverride({});
        KVUNotifications::setPoster(nullptr);
        tw::Bundle::setMainBundlePath(QString());
        TempEnvironmentTest::TearDown();
    }
};

} // namespace

TEST_F(UninstallWithDaemonTest, TheRunningDaemonIsStoppedAndRemovedWithTheBundleOnTheFirstTry)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the daemon and the removal tool run as root";

    // The product in the temporary root's Applications folder, carrying the
    // built helper, its supervisor and the self-uninstaller's tool.
    const QString bundle = env().rootPath(QStringLiteral("Applications/Tidewell.app"));
    const QString builtHelpers = QFileInfo(QStringLiteral(TIDEWELL_HELPER_PATH)).absolutePath();
    tw::test::TreeBuilder tree(bundle);
    tree.file(QStringLiteral("Contents/Info.plist"),
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
              "<string>com.zavrin.Tidewell</string></dict></plist>");
    ASSERT_TRUE(copyExecutable(QStringLiteral(TIDEWELL_HELPER_PATH), tw::sm::bundledHelperPath(bundle, kHelperLabel)));
    ASSERT_TRUE(copyExecutable(builtHelpers + QStringLiteral("/TidewellSupervisor"), tw::sm::bundledSupervisorPath(bundle)));
    ASSERT_TRUE(QFile::copy(builtHelpers + QStringLiteral("/com.zavrin.Tidewell.policy"),
                            tw::sm::bundledPolkitPolicyPath(bundle)));
    const QString uninstallerApp = tree.path(QStringLiteral("Contents/Resources/Tidewell Uninstaller.app"));
    tree.file(QStringLiteral("Contents/Resources/Tidewell Uninstaller.app/Contents/Info.plist"),
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
              "<string>com.zavrin.Tidewell.Uninstaller</string></dict></plist>");
    ASSERT_TRUE(copyExecutable(QStringLiteral(TIDEWELL_UNINSTALLER_TOOL),
                               tree.path(kUninstallerResources + QStringLiteral("/Uninstaller"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TIDEWELL_SOURCE_DIR "/Resources/Uninstaller/Uninstaller.plist"),
                            tree.path(kUninstallerResources + QStringLiteral("/Uninstaller.plist"))));

    // A folder of the system root that was there before the product.
    tw::test::TreeBuilder(env().root()).file(QStringLiteral("Library/Caches/com.example.Other/kept"), "x");

    // The helper blessed and running, as the main application leaves it.
    tw::sm::Authorization::setOverride([](const QStringList &, quint32) { return tw::sm::errAuthorizationSuccess; });
    const auto authorization = tw::sm::Authorization::create({tw::sm::kSMRightBlessPrivilegedHelper}, 0x13);
    ASSERT_TRUE(authorization);
    tw::Error blessError;
    ASSERT_TRUE(tw::sm::blessHelper(tw::sm::Domain::System, kHelperLabel, bundle, authorization, &blessError))
        << blessError.localizedDescription.toStdString();
    const QString pidFile = tw::sm::daemonPidFilePath(kHelperLabel);
    ASSERT_TRUE(tw::sm::DaemonSupervisor::isRunning(pidFile));
    const QString socket = env().rootPath(QStringLiteral("var/run/") + kHelperLabel);
    ASSERT_TRUE(QFileInfo::exists(socket));
    // What the helper keeps for itself once it has set something aside.
    const QString stateFolder = env().rootPath(QStringLiteral("Library/Application Support/") + kHelperLabel);
    tw::test::TreeBuilder(stateFolder).file(QStringLiteral("restore-records/point/item"), "record");
    // polkit learns the product's actions, with the programs of this bundle.
    QFile policy(tw::sm::polkitPolicyPath());
    ASSERT_TRUE(policy.open(QIODevice::ReadOnly)) << policy.fileName().toStdString();
    const QByteArray installedPolicy = policy.readAll();
    policy.close();
    EXPECT_EQ(QFileInfo(policy).permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther), 0);
    for (const char *action : {"com.zavrin.Tidewell.blesshelper", "com.zavrin.Tidewell.FileSystemHelper",
                               "com.zavrin.Tidewell.uninstall"})
        EXPECT_TRUE(installedPolicy.contains(action)) << action;
    EXPECT_TRUE(installedPolicy.contains(QFile::encodeName(tw::sm::bundledHelperPath(bundle, kHelperLabel))));
    EXPECT_TRUE(installedPolicy.contains(QFile::encodeName(uninstallerApp + QStringLiteral("/Contents/Resources/Uninstaller"))));
    EXPECT_FALSE(installedPolicy.contains(">/Applications/Tidewell.app/"))
        << "no program path names a bundle other than the installed one";
    QStringList running;
    for (const tw::test::ProcessInfo &process : tw::test::processesRunningFrom(env().root()))
        running << process.executable;
    running.sort();
    EXPECT_EQ(running, (QStringList{tw::sm::privilegedHelperPath(kHelperLabel),
                                    tw::sm::privilegedSupervisorPath(kHelperLabel)}))
        << "only the daemon and its supervisor run, each its own program";
    EXPECT_TRUE(tw::RunningApplications::shared()
                    ->runningApplicationsWithBundleIdentifier(kOPXMainApplicationBundleIdentifier)
                    .isEmpty())
        << "nothing that runs passes for the main application";

    // The flow, with the real tool run as root.
    tw::Bundle::setMainBundlePath(uninstallerApp);
    QStringList posted;
    KVUNotifications::setPoster([&](const QString &name) { posted << name; });
    LUNUninstaller uninstaller(std::make_shared<KVUPkexecLauncher>(QStringLiteral("/nonexistent/pkexec"), true));
    uninstaller.setTimings(50, 5000);
    QSignalSpy done(&uninstaller, &LUNUninstaller::didFinish);
    uninstaller.uninstall();
    ASSERT_TRUE(done.wait(60000));
    const auto error = done[0][0].value<std::optional<tw::Error>>();
    EXPECT_FALSE(error.has_value()) << (error ? error->localizedDescription.toStdString() : std::string());
    EXPECT_FALSE(posted.contains(kOPXTerminateNotification)) << "no main application was waited for";

    EXPECT_FALSE(tw::sm::DaemonSupervisor::isRunning(pidFile));
    EXPECT_TRUE(tw::test::processesRunningFrom(env().root()).isEmpty());
    for (const QString &path : {tw::sm::privilegedHelperPath(kHelperLabel), tw::sm::privilegedSupervisorPath(kHelperLabel),
                                tw::sm::jobPlistPath(tw::sm::Domain::System, kHelperLabel), pidFile,
                                tw::sm::polkitPolicyPath(), bundle, socket, stateFolder})
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    // The folders the installation made went once empty; what was there
    // before stays.
    for (const char *made : {"Library/PrivilegedHelperTools", "Library/LaunchDaemons", "Library/Application Support",
                             "var", "usr"})
        EXPECT_FALSE(QFileInfo::exists(env().rootPath(QString::fromLatin1(made)))) << made;
    EXPECT_TRUE(QFileInfo::exists(env().rootPath(QStringLiteral("Library/Caches/com.example.Other/kept"))));
}
