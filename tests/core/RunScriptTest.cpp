// scripts/run for a user who is not root, in a checkout of the test's own:
// the real scripts/run and scripts/install-app beside a stand-in build
// (scripts/build-app prints a bundle whose program is a copy of sleep), a
// system root with an installed copy, and a stand-in sudo that notes what it
// is asked, asks for the password (a line "sudo asked") as a sudo with a
// given timestamp_timeout would, and installs nothing. A stand-in Tidewell
// of the same user runs from the installed copy where a case needs one.
// RunScriptBuildTest has a real build instead: the real scripts/build-app
// and the product's build steps on the small project of tests/run-project.
//
// Runs as root only: scripts/run runs as nobody, with or without the sudo
// group. RunProjectBuildTest, the build steps alone, runs as anyone.

#include "TestPaths.h"
#include "tests/support/TreeBuilder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using tw::test::TreeBuilder;

constexpr uid_t kNobody = 65534;

// Copies the files below `from` to the same places below `to`.
void copyTree(const QString &from, const QString &to)
{
    QDirIterator files(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString copy = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(copy).absolutePath());
        ASSERT_TRUE(QFile::copy(file, copy)) << qPrintable(copy);
    }
}

// Replaces `from` by `to` in a file, which must hold it.
void edit(const QString &path, const QByteArray &from, const QByteArray &to)
{
    QByteArray contents = tw::test::readAll(path);
    ASSERT_TRUE(contents.contains(from)) << qPrintable(path);
    contents.replace(from, to);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

// A process as /proc/<pid>/stat gives it (zombies included).
struct ProcessStatus {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t session = 0;
};

QList<ProcessStatus> processes()
{
    QList<ProcessStatus> found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp session …": the name may hold anything.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 3)
            found.append({pid.toInt(), fields[1].toInt(), fields[3].toInt()});
    }
    return found;
}

// The processes of a session but those listed.
QList<pid_t> othersOfSession(pid_t session, const QSet<pid_t> &but)
{
    QList<pid_t> others;
    for (const ProcessStatus &process : processes()) {
        if (process.session == session && !but.contains(process.pid))
            others.append(process.pid);
    }
    return others;
}

