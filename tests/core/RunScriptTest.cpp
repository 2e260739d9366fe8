// scripts/run for a user who is not root, in a checkout of the test's own:
// the real scripts/run and scripts/install-app beside a stand-in build
// (scripts/build-app prints a bundle whose program is a copy of sleep), a
// system root with an installed copy, and a stand-in sudo that notes what it
// is asked and installs nothing. A stand-in Tidewell of the same user runs
// from the installed copy where a case needs one.
//
// Runs as root only: scripts/run runs as nobody, with or without the sudo
// group.

#include "TestPaths.h"
#include "tests/support/TreeBuilder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using tw::test::TreeBuilder;

constexpr uid_t kNobody = 65534;

class RunScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "runs as root only: scripts/run runs as another user";
        const group *sudo = ::getgrnam("sudo");
        if (!sudo || !QFileInfo(QStringLiteral("/usr/bin/setpriv")).isExecutable())
            GTEST_SKIP() << "needs a sudo group and setpriv";
        m_sudoGroup = sudo->gr_gid;
        const QString parent = tw::test::folderOthersCanReach();
        m_base = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/run-script-XXXXXX"));
        ASSERT_TRUE(m_base->isValid());
        ::chmod(QFile::encodeName(m_base->path()).constData(), 0755);
        TreeBuilder tree(m_base->path());
        m_checkout = tree.dir(QStringLiteral("checkout"));
        for (const char *script : {"run", "install-app"}) {
            const QString copy = m_checkout + QStringLiteral("/scripts/") + QLatin1String(script);
            QDir().mkpath(QFileInfo(copy).absolutePath());
            ASSERT_TRUE(QFile::copy(QStringLiteral(TIDEWELL_SOURCE_DIR "/scripts/") + QLatin1String(script), copy));
        }
        m_log = tree.file(QStringLiteral("log"), "");
        ::chmod(QFile::encodeName(m_log).constData(), 0666);
        m_built = m_checkout + QStringLiteral("/build-run/Tidewell.app");
        script(m_checkout + QStringLiteral("/scripts/build-app"),
               "echo built >>'" + m_log.toUtf8() + "'\necho '" + m_built.toUtf8() + "/Contents/MacOS/Tidewell'\n");
        // sudo asks (and then remembers) once "-v" was given; it installs nothing.
        const QString remembered = m_base->path() + QStringLiteral("/remembered");
        script(tree.path(QStringLiteral("bin/sudo")),
               "echo \"sudo $*\" >>'" + m_log.toUtf8() + "'\n"
               "case \"$*\" in\n"
               "  '-n -v') [ -e '" + remembered.toUtf8() + "' ] ;;\n"
               "  -v) : >'" + remembered.toUtf8() + "' ;;\n"
               "esac\n");
        ::chmod(QFile::encodeName(tree.path(QStringLiteral("bin"))).constData(), 0777);
        m_root = tree.dir(QStringLiteral("root"));
        m_installed = m_root + QStringLiteral("/Applications/Tidewell.app");
        makeBundle(m_built, "2");
        tree.dir(QStringLiteral("home"));
        ::chmod(QFile::encodeName(tree.path(QStringLiteral("home"))).constData(), 0777);
        ::chmod(QFile::encodeName(m_base->path()).constData(), 0777);
    }

    void TearDown() override
    {
        for (QProcess *instance : std::as_const(m_instances)) {
            instance->kill();
            instance->waitForFinished(10000);
            delete instance;
        }
    }

    static void script(const QString &path, const QByteArray &body)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        file.close();
        ::chmod(QFile::encodeName(path).constData(), 0755);
    }

    // A bundle whose program is a copy of sleep; `version` makes copies differ.
    static void makeBundle(const QString &bundle, const QByteArray &version)
    {
        TreeBuilder tree(bundle);
        tree.file(QStringLiteral("Contents/Info.plist"), "version " + version + "\n");
        const QString program = tree.path(QStringLiteral("Contents/MacOS/Tidewell"));
        QDir().mkpath(QFileInfo(program).absolutePath());
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
        ::chmod(QFile::encodeName(program).constData(), 0755);
    }

    // As scripts/install-app leaves it: root's, writable by nobody else.
    void install(const QByteArray &version)
    {
        QDir(m_installed).removeRecursively();
        makeBundle(m_installed, version);
    }

    QStringList asNobody(bool administrator) const
    {
        QStringList arguments{QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody)};
        arguments << (administrator ? QStringLiteral("--groups=%1").arg(m_sudoGroup) : QStringLiteral("--clear-groups"));
        return arguments << QStringLiteral("--");
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), m_base->path() + QStringLiteral("/bin:/usr/bin:/bin"));
        environment.insert(QStringLiteral("HOME"), m_base->path() + QStringLiteral("/home"));
        environment.insert(QStringLiteral("TIDEWELL_ROOT"), m_root);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return environment;
    }

    // A Tidewell of nobody's, running from the installed copy.
    qint64 startInstance()
    {
        auto *instance = new QProcess;
        m_instances << instance;
        instance->setProcessEnvironment(environment());
        instance->start(QStringLiteral("/usr/bin/setpriv"),
                        asNobody(true) << m_installed + QStringLiteral("/Contents/MacOS/Tidewell") << QStringLiteral("300"));
        EXPECT_TRUE(instance->waitForStarted(10000));
        // setpriv becomes the program.
        const QString exe = QStringLiteral("/proc/%1/exe").arg(instance->processId());
        for (int i = 0; i < 400 && QFileInfo(exe).symLinkTarget() != m_installed + QStringLiteral("/Contents/MacOS/Tidewell");
             ++i)
            instance->waitForFinished(25);
        EXPECT_EQ(QFileInfo(exe).symLinkTarget(), m_installed + QStringLiteral("/Contents/MacOS/Tidewell"));
        return instance->processId();
    }

    struct Run {
        int status = -1;
        QString said;
        QStringList log;
    };
    Run run(bool administrator) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral("/usr/bin/setpriv"),
                      asNobody(administrator) << m_checkout + QStringLiteral("/scripts/run") << QStringLiteral("0"));
        Run result;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
        }
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.said = QString::fromLocal8Bit(process.readAllStandardError());
        QFile log(m_log);
        if (log.open(QIODevice::ReadOnly))
            result.log = QString::fromLocal8Bit(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return result;
    }

    std::unique_ptr<QTemporaryDir> m_base;
    QString m_checkout, m_built, m_root, m_installed, m_log;
    gid_t m_sudoGroup = 0;
    QList<QProcess *> m_instances;
};

