/*
 * Checks launch jobs from their description to the file on disk and the job service, and also the
 * logger. A LUNLaunchJob turns its fields into a dictionary; LUNLaunchJobController validates the
 * job, writes that dictionary as a property list under the temporary home and loads it into the
 * shared user job service. The fixture puts a recording service in that place, so the tests can
 * ask which jobs are loaded. The logger test uses neither the fixture nor the environment.
 */
#include "Common/LUNLaunchJob.h"
#include "Common/LUNLaunchJobController.h"
#include "Common/LUNLogger.h"

#include "Platform/Foundation/PropertyList.h"
#include "Platform/ServiceManagement/UserJobs.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QFile>
#include <QFileInfo>

namespace {

class LaunchJobTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because env() is used below.
        TempEnvironmentTest::SetUp();
        service = std::make_shared<tw::RecordingUserJobService>();
        tw::UserJobService::setShared(service);
        tw::test::TreeBuilder tree(env().base());
        tool = tree.file(QStringLiteral("bin/agent"), "#!/bin/sh\n");
        // The execute bit is what tells tool from plain, which exists but cannot be run.
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        plain = tree.file(QStringLiteral("bin/notes.txt"), "text");
    }
    void TearDown() override
    {
        // The shared service belongs to the whole process, so it is taken out again before the
        // environment goes, in the reverse order of SetUp.
        tw::UserJobService::setShared(nullptr);
        TempEnvironmentTest::TearDown();
    }

    LUNLaunchJob job(const QString &label, const QString &program) const
    {
        LUNLaunchJob j;
        j.setLabel(label);
        j.setProgram(program);
        return j;
    }

    std::shared_ptr<tw::RecordingUserJobService> service;
    QString tool, plain;
};

TEST_F(LaunchJobTest, DictionaryHoldsOnlyTheFieldsThatAreSet)
{
    LUNLaunchJob j = job(QStringLiteral("com.example.agent"), tool);
    // The whole map is compared, so a field that was never set must be absent, not stored as false
    // or 0.
    EXPECT_EQ(j.dictionaryRepresentation(),
              (QVariantMap{{QStringLiteral("Label"), QStringLiteral("com.example.agent")}, {QStringLiteral("Program"), tool}}));

    j.setRunAtLoad(true);
    j.setStartInterval(3600);
    j.setProgramArguments({tool, QStringLiteral("-v")});
    const QVariantMap dict = j.dictionaryRepresentation();
    EXPECT_EQ(dict.value(QStringLiteral("RunAtLoad")), QVariant(true));
    EXPECT_EQ(dict.value(QStringLiteral("StartInterval")).toULongLong(), 3600u);
    EXPECT_EQ(dict.value(QStringLiteral("ProgramArguments")).toStringList(), (QStringList{tool, QStringLiteral("-v")}));
}

TEST_F(LaunchJobTest, ValidationNeedsAnExecutableAndAFileNameLabel)
{
    // No program is set here: the first argument has to serve as the executable.
    LUNLaunchJob byArguments;
    byArguments.setLabel(QStringLiteral("a"));
    byArguments.setProgramArguments({tool});

    // The label becomes the file name, so it must not lead out of the folder: "../../.bashrc"
    // would climb from Library/LaunchAgents to the home folder.
    const struct {
        const char *what;
        LUNLaunchJob job;
        bool valid;
    } rows[] = {
        {"program and label", job(QStringLiteral("com.example.agent"), tool), true},
        {"first argument", byArguments, true},
        {"empty label", job(QString(), tool), false},
        {"not executable", job(QStringLiteral("a"), plain), false},
        {"missing program", job(QStringLiteral("a"), tool + QStringLiteral(".gone")), false},
        {"slash in label", job(QStringLiteral("../../.bashrc"), tool), false},
        {"dot-dot label", job(QStringLiteral(".."), tool), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(LUNLaunchJobController::validateJob(row.job), row.valid);
    }
    // A label that cannot be a file name gives an empty path.
    EXPECT_TRUE(LaunchJobFile(QStringLiteral("a/b")).isEmpty());
    EXPECT_EQ(LaunchJobFile(QStringLiteral("com.example.agent")),
              env().home() + QStringLiteral("/Library/LaunchAgents/com.example.agent.plist"));
}

TEST_F(LaunchJobTest, AddWritesTheFileThenLoadsAndRemoveDeletesIt)
{
    const LUNLaunchJob j = job(QStringLiteral("com.example.agent"), tool);
    const QString file = LaunchJobFile(j.label());
    ASSERT_TRUE(LUNLaunchJobController::add(j));
    // The file holds exactly the job's dictionary, with nothing added or lost on the way to disk.
    EXPECT_EQ(tw::readPropertyListFile(file).toMap(), j.dictionaryRepresentation());
    EXPECT_TRUE(service->jobDictionary(j.label()).has_value());

    // Loading again fails but keeps the file.
    EXPECT_FALSE(LUNLaunchJobController::add(j));
    EXPECT_TRUE(QFileInfo::exists(file));

    // Unloading only takes the job out of the service; the file stays, and a second unload has
    // nothing to act on and fails.
    EXPECT_TRUE(LUNLaunchJobController::unload(j.label()));
    EXPECT_FALSE(LUNLaunchJobController::unload(j.label()));
    EXPECT_FALSE(LUNLaunchJobController::remove(j.label())); // not loaded: the file stays
    EXPECT_TRUE(QFileInfo::exists(file));

    // Removal succeeds only for a loaded job, so it is loaded again first.
    ASSERT_TRUE(LUNLaunchJobController::load(j));
    EXPECT_TRUE(LUNLaunchJobController::remove(j.label()));
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(LaunchJobTest, AnInvalidJobWritesNoFile)
{
    // Validation comes before any writing, so a refused job leaves neither a file nor an entry in
    // the service.
    EXPECT_FALSE(LUNLaunchJobController::add(job(QStringLiteral("a"), plain)));
    EXPECT_FALSE(QFileInfo::exists(LaunchJobFile(QStringLiteral("a"))));
    EXPECT_FALSE(service->jobDictionary(QStringLiteral("a")).has_value());
}

TEST(LoggerTest, WritesLevelsUpToTheLogLevel)
{
    LUNLogger logger;
    QStringList lines;
    logger.setWriter([&](const QString &line) { lines.append(line); });
    EXPECT_EQ(logger.logLevel(), 2u);

    // With the default level of 2, levels 3 and 4 are dropped, and so is level 0, though it is
    // below the limit.
    for (quint64 level : {0, 1, 2, 3, 4})
        logger.logMessageWithLevel(level, QStringLiteral("level %@"), {QString::number(level)});
    // An empty message writes no line, even at a level that passes.
    logger.logMessageWithLevel(LUNLogger::Error, QString());
    EXPECT_EQ(lines, (QStringList{QStringLiteral("ERROR: level 1"), QStringLiteral("WARNING: level 2")}));

    lines.clear();
    logger.setLogLevel(5);
    // An argument that was not supplied prints as (null), and %% becomes a single percent sign.
    // Level 5 passes the raised limit but has no name, so its prefix is (null) too.
    logger.logMessageWithLevel(5, QStringLiteral("%@ and %@ at 100%%"), {QStringLiteral("one")});
    logger.logMessageWithLevel(4, QStringLiteral("v"));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("(null): one and (null) at 100%"), QStringLiteral("VERBOSE: v")}));
}

} // namespace