QList<pid_t> childrenOf(pid_t parent)
{
    QList<pid_t> children;
    for (const ProcessStatus &process : processes()) {
        if (process.parent == parent)
            children.append(process.pid);
    }
    return children;
}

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
        tree.dir(QStringLiteral("bin"));
        ::chmod(QFile::encodeName(tree.path(QStringLiteral("bin"))).constData(), 0777);
        standInSudo(3600);
        m_root = tree.dir(QStringLiteral("root"));
        m_installed = m_root + QStringLiteral("/Applications/Tidewell.app");
        makeCheckout();
        tree.dir(QStringLiteral("home"));
        ::chmod(QFile::encodeName(tree.path(QStringLiteral("home"))).constData(), 0777);
        ::chmod(QFile::encodeName(m_base->path()).constData(), 0777);
    }

    void TearDown() override
    {
        for (pid_t session : std::as_const(m_sessions)) {
            for (const ProcessStatus &process : processes()) {
                if (process.session == session)
                    ::kill(process.pid, SIGKILL);
            }
        }
        for (QProcess *instance : std::as_const(m_instances)) {
            instance->kill();
            instance->waitForFinished(10000);
            delete instance;
        }
    }

    // The stand-in build: notes that it ran, and prints the bundle's program.
    virtual void makeCheckout()
    {
        standInBuild("echo built >>'" + m_log.toUtf8() + "'\necho '" + m_built.toUtf8() + "/Contents/MacOS/Tidewell'\n");
        makeBundle(m_built, "2");
    }
    void standInBuild(const QByteArray &body) { script(m_checkout + QStringLiteral("/scripts/build-app"), body); }

    // sudo as it behaves with a timestamp_timeout of `forgetsAfter` seconds
    // (0: it remembers no password): a command without -n asks for the
    // password unless sudo still remembers it, and every use that needs no
    // password refreshes it; -n never asks. As root it runs `asRoot` in
    // place of install-app's root step.
    void standInSudo(int forgetsAfter, const QByteArray &asRoot = ":")
    {
        const QByteArray remembered = QFile::encodeName(m_base->path() + QStringLiteral("/remembered"));
        script(m_base->path() + QStringLiteral("/bin/sudo"),
               "echo \"sudo $*\" >>'" + m_log.toUtf8() + "'\n"
               "remembers() { [ -e '" + remembered + "' ] && [ $(( $(date +%s) - $(stat -c %Y '" + remembered
                   + "') )) -lt " + QByteArray::number(forgetsAfter) + " ]; }\n"
               "if [ \"$1\" = -n ]; then remembers && touch '" + remembered + "'; exit; fi\n"
               "remembers || echo 'sudo asked' >>'" + m_log.toUtf8() + "'\n"
               "touch '" + remembered + "'\n"
               "[ \"$1\" != /bin/bash ] || { " + asRoot + "; }\n");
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
        environment.insert(QStringLiteral("TIDEWELL_BUNDLE_CHECK"), m_bundleCheck);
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
        // A real build configures and compiles: bounded by the test's own time.
        const bool finished = process.waitForFinished(240000);
        EXPECT_TRUE(finished) << "scripts/run did not end";
        if (!finished) {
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
    QString m_bundleCheck = QStringLiteral(TIDEWELL_BUNDLE_CHECK);
    gid_t m_sudoGroup = 0;
    QList<QProcess *> m_instances;
    QList<pid_t> m_sessions; // whatever is left of them is ended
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

// Where no copy is installed yet, sudo asks before the (first, long) build;
// where one is, only once the build is known to change it. Either way the
// changed copy is installed after the build, for one password.
TEST_F(RunScriptTest, ThePasswordIsAskedOnceForACopyTheBuildChanges)
{
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "a copy of another build installed" : "nothing installed");
        QDir(m_installed).removeRecursively();
        if (installed)
            install("1");
        QFile::remove(m_base->path() + QStringLiteral("/remembered"));
        QFile(m_log).resize(0);
        const Run result = run(true);
        // The stand-in sudo installs nothing: with no copy before, there is
        // none to start afterwards either.
        if (installed) {
            EXPECT_EQ(result.status, 0) << qPrintable(result.said);
        }
        const QString log = result.log.join(QLatin1Char('|'));
        EXPECT_EQ(result.log.count(QStringLiteral("sudo asked")), 1) << qPrintable(log);
        const qsizetype asked = result.log.indexOf(QStringLiteral("sudo asked"));
        const qsizetype built = result.log.indexOf(QStringLiteral("built"));
        ASSERT_GE(asked, 0) << qPrintable(log);
        ASSERT_GE(built, 0) << qPrintable(log);
        if (installed) {
            EXPECT_GT(asked, built) << qPrintable(log);
        } else {
            EXPECT_LT(asked, built) << qPrintable(log);
        }
        EXPECT_TRUE(hasInstalled(result.log)) << qPrintable(log);
        EXPECT_FALSE(result.said.contains(QLatin1String("is current"))) << qPrintable(result.said);
    }
}

