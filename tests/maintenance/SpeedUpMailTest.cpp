// The Mail speed-up on a temporary home with real SQLite databases.
#include "MaintenanceTestSupport.h"

#include "Classes/Plugins/Maintenance/OPXSpeedUpMail.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TreeBuilder.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimeZone>

#include <sqlite3.h>

using namespace tw::test;

namespace {

// A database with a table filled and then emptied, so VACUUM has pages to give back.
void makeIndex(const QString &path)
{
    // The 2000 rows hold 400 hex digits each, about 800 KB in all. SQLite by default keeps the
    // pages of deleted rows in the file, so it stays large until it is vacuumed.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE messages(body TEXT);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                           " INSERT INTO messages SELECT hex(randomblob(200)) FROM n;"
                           "DELETE FROM messages;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the caller measures the file or lets the task open it.
    sqlite3_close(db);
}

// What the callbacks of one run reported, counted so that a second start or completion would show.
struct MailRun {
    QStringList starts;
    int completions = 0;
    tw::OptionalError error;
};

} // namespace

class SpeedUpMailTest : public MaintenanceTest {
protected:
    // Starts the task and waits up to 20 seconds for its end. The result is shared with the
    // callbacks, so one that arrives after the wait has given up still writes to living memory.
    std::shared_ptr<MailRun> run(OPXSpeedUpMail &task)
    {
        auto result = std::make_shared<MailRun>();
        task.run([result](const QString &identifier) { result->starts.append(identifier); },
                 [result](const tw::OptionalError &error) {
                     ++result->completions;
                     result->error = error;
                 });
        // Checked before the event loop gets a turn: the start must be reported exactly once,
        // within the run() call itself.
        EXPECT_EQ(result->starts, QStringList{task.taskIdentifier()});
        // qWaitFor handles events while it waits, so a completion delivered through the event loop
        // can arrive.
        EXPECT_TRUE(QTest::qWaitFor([&] { return result->completions > 0; }, 20000));
        return result;
    }
};

TEST_F(SpeedUpMailTest, CompactsTheIndexesOfVersionFoldersOnly)
{
    // A fixed time lets the stamped date be compared exactly at the end.
    FakeClock clock(QDateTime(QDate(2026, 5, 2), QTime(10, 0), QTimeZone::utc()));
    TreeBuilder mail(env().homePath(QStringLiteral("Library/Mail")));
    // V2 is a version folder without an index, so it adds no path.
    mail.dir(QStringLiteral("V2/MailData"));
    const QString v3 = mail.path(QStringLiteral("V3/MailData/Envelope Index"));
    mail.dir(QStringLiteral("V3/MailData"));
    makeIndex(v3);
    // Not a version folder: never looked at.
    mail.dir(QStringLiteral("MailData"));
    makeIndex(mail.path(QStringLiteral("MailData/Envelope Index")));

    EXPECT_EQ(OPXSpeedUpMail::envelopeIndexPaths(), QStringList{v3});
    // Taken after the index was filled and emptied; the compacted file has to be smaller than
    // this.
    const qint64 before = QFileInfo(v3).size();
    OPXSpeedUpMail task;
    const auto result = run(task);
    EXPECT_FALSE(result->error);
    EXPECT_LT(QFileInfo(v3).size(), before);
    EXPECT_EQ(task.lastRunnedDate(), clock.now());
    EXPECT_FALSE(task.cancelable());
    // Mail is named here to be quit before the run.
    EXPECT_EQ(task.bundleIdentifiersToBeQuittedBeforeClean(), QStringList{QStringLiteral("com.apple.mail")});
}

TEST_F(SpeedUpMailTest, ACorruptIndexFailsWithSQLitesErrorAndStampsNoDate)
{
    OPXSpeedUpMail task;
    // No mail index at all: skipped, not done (see below).
    EXPECT_TRUE(OPXMaintenanceObject::isSkipped(run(task)->error));

    TreeBuilder mail(env().homePath(QStringLiteral("Library/Mail")));
    // 4096 bytes of 'x' lack the header that an SQLite file begins with, so SQLite answers
    // SQLITE_NOTADB and its message becomes the description.
    mail.file(QStringLiteral("V4/MailData/Envelope Index"), QByteArray(4096, 'x'));
    const auto result = run(task);
    // An assertion that stops the test, because the lines below read through the optional.
    ASSERT_TRUE(result->error);
    EXPECT_EQ(result->error->domain, QStringLiteral("OPXErrorDomain"));
    EXPECT_EQ(result->error->code, SQLITE_NOTADB);
    EXPECT_EQ(result->error->localizedDescription, QStringLiteral("file is not a database"));
    // Covers both runs above: neither the skipped one nor the failed one left a date.
    EXPECT_FALSE(task.lastRunnedDate().isValid());
}

TEST_F(SpeedUpMailTest, CompactsEachMailClientsIndexAndIsSkippedWithoutOne)
{
    FakeClock clock(QDateTime(QDate(2026, 5, 2), QTime(10, 0), QTimeZone::utc()));
    OPXSpeedUpMail task;
    // The temporary home is still empty, so the run ends as skipped. That travels as an error with
    // a text of its own, which isSkipped() tells apart from a failure.
    const auto nothing = run(task);
    ASSERT_TRUE(OPXMaintenanceObject::isSkipped(nothing->error));
    EXPECT_EQ(nothing->error->localizedDescription, QStringLiteral("No mail index was found"));
    EXPECT_FALSE(task.lastRunnedDate().isValid()) << "a skipped run is not a run";

    // Thunderbird: one index per profile; Evolution: one per account, in the
    // caches folder and (the local account) in the data folder.
    TreeBuilder home(env().home());
    home.dir(QStringLiteral(".thunderbird/abcd.default-release"));
    home.dir(QStringLiteral(".thunderbird/efgh.work"));
    home.dir(QStringLiteral(".thunderbird/Crash Reports")); // no index: passed over
    home.dir(QStringLiteral(".cache/evolution/mail/1234abcd"));
    home.dir(QStringLiteral(".local/share/evolution/mail/local"));
    // Listed in the order the lookup must return: Thunderbird's profiles by name, then Evolution's
    // caches folder, then its data folder.
    const QStringList indexes{home.path(QStringLiteral(".thunderbird/abcd.default-release/global-messages-db.sqlite")),
                              home.path(QStringLiteral(".thunderbird/efgh.work/global-messages-db.sqlite")),
                              home.path(QStringLiteral(".cache/evolution/mail/1234abcd/folders.db")),
                              home.path(QStringLiteral(".local/share/evolution/mail/local/folders.db"))};
    // Sizes are kept per index, so that one file left uncompacted cannot hide behind the others.
    QList<qint64> before;
    for (const QString &index : indexes) {
        makeIndex(index);
        before.append(QFileInfo(index).size());
    }
    EXPECT_EQ(OPXSpeedUpMail::envelopeIndexPaths(), indexes);
    // The same task object that was skipped above now finds the indexes, so the paths are looked
    // up again for a new run.
    const auto compacted = run(task);
    EXPECT_FALSE(compacted->error);
    for (qsizetype i = 0; i < indexes.size(); ++i)
        EXPECT_LT(QFileInfo(indexes.at(i)).size(), before.at(i)) << qPrintable(indexes.at(i));
    EXPECT_EQ(task.lastRunnedDate(), clock.now());
    // The clients are asked to quit first, by their programs' names.
    EXPECT_TRUE(task.programNamesToBeQuittedBeforeClean().contains(QStringLiteral("thunderbird")));
    EXPECT_TRUE(task.programNamesToBeQuittedBeforeClean().contains(QStringLiteral("evolution")));
}
