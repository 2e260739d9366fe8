// The free-space wiper's engine: reading the command's output, the command
// it runs, and whole runs of fixture scripts on a real pseudo-terminal
// (success, a stop with and without the interruption marker, a stop of a
// paused run, a stop before launch, the order of the finish notification,
// `running` and the completion).

#include "TestPaths.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include "Classes/Plugins/FreeSpaceCleaner/OPXFreeSpaceCleaner.h"
#include "FileSystemHelper/Components/ServerComponents/LUNCommandAllowList.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/CommandTable.h"
#include "Platform/Foundation/NotificationCenter.h"

#include <QFile>
#include <QTest>

#include <sys/stat.h>

using namespace tw::test;

// Checks the wipe engine from the inside out. Static parsers are fed single chunks, then an
// engine's stored percentage and time, then the command line it would run and where the command
// table sends it. The run tests swap in a shell script through a subclass that overrides command
// resolution, so launching, reading, pausing and stopping go through the base class. Progress,
// completion and notifications collect in one record per run, which the tests wait on through the
// Qt event loop before comparing.
TEST(FreeSpaceCleanerOutput, ChunksGivePercentAndTimeLeft)
{
    struct Row {
        const char *chunk;
        qint64 percent; // NSNotFound as -1
        double time;
    };
    // Several percentages in a chunk yield the last one (25 in the first row), while several times
    // yield the first: 12:00:59 is 12*3600 + 59 = 43259, and the later 0:00:01 is ignored. A bare
    // number such as "level 4" is no percentage, and a missing time reads as 0.
    const Row rows[] = {
        {"0% 10% 20% 25% \xE2\x80\xA6 0:10:33", 25, 633},
        {"[ / 100% ]", 100, 0},
        {"42% done", 42, 0},
        {"time remaining 1:02:05", -1, 3725},
        {"Started erase of free space, level 4", -1, 0},
        {"7% done, time remaining 12:00:59 then 0:00:01", 7, 43259},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.chunk);
        const QString chunk = QString::fromUtf8(row.chunk);
        EXPECT_EQ(OPXFreeSpaceCleaner::percentFromString(chunk),
                  row.percent < 0 ? OPXFreeSpaceCleaner::NSNotFound : row.percent);
        EXPECT_EQ(OPXFreeSpaceCleaner::timeFromString(chunk), row.time);
    }

    // Through the engine's own state: a chunk without a percentage keeps the
    // last one and every chunk sets the time left; invalid UTF-8 is no text.
    auto engine = OPXFreeSpaceCleaner::create(QUrl::fromLocalFile(QStringLiteral("/")), 0);
    engine->updateWithString(QStringLiteral("0% 10% 20% 25% 0:10:33"));
    EXPECT_EQ(engine->percent(), 25);
    EXPECT_EQ(engine->time(), 633);
    engine->updateWithString(QStringLiteral("time remaining 0:00:09"));
    EXPECT_EQ(engine->percent(), 25);
    EXPECT_EQ(engine->time(), 9);
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so the whole chunk
    // decodes to a null string even though its percentage and time are plain ASCII.
    const QString invalid = OPXFreeSpaceCleaner::decodeChunk(QByteArray("50% \xC3\x28 0:00:03"));
    EXPECT_TRUE(invalid.isNull());
    engine->updateWithString(invalid);
    EXPECT_EQ(engine->percent(), 25);
    // The null string counts as a chunk with no time: the 9 seconds from before drop to 0 while
    // the percentage stays at 25.
    EXPECT_EQ(engine->time(), 0);
    QCoreApplication::processEvents(); // the queued progress calls find no block
}

TEST(FreeSpaceCleanerCommand, TheWipeRunsAsTheUserNeverThroughTheHelper)
{
    auto engine = OPXFreeSpaceCleaner::create(QUrl::fromLocalFile(QStringLiteral("/media/stick")), 4);
    const QStringList arguments = engine->arguments();
    EXPECT_EQ(arguments, (QStringList{QStringLiteral("secureErase"), QStringLiteral("freespace"), QStringLiteral("4"),
                                      QStringLiteral("/media/stick")}));
    tw::Bundle::setMainBundlePath(QStringLiteral(TIDEWELL_BUILD_DIR "/Tidewell.app"));
    const auto command = tw::CommandTable::resolveUserRun(OPXFreeSpaceCleaner::kLaunchPath, arguments);
    // The bundle path is process-wide, so it is put back before the assertion below; a fatal
    // failure returns from the test at once and would leave the path set for later tests.
    tw::Bundle::setMainBundlePath(QString());
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->program.endsWith(QStringLiteral("/Tidewell.app/Contents/Resources/wipefreespace")));
    EXPECT_EQ(command->arguments, arguments);
    const auto mapped = tw::CommandTable::map(OPXFreeSpaceCleaner::kLaunchPath, arguments);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->runner, tw::MappedCommand::Runner::User);
    // The launch path alone is not enough for a mapping: the same program with another verb is
    // turned down.
    EXPECT_FALSE(tw::CommandTable::map(OPXFreeSpaceCleaner::kLaunchPath, {QStringLiteral("eraseDisk")}));
    // Without the bundle's tool nothing answers.
    tw::Bundle::setMainBundlePath(QStringLiteral("/nonexistent/Tidewell.app"));
    EXPECT_FALSE(tw::CommandTable::resolveUserRun(OPXFreeSpaceCleaner::kLaunchPath, arguments));
    tw::Bundle::setMainBundlePath(QString());

    tw::Error error;
    // The helper's list refuses the very arguments that the command table accepts for a user run,
    // and reports this as EPERM.
    EXPECT_FALSE(LUNCommandAllowList::resolve(OPXFreeSpaceCleaner::kLaunchPath, arguments, &error));
    EXPECT_EQ(error.code, EPERM);
}