// A build the bundle check refuses is said once, naming the file and why,
// and nothing is installed: no password is asked for it, nor promised (where
// no copy is installed yet, the one question before the build stays).
TEST_F(RunScriptTest, ARefusedBuildIsSaidOnceWithoutPasswordTalk)
{
    m_bundleCheck = m_base->path() + QStringLiteral("/bin/refusing-check");
    script(m_bundleCheck, "echo 'Contents/MacOS/Tidewell loads libraries from /opt/elsewhere'\nexit 1\n");
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "a copy of another build installed" : "nothing installed");
        QDir(m_installed).removeRecursively();
        if (installed)
            install("1");
        QFile::remove(m_base->path() + QStringLiteral("/remembered"));
        QFile(m_log).resize(0);
        const Run result = run(true);
        EXPECT_EQ(result.status, 1) << qPrintable(result.said);
        const QString refusal = QStringLiteral("The build %1 may load code from outside itself: "
                                               "Contents/MacOS/Tidewell loads libraries from /opt/elsewhere.")
                                    .arg(m_built);
        EXPECT_EQ(result.said.count(refusal), 1) << qPrintable(result.said);
        EXPECT_FALSE(hasInstalled(result.log)) << qPrintable(result.log.join(QLatin1Char('|')));
        EXPECT_EQ(result.log.count(QStringLiteral("sudo asked")), installed ? 0 : 1)
            << qPrintable(result.log.join(QLatin1Char('|')));
        if (installed) {
            EXPECT_FALSE(result.said.contains(QLatin1String("password"))) << qPrintable(result.said);
        } else {
            // Only the question before the build speaks of it.
            EXPECT_EQ(result.said.count(QLatin1String("password")), 1) << qPrintable(result.said);
        }
    }
}