bool hasInstalled(const QStringList &log)
{
    // scripts/install-app copies the bundle in a root shell run through sudo.
    return std::any_of(log.begin(), log.end(),
                       [](const QString &line) { return line.startsWith(QLatin1String("sudo /bin/bash ")); });
}

} // namespace

TEST_F(RunScriptTest, AUserWhoCannotUseSudoIsToldWhatToDoBeforeTheBuild)
{
    const Run result = run(false);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.said.contains(QLatin1String("nobody is not in the sudo group"))) << qPrintable(result.said);
    EXPECT_TRUE(result.said.contains(QLatin1String("\"sudo adduser nobody sudo\""))) << qPrintable(result.said);
    EXPECT_TRUE(result.said.contains(QLatin1String("root can run scripts/run"))) << qPrintable(result.said);
    EXPECT_EQ(result.log, QStringList()) << "nothing was built or asked";
}

// The build changes the installed copy: sudo asks for the password before
// the build; with no Tidewell running the copy is installed after it.
TEST_F(RunScriptTest, ThePasswordIsAskedBeforeTheBuildAndTheChangedCopyInstalledAfterIt)
{
    install("1");
    const Run result = run(true);
    EXPECT_EQ(result.status, 0) << qPrintable(result.said);
    const qsizetype asked = result.log.indexOf(QStringLiteral("sudo -v"));
    const qsizetype built = result.log.indexOf(QStringLiteral("built"));
    EXPECT_GE(asked, 0) << qPrintable(result.log.join(QLatin1Char('|')));
    EXPECT_LT(asked, built) << qPrintable(result.log.join(QLatin1Char('|')));
    EXPECT_TRUE(hasInstalled(result.log)) << qPrintable(result.log.join(QLatin1Char('|')));
}

// A Tidewell of the user's runs from the copy the build replaces: scripts/run
// says to quit it and replaces nothing.
TEST_F(RunScriptTest, ATidewellRunningFromTheCopyToReplaceIsToldToQuitFirst)
{
    install("1");
    const qint64 pid = startInstance();
    const Run result = run(true);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.said.contains(QStringLiteral("Tidewell is running (pid %1)").arg(pid))) << qPrintable(result.said);
    EXPECT_TRUE(result.said.contains(QLatin1String("quit Tidewell, then run scripts/run again"))) << qPrintable(result.said);
    EXPECT_FALSE(hasInstalled(result.log)) << qPrintable(result.log.join(QLatin1Char('|')));
    EXPECT_EQ(m_instances.first()->state(), QProcess::Running);
}

// The installed copy was replaced under a running Tidewell (an earlier
// update): it is not handed the start, and the user is told to quit it.
TEST_F(RunScriptTest, ATidewellUpdatedWhileItRanIsNotHandedTheStart)
{
    install("2");
    startInstance();
    // What scripts/install-app does: the old copy moved aside and removed.
    const QString aside = m_root + QStringLiteral("/Applications/.Tidewell.app.Ab12Cd.old");
    ASSERT_TRUE(QDir().rename(m_installed, aside));
    install("2");
    ASSERT_TRUE(QDir(aside).removeRecursively());

    const Run result = run(true);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.said.contains(QLatin1String("Tidewell was updated while it ran: quit it and start it again")))
        << qPrintable(result.said);
    EXPECT_FALSE(hasInstalled(result.log)) << "the copy is current: " << qPrintable(result.log.join(QLatin1Char('|')));
}

// An up-to-date build whose copy is installed already needs no password.
TEST_F(RunScriptTest, NothingToInstallAsksNothing)
{
    if (!QFileInfo(QStringLiteral("/usr/bin/ninja")).isExecutable())
        GTEST_SKIP() << "needs ninja";
    install("2");
    // A build with nothing left to do.
    QFile ninja(m_checkout + QStringLiteral("/build-run/build.ninja"));
    ASSERT_TRUE(ninja.open(QIODevice::WriteOnly));
    ninja.write("# nothing to build\n");
    ninja.close();
    const Run result = run(true);
    EXPECT_EQ(result.status, 0) << qPrintable(result.said);
    EXPECT_EQ(result.log, QStringList{QStringLiteral("built")});
}
