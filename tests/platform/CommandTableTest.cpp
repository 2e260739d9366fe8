// The table of macOS command lines and the Linux programs standing for them.
#include "Platform/Foundation/CommandTable.h"

#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFile>

#include <functional>

#include <gtest/gtest.h>

using tw::CommandStep;
using tw::MappedCommand;
namespace CommandTable = tw::CommandTable;

namespace {

// Two tests use this path: the bare "-kill -r" is refused, while the request that also names the
// local, system and user domains is mapped.
const QString kLsregister = QStringLiteral(
    "/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/Support/lsregister");

// Empty parts are dropped, so "" gives an empty list rather than a list with one empty argument;
// the first refused row relies on this. An argument that itself holds a blank cannot be written
// this way.
QStringList words(const char *text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

TEST(CommandTableTest, RequestsMapOntoArgumentVectors)
{
    struct Row {
        QString path;
        const char *arguments;
        QList<CommandStep> steps;
    };
    // For "daily" this is run-parts with the arguments "--report" and "/etc/cron.daily". The
    // periodic rows expect one such step for each period asked for, in the order asked.
    const auto runParts = [](const char *name) {
        return CommandStep{QStringLiteral("run-parts"), {QStringLiteral("--report"), QStringLiteral("/etc/cron.") + QLatin1String(name)}};
    };
    // The row that loads the monthly job expects the cron service as a whole to be enabled: the
    // period in the plist's name does not show up in the step.
    const CommandStep enableCron{QStringLiteral("systemctl"), words("enable --now cron.service")};
    const Row rows[] = {
        {QStringLiteral("/usr/sbin/periodic"), "daily weekly monthly", {runParts("daily"), runParts("weekly"), runParts("monthly")}},
        {QStringLiteral("/usr/sbin/periodic"), "daily monthly", {runParts("daily"), runParts("monthly")}},
        {QStringLiteral("/usr/sbin/periodic"), "weekly", {runParts("weekly")}},
        {QStringLiteral("/usr/bin/mdutil"), "-E /", {{QStringLiteral("updatedb"), {}}}},
        {QStringLiteral("/bin/launchctl"), "load -w -F /System/Library/LaunchDaemons/com.apple.periodic-monthly.plist", {enableCron}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE((row.path + QLatin1Char(' ') + QLatin1String(row.arguments)).toStdString());
        tw::Error error;
        const auto mapped = CommandTable::map(row.path, words(row.arguments), &error);
        // Fatal, because the checks below read through mapped, which holds nothing after a
        // refusal.
        ASSERT_TRUE(mapped) << qPrintable(error.localizedDescription);
        EXPECT_EQ(mapped->runner, MappedCommand::Runner::Root);
        EXPECT_EQ(mapped->steps, row.steps);
    }
}

TEST(CommandTableTest, RefusesArgumentsItWasNotWrittenFor)
{
    // Known words are not enough: "daily daily" fails for the repeat and "monthly daily" for the
    // order, although "daily monthly" maps in the test above. "../../bin/sh" must not get through
    // either, since a period becomes the end of a path starting with "/etc/cron.". The launchctl
    // rows show that both the plist's folder and its name count.
    const struct {
        QString path;
        const char *arguments;
        qint64 code;
    } refused[] = {
        {QStringLiteral("/usr/sbin/periodic"), "", CommandTable::BadArguments},
        {QStringLiteral("/usr/sbin/periodic"), "hourly", CommandTable::BadArguments},
        {QStringLiteral("/usr/sbin/periodic"), "daily daily", CommandTable::BadArguments},
        {QStringLiteral("/usr/sbin/periodic"), "monthly daily", CommandTable::BadArguments},
        {QStringLiteral("/usr/sbin/periodic"), "daily ../../bin/sh", CommandTable::BadArguments},
        {kLsregister, "-kill -r", CommandTable::BadArguments},
        {QStringLiteral("/usr/bin/mdutil"), "-E /home", CommandTable::BadArguments},
        {QStringLiteral("/usr/bin/killall"), "-9 init", CommandTable::BadArguments},
        {QStringLiteral("/bin/launchctl"), "list", CommandTable::BadArguments},
        {QStringLiteral("/bin/launchctl"), "load -w -F /System/Library/LaunchDaemons/com.apple.periodic-hourly.plist",
         CommandTable::BadArguments},
        {QStringLiteral("/bin/launchctl"), "load -w -F /tmp/com.apple.periodic-daily.plist", CommandTable::BadArguments},
        {QStringLiteral("/bin/sh"), "-c true", CommandTable::NoRow},
    };
    for (const auto &row : refused) {
        SCOPED_TRACE((row.path + QLatin1Char(' ') + QLatin1String(row.arguments)).toStdString());
        // A new error for each row, so that a code left by the row before cannot satisfy the
        // checks.
        tw::Error error;
        // A refusal has two parts: no mapping is returned, and the error tells a known command
        // with wrong arguments (BadArguments) from a path the table does not have (NoRow).
        EXPECT_FALSE(CommandTable::map(row.path, words(row.arguments), &error));
        EXPECT_EQ(error.domain, CommandTable::kErrorDomain);
        EXPECT_EQ(error.code, row.code);
    }
}

// A suite name of its own is needed: googletest does not let TEST and TEST_F share one, and
// CommandTableTest is already used with TEST.
class CommandProgramTest : public tw::test::TempEnvironmentTest {};

TEST_F(CommandProgramTest, ProgramsAreFoundInTheFirstFolderThatHasThem)
{
    tw::test::TreeBuilder tree(env().base());
    const QString second = tree.file(QStringLiteral("b/run-parts"), "#!/bin/sh\n");
    // Folder "a" exists but is still empty, so the first search has to go on to "b".
    const QStringList folders = {tree.dir(QStringLiteral("a")), tree.path(QStringLiteral("b"))};
    EXPECT_EQ(CommandTable::findProgram(QStringLiteral("run-parts"), folders), second);
    const QString first = tree.file(QStringLiteral("a/run-parts"), "#!/bin/sh\n");
    // The same search now gives the copy in "a". The answer must therefore come from the disk each
    // time, not from the earlier result.
    EXPECT_EQ(CommandTable::findProgram(QStringLiteral("run-parts"), folders), first);
    EXPECT_TRUE(CommandTable::findProgram(QStringLiteral("updatedb"), folders).isEmpty());
    // Seen from "a", this name leads to a file that exists. The empty result shows that a name
    // with a path in it is turned down, not merely missed.
    EXPECT_TRUE(CommandTable::findProgram(QStringLiteral("../b/run-parts"), folders).isEmpty());
    EXPECT_EQ(CommandTable::notInstalledError(QStringLiteral("updatedb")).localizedDescription,
              QStringLiteral("updatedb is not installed on this computer."));
}

TEST(CommandTableTest, DNSFlushTakesTheResolverInstalledOrHasNothingToRun)
{
    tw::test::TempEnvironment env;
    tw::test::TreeBuilder tree(env.base() + QStringLiteral("/bin"));
    const QStringList folders{tree.path(QString())};
    const CommandStep resolved{QStringLiteral("resolvectl"), {QStringLiteral("flush-caches")}};
    const CommandStep nscd{QStringLiteral("nscd"), {QStringLiteral("--invalidate=hosts")}};
    // With both resolvers present only resolvectl is expected; nscd is the second choice, not a
    // second step.
    const struct {
        const char *name;
        QStringList installed;
        QList<CommandStep> steps;
    } rows[] = {
        {"both", {QStringLiteral("resolvectl"), QStringLiteral("nscd")}, {resolved}},
        {"nscd", {QStringLiteral("nscd")}, {nscd}},
        {"neither", {}, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, the resolvectl file made for "both" would still be found in the "nscd"
        // row. The folder is then made again so that "neither" searches an empty folder, not a
        // missing one.
        QDir(tree.path(QString())).removeRecursively();
        tree.dir(QString());
        for (const QString &program : row.installed)
            tree.file(program, "#!/bin/sh\n");
        // Both macOS ways of flushing the cache must give the same steps for the same installed
        // programs.
        for (const QString &path : {QStringLiteral("/usr/bin/killall"), QStringLiteral("/usr/sbin/discoveryutil")}) {
            const QStringList arguments = path.endsWith(QLatin1String("killall")) ? words("-HUP mDNSResponder")
                                                                                  : words("mdnsflushcache");
            const auto mapped = CommandTable::map(path, arguments, nullptr, folders);
            // Holds for "neither" too: having nothing to run is a mapping with no steps and a
            // reason, not a refusal.
            ASSERT_TRUE(mapped);
            EXPECT_EQ(mapped->runner, MappedCommand::Runner::Root);
            EXPECT_EQ(mapped->steps, row.steps);
            EXPECT_EQ(mapped->skipReason.isEmpty(), !row.steps.isEmpty());
            if (row.steps.isEmpty()) {
                EXPECT_EQ(mapped->skipReason, QStringLiteral("This system keeps no DNS cache"));
            }
        }
    }
}

TEST(CommandTableTest, DatabaseRebuildRunsTheProgramsInstalledOrHasNothingToRun)
{
    tw::test::TempEnvironment env;
    tw::test::TreeBuilder tree(env.base() + QStringLiteral("/bin"));
    const QStringList folders{tree.path(QString())};
    const CommandStep desktop{QStringLiteral("update-desktop-database"), {}};
    const CommandStep mime{QStringLiteral("update-mime-database"), {QStringLiteral("/usr/share/mime")}};
    // Unlike the resolvers, these programs do not replace each other: each one installed gets its
    // step, the application database before the MIME database.
    const struct {
        const char *name;
        QStringList installed;
        QList<CommandStep> steps;
    } rows[] = {
        {"both", {QStringLiteral("update-desktop-database"), QStringLiteral("update-mime-database")}, {desktop, mime}},
        {"the MIME database alone", {QStringLiteral("update-mime-database")}, {mime}},
        {"the application database alone", {QStringLiteral("update-desktop-database")}, {desktop}},
        {"neither", {}, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QDir(tree.path(QString())).removeRecursively();
        tree.dir(QString());
        for (const QString &program : row.installed)
            tree.file(program, "#!/bin/sh\n");
        const auto mapped =
            CommandTable::map(kLsregister, words("-kill -r -domain local -domain system -domain user"), nullptr, folders);
        ASSERT_TRUE(mapped);
        EXPECT_EQ(mapped->runner, MappedCommand::Runner::Root);
        EXPECT_EQ(mapped->steps, row.steps);
        // A reason is given only when both programs are missing. With one of them installed the
        // other is left out without a word.
        EXPECT_EQ(mapped->skipReason,
                  row.steps.isEmpty()
                      ? QStringLiteral("Neither update-desktop-database nor update-mime-database is installed on this computer.")
                      : QString());
    }
}

TEST(CommandTableTest, APeriodWithoutAScriptRunPartsRunsHasNothingToRun)
{
    tw::test::TempEnvironment env;
    const QString etc = env.base() + QStringLiteral("/etc");
    const QString folder = etc + QStringLiteral("/cron.weekly");
    const auto executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // An empty make means that the folder is not created at all; an empty reason means that there
    // is something to run.
    const struct {
        const char *name;
        std::function<void(tw::test::TreeBuilder &)> make;
        QString reason;
    } rows[] = {
        {"a script", [&](tw::test::TreeBuilder &tree) { QFile::setPermissions(tree.file(QStringLiteral("man-db")), executable); },
         QString()},
        {"a link to a script",
         [&](tw::test::TreeBuilder &tree) {
             // From cron.weekly this path leads to the "scripts" folder beside it, so the weekly
             // folder holds only the link. The link has to be followed to find an executable file.
             QFile::setPermissions(tree.file(QStringLiteral("../scripts/man-db")), executable);
             tree.symlink(QStringLiteral("man-db"), QStringLiteral("../scripts/man-db"));
         },
         QString()},
        {"only what run-parts leaves alone",
         [&](tw::test::TreeBuilder &tree) {
             // Each of the four entries is left out on its own ground: the first two are
             // executable but have a dot in their names, README is not made executable, and the
             // last is a folder.
             QFile::setPermissions(tree.file(QStringLiteral(".placeholder")), executable);
             QFile::setPermissions(tree.file(QStringLiteral("backup.sh")), executable);
             tree.file(QStringLiteral("README"));
             tree.dir(QStringLiteral("subfolder"));
         },
         folder + QStringLiteral(" holds no scripts")},
        {"no folder", {}, folder + QStringLiteral(" does not exist")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the scripts folder as well as cron.weekly, so no row sees the files of the one
        // before.
        QDir(etc).removeRecursively();
        if (row.make) {
            tw::test::TreeBuilder tree(folder);
            tree.dir(QString());
            row.make(tree);
        }
        // The second argument takes the place of /etc, which keeps the machine's own cron folders
        // out of the result.
        EXPECT_EQ(CommandTable::periodicSkipReason(QStringLiteral("weekly"), etc), row.reason);
    }
}
