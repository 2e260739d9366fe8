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

TEST_F(FileManagerQueueTest, RequestsOnOneTreeWaitForEachOtherAndOthersDoNot)
{
    TreeBuilder tree(env().base() + QStringLiteral("/work"));
    const QByteArray source = QFile::encodeName(tree.dir(QStringLiteral("source")));
    tree.file(QStringLiteral("source/inner/file"), "data");
    const QByteArray copy = QFile::encodeName(tree.path(QStringLiteral("copy")));
    const QByteArray other = QFile::encodeName(tree.file(QStringLiteral("other"), "other"));

    // The copy is held once it has read the source folder, until released.
    std::mutex lock;
    std::condition_variable changed;
    bool held = false, released = false;
    LUNFileOperations::setStepHook([&](const char *step, int, const QByteArray &name) {
        if (qstrcmp(step, "listed") != 0 || name != "source")
            return;
        std::unique_lock locked(lock);
        held = true;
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
    manager.removeItem(source + "/./inner/../", removed.completion()); // the copy's source, spelt otherwise
    manager.removeItem(other, otherRemoved.completion());
    const bool otherAnswered = otherRemoved.wait();
    const bool removedTooEarly = removed.answered();
    release();
    EXPECT_TRUE(otherAnswered) << "a request elsewhere waited for the copy";
    EXPECT_FALSE(removedTooEarly) << "the removal of the copy's source did not wait for the copy";
    ASSERT_TRUE(copied.wait());
    ASSERT_TRUE(removed.wait());
    EXPECT_FALSE(copied.error()) << qPrintable(copied.error()->localizedDescription);
    EXPECT_FALSE(removed.error()) << qPrintable(removed.error()->localizedDescription);
    EXPECT_EQ(tw::test::readAll(QFile::decodeName(copy) + QStringLiteral("/inner/file")), QByteArray("data"));
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(source)));
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(other)));
}
