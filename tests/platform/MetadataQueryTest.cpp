// The metadata query: what each attribute and operator finds on a fixture
// folder, and the gathering's notifications, stop and bad scopes.
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Metadata/MetadataQuery.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>

using tw::MetadataQuery;
using tw::Predicate;

namespace {

// Builds a new folder tree for each test, runs real queries over it and compares what comes back
// with lists written out by hand. SetUp fills the tree; run takes a predicate's text through
// parsing, start, the finish notification and the wait for the workers, then returns the found
// paths. The first test feeds run a table of predicates. The second drives the query itself,
// because it needs a hook that replaces results and a say in when a worker may go on. Observers
// are added before start, so that no notification is missed.
class MetadataQueryTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        tree = std::make_unique<tw::test::TreeBuilder>(env().homePath(QStringLiteral("Search")));
        tree->fileOfSize(QStringLiteral("Movie.mp4"), 2000);
        // The capitals in MOV must not keep it out of the movie row, and its 1500 bytes sit
        // exactly on the bound of the row that asks for >= 1500.
        tree->fileOfSize(QStringLiteral("Clips/old clip.MOV"), 1500);
        tree->file(QStringLiteral("song.m4a"), "song");
        tree->file(QStringLiteral("photo.jpg"), "jpg");
        tree->file(QStringLiteral("paper.pdf"), "pdf");
        tree->file(QStringLiteral("Editor.app/Contents/Info.plist"), "<plist/>");
        // The public.movie row does not list this one, so a query that walked into the package
        // would fail there.
        tree->file(QStringLiteral("Editor.app/Contents/Resources/intro.mp4"), "inside a package");
        tree->file(QStringLiteral("image.dmg"), "dmg");
        tree->file(QStringLiteral("bundle.zip"), "zip");
        tree->file(QStringLiteral("report.docx"), "docx");
        tree->file(QStringLiteral("Caf\u00e9.txt"), "text");
        tree->file(QStringLiteral("line\nbreak.txt"), "text");
        // Hidden by its folder here, by its own name on the next line. Both end in .mp4, so either
        // would show up in the movie row and in the hook test's count if hidden entries were let
        // through.
        tree->file(QStringLiteral(".hidden/secret.mp4"), "hidden");
        tree->file(QStringLiteral(".dot.mp4"), "hidden");
        tree->symlink(QStringLiteral("link.mp4"), tree->path(QStringLiteral("Movie.mp4")));
        // The row on paths below Clips expects the link itself and nothing beneath it, so a query
        // that followed links would fail there.
        tree->symlink(QStringLiteral("Clips/loop"), tree->path(QString()));
        // Used two years ago, changed three years ago.
        setTimes(QStringLiteral("photo.jpg"), kPast - 2 * kYear, kPast - 3 * kYear);
    }

    static constexpr qint64 kYear = 31556926;
    static constexpr qint64 kPast = 1700000000; // 2023-11-14

    void setTimes(const QString &relative, qint64 access, qint64 modification)
    {
        // utimensat takes the access time first, then the modification time. A failed ASSERT
        // leaves only this method, so SetUp goes on, but the test is still marked as failed.
        const timespec times[2] = {{access, 0}, {modification, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(tree->path(relative)).constData(), times, 0), 0);
    }

    // Runs the query to its end and answers the matched paths, relative and sorted.
    QStringList run(const QString &predicateText, const QStringList &scopes = {})
    {
        tw::Error error;
        const Predicate predicate = Predicate::fromFormat(predicateText, &error);
        // The checks here are EXPECT because ASSERT returns without a value, which a method
        // returning a list cannot do. After a failure the run goes on and returns whatever was
        // found.
        EXPECT_TRUE(predicate.isValid()) << error.localizedDescription.toStdString();
        MetadataQuery query;
        query.setPredicate(predicate);
        query.setSearchScopes(scopes.isEmpty() ? QStringList{tree->base()} : scopes);
        std::atomic<int> finished{0};
        QObject owner;
        tw::NotificationCenter::defaultCenter().addObserver(&owner, MetadataQuery::DidFinishGatheringNotification,
                                                            &query, [&](const tw::Notification &) { ++finished; });
        EXPECT_TRUE(query.start());
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished.load() > 0; }, 20000));
        query.waitForWorkers();
        // Asked only once the workers are done, so that a second finish posted in the meantime is
        // counted as well.
        EXPECT_EQ(finished.load(), 1);
        EXPECT_FALSE(query.isGathering());
        QStringList found;
        for (const auto &result : query.results())
            found.append(QDir(tree->base()).relativeFilePath(std::static_pointer_cast<tw::MetadataResult>(result)->path));
        // Plain sorting goes by character code, capitals before small letters: Clips/loop comes
        // before link.mp4. Expected lists must be written in that order.
        found.sort();
        return found;
    }

    static QString date(qint64 unixSeconds)
    {
        // NSDate counts from the start of 2001, which is 978307200 seconds after the Unix epoch:
        // 1636886148 becomes 658578948.
        return QStringLiteral("CAST(%1, \"NSDate\")").arg(unixSeconds - 978307200);
    }

    std::unique_ptr<tw::test::TreeBuilder> tree;
};