// Where nothing is installed yet, the password given before the first build
// is kept alive through it, however soon sudo forgets (its
// timestamp_timeout): asked once. A sudo that remembers no password (a
// timestamp_timeout of 0) asks once more, to install, in words that say
// why; for an update it asks once, to install.
TEST_F(RunScriptTest, ThePasswordGivenBeforeTheFirstBuildLastsThroughIt)
{
    const struct {
        const char *name;
        bool installed;
        int forgetsAfter; // seconds since it was last given or kept
        int buildSeconds;
        int asked;
        const char *whyAgain; // said before the second question
    } rows[] = {
        {"nothing installed, sudo forgets after 12 s, the build takes 20 s", false, 12, 20, 1, nullptr},
        {"nothing installed, sudo forgets at once", false, 0, 0, 2, "sudo remembers no password"},
        {"an update, sudo forgets at once", true, 0, 0, 1, nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QDir(m_installed).removeRecursively();
        if (row.installed)
            install("1");
        QFile::remove(m_base->path() + QStringLiteral("/remembered"));
        QFile(m_log).resize(0);
        standInSudo(row.forgetsAfter);
        standInBuild("sleep " + QByteArray::number(row.buildSeconds) + "\necho built >>'" + m_log.toUtf8()
                     + "'\necho '" + m_built.toUtf8() + "/Contents/MacOS/Tidewell'\n");
        const Run result = run(true);
        const QString log = result.log.join(QLatin1Char('|'));
        EXPECT_EQ(result.log.count(QStringLiteral("sudo asked")), row.asked) << qPrintable(log);
        EXPECT_TRUE(hasInstalled(result.log)) << qPrintable(log);
        // Each question is told first.
        if (row.installed) {
            EXPECT_TRUE(result.said.contains(QLatin1String("The build changed Tidewell"))) << qPrintable(result.said);
        } else {
            EXPECT_TRUE(result.said.contains(QLatin1String("sudo asks for your password now")))
                << qPrintable(result.said);
            EXPECT_FALSE(result.said.contains(QLatin1String("The build changed Tidewell"))) << qPrintable(result.said);
        }
        if (row.whyAgain) {
            EXPECT_TRUE(result.said.contains(QLatin1String(row.whyAgain))) << qPrintable(result.said);
        }
        EXPECT_FALSE(result.said.contains(QLatin1String("which the build outlasted"))) << qPrintable(result.said);
    }
}

// sudo's permission lasts no longer than the run that asked for it, however
// that run ends: scripts/run killed outright during the first build (its
// build goes on, as a real one would), what keeps sudo remembering ends
// within seconds, and sudo forgets the password once its timeout passes.
TEST_F(RunScriptTest, TheKeptPasswordEndsWithAKilledRun)
{
    constexpr int kForgetsAfter = 8; // longer than the keeper's pause between reminders
    standInSudo(kForgetsAfter);
    const QByteArray release = QFile::encodeName(m_base->path() + QStringLiteral("/release-build"));
    ASSERT_EQ(::mkfifo(release.constData(), 0666), 0);
    standInBuild("echo \"building $$\" >>'" + m_log.toUtf8() + "'\nread line <'" + release + "'\necho '"
                 + m_built.toUtf8() + "/Contents/MacOS/Tidewell'\n");
    auto *run = new QProcess;
    m_instances << run;
    run->setProcessEnvironment(environment());
    // A session of its own: whatever the run starts is found by it.
    run->setChildProcessModifier([] { ::setsid(); });
    run->start(QStringLiteral("/usr/bin/setpriv"), asNobody(true) << m_checkout + QStringLiteral("/scripts/run")
                                                                  << QStringLiteral("0"));
    ASSERT_TRUE(run->waitForStarted(10000));
    const pid_t session = pid_t(run->processId());
    m_sessions << session;
    pid_t build = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList building = QString::fromLocal8Bit(tw::test::readAll(m_log)).split(QLatin1Char('\n'))
                                             .filter(QStringLiteral("building "));
            build = building.isEmpty() ? 0 : building.first().mid(9).toInt();
            return build != 0;
        },
        60000))
        << "the build did not start";
    // The build and the processes between it and scripts/run go on; any
    // other process of the run keeps sudo remembering.
    QSet<pid_t> building;
    for (pid_t at = build; at > 1 && at != session;) {
        building.insert(at);
        const auto all = processes();
        const auto found = std::find_if(all.begin(), all.end(), [at](const ProcessStatus &p) { return p.pid == at; });
        at = found == all.end() ? 0 : found->parent;
    }
    const QSet<pid_t> ongoing = building + QSet<pid_t>{session};
    ASSERT_FALSE(othersOfSession(session, ongoing).isEmpty()) << "nothing keeps sudo remembering";
    const QString remembered = m_base->path() + QStringLiteral("/remembered");
    ASSERT_TRUE(QFileInfo::exists(remembered)) << "sudo was not asked at the start";

    ::kill(session, SIGKILL);
    EXPECT_TRUE(QTest::qWaitFor([&] { return othersOfSession(session, ongoing).isEmpty(); }, 10000))
        << "left running: " << othersOfSession(session, ongoing).size() << " process(es)";

    // Nothing reminds sudo any more: once its timeout has passed since the
    // last reminder, it asks again.
    const QDateTime last = QFileInfo(remembered).lastModified();
    ASSERT_TRUE(QTest::qWaitFor([&] { return last.secsTo(QDateTime::currentDateTime()) > kForgetsAfter; },
                                (kForgetsAfter + 5) * 1000));
    EXPECT_EQ(QFileInfo(remembered).lastModified(), last) << "sudo was reminded after the run was killed";
    QProcess sudo;
    sudo.start(m_base->path() + QStringLiteral("/bin/sudo"), {QStringLiteral("-n"), QStringLiteral("-v")});
    ASSERT_TRUE(sudo.waitForFinished(10000));
    EXPECT_NE(sudo.exitCode(), 0) << "sudo still remembers the password";

    // The build ends once released (it may have ended already, its output
    // unread).
    const int writer = ::open(release.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0)
        ::close(writer);
    EXPECT_TRUE(QTest::qWaitFor([&] { return othersOfSession(session, {session}).isEmpty(); }, 20000));
}