namespace {

// Replaces just the choice of program. An empty script path stands for a program that cannot be
// found.
class ScriptCleaner : public OPXFreeSpaceCleaner {
public:
    ScriptCleaner(QString script, const QUrl &url, quint64 level) : OPXFreeSpaceCleaner(url, level), m_script(std::move(script)) {}

protected:
    std::optional<tw::CommandStep> resolveCommand() const override
    {
        if (m_script.isEmpty())
            return std::nullopt;
        // The script receives the engine's real arguments, so a fixture can record them from "$@".
        return tw::CommandStep{m_script, arguments()};
    }

private:
    QString m_script;
};

// What one run reported. The blocks hold it by reference, so it has to outlive the run.
struct RunRecord {
    bool finished = false;
    tw::OptionalError error;
    QList<QPair<qint64, double>> progress;
    // Notifications and the completion append to this same list, which makes their relative order
    // comparable.
    QStringList events;
};

} // namespace

class FreeSpaceCleanerRunTest : public TempEnvironmentTest {
protected:
    // Writes a shell script into the test's temporary folder and marks it executable, since the
    // engine launches it by its path.
    QString script(const QString &name, const QByteArray &body)
    {
        TreeBuilder tree(env().base());
        const QString path = tree.file(name, "#!/bin/sh\n" + body);
        ::chmod(QFile::encodeName(path).constData(), 0755);
        return path;
    }
    std::shared_ptr<ScriptCleaner> cleaner(const QString &script, quint64 level = 0)
    {
        return std::make_shared<ScriptCleaner>(script, QUrl::fromLocalFile(env().base()), level);
    }
    void start(const std::shared_ptr<ScriptCleaner> &engine, RunRecord &run)
    {
        // The completion block holds its own shared pointer to the engine, so it can still ask for
        // isRunning() when it is called.
        engine->startWithProgressBlock(
            [&run](qint64 percent, double left) { run.progress.append({percent, left}); },
            [&run, engine](const tw::OptionalError &error) {
                run.events.append(QStringLiteral("completion running=%1").arg(engine->isRunning()));
                run.error = error;
                run.finished = true;
            });
    }
    void waitForOutput(const std::shared_ptr<ScriptCleaner> &engine, RunRecord &run)
    {
        // An early end also stops the wait, so a script that dies before printing fails straight
        // away with its output instead of using up the ten seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !run.progress.isEmpty() || run.finished; }, 10000));
        ASSERT_FALSE(run.finished) << qPrintable(engine->output());
    }
    void waitForEnd(RunRecord &run) { ASSERT_TRUE(QTest::qWaitFor([&] { return run.finished; }, 15000)); }
};