TEST_F(MetadataQueryTest, AttributesAndOperators)
{
    struct Row {
        QString predicate;
        // The whole answer, not a sample: an entry too many fails the row just as a missing one
        // does. So the folder row also says that Editor.app is no plain folder.
        QStringList expected;
    } rows[] = {
        {QStringLiteral("kMDItemContentTypeTree == \"public.movie\""), {QStringLiteral("Clips/old clip.MOV"), QStringLiteral("Movie.mp4")}},
        {QStringLiteral("kMDItemContentTypeTree == \"public.audio\""), {QStringLiteral("song.m4a")}},
        {QStringLiteral("kMDItemContentTypeTree == \"public.image\""), {QStringLiteral("photo.jpg")}},
        {QStringLiteral("kMDItemContentTypeTree == \"com.adobe.pdf\""), {QStringLiteral("paper.pdf")}},
        {QStringLiteral("kMDItemContentTypeTree == \"com.apple.application-bundle\""), {QStringLiteral("Editor.app")}},
        {QStringLiteral("kMDItemContentTypeTree == \"com.apple.disk-image-udif\""), {QStringLiteral("image.dmg")}},
        // An office document is a zip file inside, but no archive.
        {QStringLiteral("kMDItemContentTypeTree == \"public.archive\""), {QStringLiteral("bundle.zip")}},
        {QStringLiteral("kMDItemContentTypeTree == \"public.folder\""), {QStringLiteral("Clips")}},
        {QStringLiteral("kMDItemContentTypeTree == \"public.symlink\""), {QStringLiteral("Clips/loop"), QStringLiteral("link.mp4")}},
        {QStringLiteral("kMDItemFSName ==[cd] \"cafe.TXT\""), {QStringLiteral("Caf\u00e9.txt")}},
        {QStringLiteral("kMDItemFSName IN[c] \"MOVIE\""), {QStringLiteral("Movie.mp4")}},
        {QStringLiteral("kMDItemFSName ENDSWITH \".txt\""), {QStringLiteral("Caf\u00e9.txt"), QStringLiteral("line\nbreak.txt")}},
        {QStringLiteral("kMDItemDisplayName LIKE \"song*\""), {QStringLiteral("song.m4a")}},
        // Folders have no size; a link has its own.
        {QStringLiteral("kMDItemFSSize > 1000"), {QStringLiteral("Clips/old clip.MOV"), QStringLiteral("Movie.mp4")}},
        {QStringLiteral("kMDItemFSSize >= 1500 AND kMDItemFSName BEGINSWITH \"old\""), {QStringLiteral("Clips/old clip.MOV")}},
        {QStringLiteral("kMDItemPath BEGINSWITH \"%1/Clips\"").arg(tree->base()), {QStringLiteral("Clips"), QStringLiteral("Clips/loop"), QStringLiteral("Clips/old clip.MOV")}},
        {QStringLiteral("kMDItemContentModificationDate < %1").arg(date(kPast - 2 * kYear)), {QStringLiteral("photo.jpg")}},
        {QStringLiteral("kMDItemLastUsedDate < %1 OR kMDItemFSName == \"song.m4a\"").arg(date(kPast - kYear)), {QStringLiteral("photo.jpg"), QStringLiteral("song.m4a")}},
        {QStringLiteral("kMDItemFSName == \"nothing\""), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.predicate.toStdString());
        EXPECT_EQ(run(row.predicate), row.expected);
    }
    // Hidden entries are never returned, whatever matches them.
    for (const QString &path : run(QStringLiteral("kMDItemFSName != \"\"")))
        EXPECT_FALSE(path.startsWith(QLatin1Char('.')) || path.contains(QStringLiteral("/."))) << path.toStdString();
}