// Once the first run has installed the copy and started it, the Tidewell it
// became has no child: what kept sudo remembering ended, and was waited for,
// before.
TEST_F(RunScriptTest, AFirstRunLeavesNoProcessUnderTidewell)
{
    const QString applications = m_root + QStringLiteral("/Applications");
    ASSERT_TRUE(QDir().mkpath(applications));
    ::chmod(QFile::encodeName(applications).constData(), 0777);
    standInSudo(3600, "cp -R '" + m_built.toUtf8() + "' '" + m_installed.toUtf8() + "'");
    auto *run = new QProcess;
    m_instances << run;
    run->setProcessEnvironment(environment());
    run->start(QStringLiteral("/usr/bin/setpriv"), asNobody(true) << m_checkout + QStringLiteral("/scripts/run")
                                                                  << QStringLiteral("300"));
    ASSERT_TRUE(run->waitForStarted(10000));
    // scripts/run becomes Tidewell.
    const QString program = m_installed + QStringLiteral("/Contents/MacOS/Tidewell");
    const QString exe = QStringLiteral("/proc/%1/exe").arg(run->processId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(exe).symLinkTarget() == program; }, 60000))
        << qPrintable(QString::fromLocal8Bit(run->readAllStandardError()));
    EXPECT_EQ(childrenOf(pid_t(run->processId())), QList<pid_t>());
}

// A build that failed asks for nothing and installs nothing.
TEST_F(RunScriptTest, AFailedBuildAsksForNoPassword)
{
    install("1");
    standInBuild("echo built >>'" + m_log.toUtf8() + "'\necho 'The build failed' >&2\nexit 1\n");
    const Run result = run(true);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.said.contains(QLatin1String("The build failed"))) << qPrintable(result.said);
    EXPECT_EQ(result.log, QStringList{QStringLiteral("built")});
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
    EXPECT_FALSE(result.log.contains(QStringLiteral("sudo asked"))) << "no password for a copy it does not replace";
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

// Looking for a running Tidewell of the user's reads every process on the
// machine; what it starts must not grow with their number. Counted in a PID
// namespace of its own, where every new process (or thread) takes the next
// id: scripts/run among 200 more processes of the user's starts exactly as
// many as alone.
TEST_F(RunScriptTest, LookingForARunningTidewellStartsNoProcessPerProcess)
{
    if (!QFileInfo(QStringLiteral("/usr/bin/unshare")).isExecutable())
        GTEST_SKIP() << "needs unshare";
    install("1");
    const QString nobody = asNobody(true).join(QLatin1Char(' '));
    const auto started = [&](int others) {
        QFile::remove(m_base->path() + QStringLiteral("/remembered"));
        QFile(m_log).resize(0);
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The namespace ends with its first process, and every other in it.
        process.start(QStringLiteral("/usr/bin/unshare"),
                      {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--mount-proc"),
                       QStringLiteral("/bin/bash"), QStringLiteral("-c"),
                       QStringLiteral("for ((i = 0; i < %1; ++i)); do /usr/bin/setpriv %2 /bin/sleep 600 & done\n"
                                      "read -r before </proc/sys/kernel/ns_last_pid\n"
                                      "/usr/bin/setpriv %2 %3/scripts/run 0 >/dev/null 2>&1 && status=0 || status=$?\n"
                                      "read -r after </proc/sys/kernel/ns_last_pid\n"
                                      "echo \"$status $((after - before))\"\n")
                           .arg(others)
                           .arg(nobody, m_checkout)});
        EXPECT_TRUE(process.waitForFinished(120000));
        const QStringList said = QString::fromLatin1(process.readAllStandardOutput()).split(QLatin1Char(' '));
        EXPECT_EQ(said.value(0), QStringLiteral("0")) << "scripts/run failed";
        return said.value(1).trimmed().toInt();
    };
    const int alone = started(0);
    EXPECT_GT(alone, 0);
    EXPECT_EQ(started(200), alone);
}

namespace {

// The product's build steps on the small project: the files of
// tests/run-project with the product's cmake/TidewellBuild.cmake.
void makeRunProject(const QString &checkout)
{
    copyTree(QStringLiteral(TIDEWELL_SOURCE_DIR "/tests/run-project"), checkout);
    QDir().mkpath(checkout + QStringLiteral("/cmake"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TIDEWELL_SOURCE_DIR "/cmake/TidewellBuild.cmake"),
                            checkout + QStringLiteral("/cmake/TidewellBuild.cmake")));
}