TEST_F(FreeSpaceCleanerRunTest, SuccessReportsProgressAndTheFinishComesBeforeTheCompletion)
{
    const QString record = env().base() + QStringLiteral("/record");
    // Records its arguments, environment and terminal state before the first output, then waits
    // for the .go file. That hold keeps the 50% and 100% lines apart, so the first progress call
    // is exactly (50, 10). The .tty file is written only if stdout and stderr are terminals and
    // stdin is not.
    const QString path = script(QStringLiteral("ok.sh"),
                                "printf '%s\\n' \"$@\" > '" + record.toUtf8() + ".args'\n"
                                "env > '" + record.toUtf8() + ".env'\n"
                                "[ -t 1 ] && [ -t 2 ] && [ ! -t 0 ] && echo yes > '" + record.toUtf8() + ".tty'\n"
                                "echo '50% done, time remaining 0:00:10'\n"
                                "while [ ! -e '" + record.toUtf8() + ".go' ]; do sleep 0.02; done\n"
                                "echo '100%'\n");
    auto engine = cleaner(path, 4);
    RunRecord run;
    QObject observer;
    auto &center = tw::NotificationCenter::defaultCenter();
    for (const QString &name : {OPXFreeSpaceCleanerDidStartNotification, OPXFreeSpaceCleanerDidFinishNotification}) {
        // The null object leaves the sender open, hence the check inside that the note comes from
        // this engine.
        center.addObserver(&observer, name, nullptr, [&](const tw::Notification &note) {
            EXPECT_EQ(note.object, engine.get());
            run.events.append(QStringLiteral("%1 running=%2").arg(note.name).arg(engine->isRunning()));
        });
    }
    start(engine, run);
    waitForOutput(engine, run);
    EXPECT_EQ(run.progress.first(), (QPair<qint64, double>(50, 10)));
    // Creates the record.go file the script is polling for, which lets it print its last line and
    // exit.
    TreeBuilder(env().base()).file(QStringLiteral("record.go"));
    waitForEnd(run);
    EXPECT_FALSE(run.error);
    // The engine already counts as not running when the finish notification goes out, and the
    // completion follows it.
    EXPECT_EQ(run.events, (QStringList{QStringLiteral("OPXFreeSpaceCleanerDidStart running=1"),
                                       QStringLiteral("OPXFreeSpaceCleanerDidFinish running=0"),
                                       QStringLiteral("completion running=0")}));
    EXPECT_EQ(run.progress.last(), (QPair<qint64, double>(100, 0)));

    EXPECT_EQ(readAll(record + QStringLiteral(".args")), "secureErase\nfreespace\n4\n" + QFile::encodeName(env().base()) + "\n");
    const QByteArray environment = readAll(record + QStringLiteral(".env"));
    EXPECT_TRUE(environment.contains("TERM=xterm-256color\n"));
    // This also matches variables whose names merely end in HOME, so none of those may reach the
    // command either.
    EXPECT_FALSE(environment.contains("HOME=")) << environment.constData();
    EXPECT_EQ(readAll(record + QStringLiteral(".tty")), "yes\n");
}

TEST_F(FreeSpaceCleanerRunTest, StopEndsAsCanceledOnlyWhenTheCommandSaysSo)
{
    // Each handler exits with status 1, so the printed text alone separates code 1 (canceled) from
    // code 2 (failed).
    const struct {
        const char *name;
        QByteArray onTerm;
        qint64 code;
        bool pauseFirst;
    } rows[] = {
        {"marker", "echo 'diskutil: interrupted'; exit 1", 1, false},
        {"no marker", "echo 'something else'; exit 1", 2, false},
        {"paused, then stopped", "echo 'diskutil: interrupted'; exit 1", 1, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The trap is set before "3%" is printed, so once output has been seen the handler is in
        // place for stop(). The short sleeps matter because a shell runs a trap after its current
        // foreground command ends.
        const QString path = script(QStringLiteral("stop.sh"), "trap \"" + row.onTerm + "\" TERM\necho '3%'\n"
                                                               "while :; do sleep 0.05; done\n");
        auto engine = cleaner(path);
        RunRecord run;
        start(engine, run);
        waitForOutput(engine, run);
        // A suspended process does not act on SIGTERM until it is continued, so this row can reach
        // its marker only if stop() also lets the command go on.
        if (row.pauseFirst) {
            engine->pause();
            EXPECT_TRUE(engine->isPaused());
        }
        engine->stop();
        waitForEnd(run);
        ASSERT_TRUE(run.error);
        EXPECT_EQ(run.error->domain, QStringLiteral("OPXErrorDomain"));
        EXPECT_EQ(run.error->code, row.code);
        EXPECT_FALSE(engine->isPaused());
    }
    // Suspending a command that is not running is refused and changes nothing.
    auto idle = cleaner(QString());
    idle->pause();
    EXPECT_FALSE(idle->isPaused());
}

TEST_F(FreeSpaceCleanerRunTest, StopBeforeLaunchAndMissingProgramStartNothing)
{
    const QString marker = env().base() + QStringLiteral("/ran");
    const QString path = script(QStringLiteral("never.sh"), "touch '" + marker.toUtf8() + "'\n");
    auto engine = cleaner(path);
    // The stop is remembered until the start: the run still delivers its completion, with the
    // canceled code 1, and the script's marker file never appears.
    engine->stop();
    RunRecord run;
    start(engine, run);
    waitForEnd(run);
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->code, 1);
    EXPECT_FALSE(QFile::exists(marker));

    // With no command resolved, the start still ends in a completion, this time with the general
    // failure code 2 and not the canceled one.
    auto missing = cleaner(QString());
    RunRecord other;
    start(missing, other);
    waitForEnd(other);
    ASSERT_TRUE(other.error);
    EXPECT_EQ(other.error->code, 2);
    EXPECT_EQ(other.error->localizedDescription, QStringLiteral("The operation couldn't be completed"));
}