TEST_F(MetadataQueryTest, GatheringNotificationsHookAndStop)
{
    MetadataQuery query;
    EXPECT_FALSE(query.start()); // no predicate
    query.setPredicate(Predicate::fromFormat(QStringLiteral("kMDItemFSName ENDSWITH \".mp4\"")));
    // The second scope does not exist; start must still succeed and the first scope must still be
    // searched.
    query.setSearchScopes({tree->base(), env().homePath(QStringLiteral("missing"))});
    struct Item {
        QString name;
        qint64 size;
    };
    query.setReplacementHook([](const tw::MetadataItem &item) -> MetadataQuery::Result {
        if (item.entry().isSymbolicLink())
            return nullptr; // dropped
        return std::make_shared<Item>(Item{item.name(), item.entry().size});
    });
    QStringList posted;
    std::atomic<int> finished{0};
    QObject owner;
    auto &center = tw::NotificationCenter::defaultCenter();
    center.addObserver(&owner, QString(), &query, [&](const tw::Notification &notification) {
        // Finishes are counted apart, so the list compared after start does not depend on whether
        // the gathering has already ended.
        if (notification.name == MetadataQuery::DidFinishGatheringNotification)
            ++finished;
        else
            posted.append(notification.name);
    });
    ASSERT_TRUE(query.start());
    // Both were posted before start returned, on this thread.
    EXPECT_EQ(posted, (QStringList{MetadataQuery::DidStartGatheringNotification, MetadataQuery::GatheringProgressNotification}));
    EXPECT_FALSE(query.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.load() == 1; }, 20000));
    query.waitForWorkers();
    // Movie.mp4 alone: link.mp4 matches the predicate too, but the hook drops it.
    ASSERT_EQ(query.resultCount(), 1);
    EXPECT_EQ(std::static_pointer_cast<Item>(query.resultAtIndex(0))->size, 2000);
    EXPECT_EQ(query.resultAtIndex(1), nullptr);

    // Stopped while it gathers: no finish, and nothing joins the results
    // afterwards. A worker held in the hook keeps the gathering from ending
    // before the stop, however late the stop comes.
    std::mutex gate;
    std::condition_variable opened;
    bool released = false;
    std::atomic<bool> held{false};
    const auto release = [&] {
        {
            std::lock_guard lock(gate);
            released = true;
        }
        // More than one worker may be waiting in the hook, so all are woken. A later call finds
        // released already true and passes straight through, and releasing twice does no harm.
        opened.notify_all();
    };
    // Declared after the gate, the condition and the flags, so it is destroyed before them; its
    // hook uses them by reference from a worker.
    MetadataQuery stopped;
    // Lets the worker go on any way out, before the query waits for it.
    const auto releaseOnExit = qScopeGuard(release);
    stopped.setPredicate(Predicate::fromFormat(QStringLiteral("kMDItemFSName != \"\"")));
    stopped.setSearchScopes({tree->base()});
    stopped.setReplacementHook([&](const tw::MetadataItem &item) -> MetadataQuery::Result {
        held = true;
        std::unique_lock lock(gate);
        opened.wait(lock, [&released] { return released; });
        return std::make_shared<Item>(Item{item.name(), 0});
    });
    center.addObserver(&owner, MetadataQuery::DidFinishGatheringNotification, &stopped,
                       [&](const tw::Notification &) { ++finished; });
    ASSERT_TRUE(stopped.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 20000));
    // The worker is still held here, so stop has to return without waiting for it, or the test
    // would hang.
    stopped.stop();
    // Taken between stop and release: the held worker has yet to return its item, and that item
    // must not raise the count.
    const int count = stopped.resultCount();
    release();
    stopped.waitForWorkers();
    EXPECT_TRUE(stopped.isStopped());
    EXPECT_FALSE(stopped.isGathering());
    // Still the one finish of the first query, since both observers add to the same counter.
    EXPECT_EQ(finished.load(), 1);
    EXPECT_EQ(stopped.resultCount(), count);
}

} // namespace