class RunScriptBuildTest : public RunScriptTest {
protected:
    // The real scripts/build-app on the small project, in a checkout of
    // nobody's; the packages are there already (scripts/setup does nothing).
    void makeCheckout() override
    {
        makeRunProject(m_checkout);
        for (const char *file : {"build-app", "ccache-env"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(TIDEWELL_SOURCE_DIR "/scripts/") + QLatin1String(file),
                                    m_checkout + QStringLiteral("/scripts/") + QLatin1String(file)));
        script(m_checkout + QStringLiteral("/scripts/setup"), "exit 0\n");
        QProcess chown;
        chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(kNobody), m_checkout});
        ASSERT_TRUE(chown.waitForFinished(60000));
        ASSERT_EQ(chown.exitCode(), 0);
    }

    // Builds as nobody, then installs that build as root would (the stand-in
    // sudo installs nothing), and forgets the password and what was logged.
    void buildAndInstall()
    {
        QProcess build;
        build.setProcessEnvironment(environment());
        build.start(QStringLiteral("/usr/bin/setpriv"),
                    asNobody(true) << m_checkout + QStringLiteral("/scripts/build-app"));
        ASSERT_TRUE(build.waitForFinished(240000));
        ASSERT_EQ(build.exitCode(), 0) << build.readAllStandardError().constData();
        QProcess install;
        install.setProcessEnvironment(environment());
        install.start(m_checkout + QStringLiteral("/scripts/install-app"), {m_built});
        ASSERT_TRUE(install.waitForFinished(60000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().constData();
        QFile::remove(m_base->path() + QStringLiteral("/remembered"));
        QFile(m_log).resize(0);
    }
};

} // namespace

// With the build's copy installed, a run after no change, or after a change
// that leaves the bundle as it was, asks nothing and says the copy is current;
// a change to what the bundle holds (a program's string, a resource) asks
// once.
TEST_F(RunScriptBuildTest, OnlyABuildThatChangesTheInstalledCopyAsksForThePassword)
{
    buildAndInstall();
    const QString greeting = m_checkout + QStringLiteral("/Sources/Greeting.cpp");
    const QString strings = m_checkout + QStringLiteral("/Resources/Bundle/Localizable.strings");
    const struct {
        const char *name;
        QString file;
        QByteArray from, to;
        int asked;
    } rows[] = {
        {"nothing changed", {}, {}, {}, 0},
        {"a comment", greeting, "// What the program prints.", "// What the program prints, once.", 0},
        {"a string of the program", greeting, "Hello from the run project", "Hello again", 1},
        {"a string of a resource", strings, "\"Hello\"", "\"Hi\"", 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.file.isEmpty())
            edit(row.file, row.from, row.to);
        const Run result = run(true);
        const QString log = result.log.join(QLatin1Char('|'));
        EXPECT_EQ(result.status, 0) << qPrintable(result.said);
        EXPECT_EQ(result.log.count(QStringLiteral("sudo asked")), row.asked) << qPrintable(log);
        const QString current = QStringLiteral("The installed copy %1 is current").arg(m_installed);
        if (row.asked == 0) {
            EXPECT_TRUE(result.log.filter(QStringLiteral("sudo")).isEmpty()) << "sudo was not called: " << qPrintable(log);
            EXPECT_EQ(result.said.count(current), 1) << qPrintable(result.said);
            // With nothing to build, that line is all it says.
            if (row.file.isEmpty())
                EXPECT_EQ(result.said.trimmed().count(QLatin1Char('\n')), 0) << qPrintable(result.said);
        } else {
            EXPECT_TRUE(hasInstalled(result.log)) << qPrintable(log);
            EXPECT_FALSE(result.said.contains(current)) << qPrintable(result.said);
            // What root would have installed, for the next row.
            buildAndInstall();
        }
    }
}

