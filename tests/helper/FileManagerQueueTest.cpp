// The helper's file manager: requests on one item or tree run in arrival
// order, one after another, while a request elsewhere is answered meanwhile.
#include "FileManagerAnswer.h"
#include "LUNFileManager.h"
#include "LUNFileOperations.h"

#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

using tw::test::FileManagerAnswer;
using tw::test::TreeBuilder;

namespace {

class FileManagerQueueTest : public tw::test::TempEnvironmentTest {
protected:
    void TearDown() override
    {
        LUNFileOperations::setStepHook({});
        TempEnvironmentTest::TearDown();
    }
};

} // namespace

// A copy held once it has read its source folder, and a removal sent
// meanwhile of that very folder (spelt otherwise), of a path inside it, or
// of the folder holding it: the removal is answered only after the copy,
// while a removal elsewhere is answered at once.
TEST_F(FileManagerQueueTest, RequestsOnOneTreeWaitForEachOtherAndOthersDoNot)
{
    struct Row {
        const char *name;
        const char *copied;  // the copy's source, below the work folder
        const char *removed; // what the removal names, below the work folder
        const char *inCopy;  // a file the copy holds, below the copy
    } rows[] = {
        {"the copy's source, spelt otherwise", "source", "source/./inner/../", "inner/file"},
        {"a file inside the copy's source", "source", "source/inner/file", "inner/file"},
        {"the folder holding the copy's source", "source/inner", "source", "file"},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TreeBuilder tree(env().base() + QStringLiteral("/work%1").arg(++n));
        tree.file(QStringLiteral("source/inner/file"), "data");
        const QByteArray source = QFile::encodeName(tree.path(QLatin1String(row.copied)));
        const QByteArray target = QFile::encodeName(tree.path(QLatin1String(row.removed)));
        const QByteArray copy = QFile::encodeName(tree.path(QStringLiteral("copy")));
        const QByteArray other = QFile::encodeName(tree.file(QStringLiteral("other"), "other"));
        const QByteArray sourceName = source.mid(source.lastIndexOf('/') + 1);

        // The copy is held once it has read the source folder, until released
        // (a removal walking the same folder passes).
        std::mutex lock;
        std::condition_variable changed;
        bool held = false, released = false;
        LUNFileOperations::setStepHook([&](const char *step, int, const QByteArray &name) {
            if (qstrcmp(step, "listed") != 0 || name != sourceName)
                return;
            std::unique_lock locked(lock);
            if (std::exchange(held, true))
                return;
            changed.notify_all();
            changed.wait(locked, [&] { return released; });
        });
        const auto release = [&] {
            std::lock_guard locked(lock);
            released = true;
            changed.notify_all();
        };

        LUNFileManager manager;
        FileManagerAnswer copied, removed, otherRemoved;
        manager.copyItem(source, copy, copied.completion());
        {
            std::unique_lock locked(lock);
            ASSERT_TRUE(changed.wait_for(locked, std::chrono::seconds(30), [&] { return held; }))
                << "the copy never read its source";
        }
        manager.removeItem(target, removed.completion());
        manager.removeItem(other, otherRemoved.completion());
        const bool otherAnswered = otherRemoved.wait();
        // Once nothing but the held copy runs, a removal that did not wait
        // for it has been answered.
        EXPECT_TRUE(manager.waitUntilRunningAtMost(1, std::chrono::seconds(30)));
        const bool removedTooEarly = removed.answered();
        release();
        EXPECT_TRUE(otherAnswered) << "a request elsewhere waited for the copy";
        EXPECT_FALSE(removedTooEarly) << "the removal did not wait for the copy";
        ASSERT_TRUE(copied.wait());
        ASSERT_TRUE(removed.wait());
        LUNFileOperations::setStepHook({});
        EXPECT_FALSE(copied.error()) << qPrintable(copied.error()->localizedDescription);
        EXPECT_FALSE(removed.error()) << qPrintable(removed.error()->localizedDescription);
        EXPECT_EQ(tw::test::readAll(QFile::decodeName(copy + '/' + row.inCopy)), QByteArray("data"));
        EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(target)));
        EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(other)));
    }
}
