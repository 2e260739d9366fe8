// Files are grouped only when every byte is equal, however far into the file
// the first difference lies and however many candidates share a size: past
// the first read of the side-by-side comparison, and on the path that splits
// large candidate sets by a hash of the whole contents first.
#include "Classes/Plugins/Duplicates/QVDuplicateItem.h"
#include "Classes/Plugins/Duplicates/Search/QVDuplicatesFindOperation.h"
#include "Platform/Foundation/OperationQueue.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include <algorithm>

using tw::test::TreeBuilder;

namespace {

constexpr qint64 kSize = 300'000;
// Beyond the first 128 KiB read and outside the head and tail samples.
constexpr qint64 kDifferenceAt = 200'000;

QByteArray contents()
{
    QByteArray data(kSize, Qt::Uninitialized);
    for (qint64 i = 0; i < kSize; ++i)
        data[i] = char('a' + (i * 7) % 23);
    return data;
}

class ContentComparison : public tw::test::TempEnvironmentTest {
protected:
    QString root() { return env().home() + QStringLiteral("/search"); }

    // Every group found under the search folder, as sorted relative paths.
    QList<QStringList> search()
    {
        auto record = std::make_shared<QVDuplicatesPreferencesData>();
        record->setMinFileSizeInBytes(1000);
        auto op = std::make_shared<QVDuplicatesFindOperation>(record, env().home() + QStringLiteral("/support"));
        op->setSearchURL(QUrl::fromLocalFile(root()));
        tw::OperationQueue queue;
        queue.addOperation(op);
        EXPECT_TRUE(QTest::qWaitFor([&] { return op->isFinished(); }, 60000));
        QList<QStringList> found;
        for (const auto &head : op->foundedDuplicates()) {
            QStringList members;
            for (const auto &member : head->childObjects())
                members.append(QDir(root()).relativeFilePath(member->path()));
            members.sort();
            found.append(members);
        }
        std::sort(found.begin(), found.end());
        return found;
    }
};

} // namespace

TEST_F(ContentComparison, ADifferencePastTheFirstReadKeepsFilesApart)
{
    const QByteArray same = contents();
    QByteArray different = same;
    different[kDifferenceAt] = char(different[kDifferenceAt] ^ 0x5a);

    struct Case {
        int candidates; // files of one size: all equal but the one named "odd"
    };
    // Few enough to read side by side, and more than are read side by side.
    for (const Case &test : {Case{3}, Case{70}}) {
        SCOPED_TRACE(test.candidates);
        QDir(root()).removeRecursively();
        TreeBuilder tree(root());
        QStringList equal;
        for (int i = 0; i < test.candidates - 1; ++i)
            equal.append(QDir(root()).relativeFilePath(tree.file(QStringLiteral("copies/%1").arg(i, 3, 10, QLatin1Char('0')), same)));
        tree.file(QStringLiteral("odd"), different);
        equal.sort();
        EXPECT_EQ(search(), QList<QStringList>{equal});
    }
}