// A failed build shows its log from the first error on, not the notes of the
// configure step before it.
TEST_F(RunScriptBuildTest, AFailedBuildShowsItsFirstError)
{
    edit(m_checkout + QStringLiteral("/Sources/Greeting.cpp"), "// What the program prints.", "not C++ at all;");
    QProcess build;
    build.setProcessEnvironment(environment());
    build.start(QStringLiteral("/usr/bin/setpriv"), asNobody(true) << m_checkout + QStringLiteral("/scripts/build-app"));
    ASSERT_TRUE(build.waitForFinished(240000));
    EXPECT_EQ(build.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(build.readAllStandardError());
    const qsizetype failed = said.indexOf(QLatin1String("The build failed; "));
    ASSERT_GE(failed, 0) << qPrintable(said);
    const QStringList shown = said.mid(failed).split(QLatin1Char('\n')).mid(1);
    EXPECT_TRUE(shown.value(0).startsWith(QLatin1String("FAILED: "))) << qPrintable(said);
    EXPECT_TRUE(said.contains(QLatin1String("Greeting.cpp"))) << qPrintable(said);
    EXPECT_FALSE(said.contains(QLatin1String("-- "))) << qPrintable(said);
}

// A build with nothing changed does no work, also after CMake configured
// again (as the scripts do on every build); a source or resource file added
// since joins at that configure.
TEST(RunProjectBuildTest, ASecondBuildInARowHasNoWorkToDo)
{
    if (!QFileInfo(QStringLiteral("/usr/bin/cmake")).isExecutable() || !QFileInfo(QStringLiteral("/usr/bin/ninja")).isExecutable())
        GTEST_SKIP() << "needs cmake and ninja";
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString checkout = base.path();
    makeRunProject(checkout);
    const QString tree = checkout + QStringLiteral("/build-run");
    const auto cmake = [&](const QStringList &arguments) {
        QProcess process;
        process.setWorkingDirectory(checkout);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("/usr/bin/cmake"), arguments);
        EXPECT_TRUE(process.waitForFinished(240000));
        const QString output = QString::fromLocal8Bit(process.readAll());
        EXPECT_EQ(process.exitCode(), 0) << qPrintable(output);
        return output;
    };
    const QStringList configure{QStringLiteral("-S"), QStringLiteral("."), QStringLiteral("-B"), tree,
                                QStringLiteral("-G"), QStringLiteral("Ninja"), QStringLiteral("-DCMAKE_BUILD_TYPE=Release")};
    const QStringList build{QStringLiteral("--build"), tree};
    // Nothing at all: not even a step that then finds nothing to do (such
    // as re-checking globbed folders), which the build shows as "[1/1] …".
    static const QRegularExpression step(QStringLiteral("^\\[\\d+/\\d+\\]"), QRegularExpression::MultilineOption);
    const auto nothingDone = [](const QString &output) {
        return output.contains(QLatin1String("ninja: no work to do.")) && !output.contains(step);
    };

    cmake(configure);
    EXPECT_FALSE(nothingDone(cmake(build)));
    const QString second = cmake(build);
    EXPECT_TRUE(nothingDone(second)) << "the second build in a row did work: " << qPrintable(second);
    cmake(configure);
    const QString configured = cmake(build);
    EXPECT_TRUE(nothingDone(configured)) << "a build after configuring again did work: " << qPrintable(configured);

    tw::test::TreeBuilder files(checkout);
    files.file(QStringLiteral("Sources/Added.cpp"), "int added() { return 1; }\n");
    files.file(QStringLiteral("Resources/Bundle/Added.plist"), "<plist/>\n");
    cmake(configure);
    const QString added = cmake(build);
    EXPECT_TRUE(added.contains(QLatin1String("Added.cpp"))) << qPrintable(added);
    EXPECT_TRUE(QFileInfo::exists(tree + QStringLiteral("/Tidewell.app/Contents/Resources/Added.plist")));
    EXPECT_TRUE(nothingDone(cmake(build)));
}
