// Files are grouped only when every byte is equal, however far into the file
// the first difference lies and however many candidates share a size: past
// the first read of the side-by-side comparison, and on the path that splits
// large candidate sets by a hash of the whole contents first.
#include "Classes/Plugins/Duplicates/QVDuplicateItem.h"
#include "Classes/Plugins/Duplicates/Search/OPXDuplicatesFinderBaseOperation.h"
#include "Classes/Plugins/Duplicates/Search/QVDuplicatesFindOperation.h"
#include "Platform/Foundation/OperationQueue.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>

using tw::test::TreeBuilder;

namespace {

using Finder = OPXDuplicatesFinderBaseOperation;

class ContentComparison : public tw::test::TempEnvironmentTest {
protected:
    QString root() { return env().home() + QStringLiteral("/search"); }

    // Every group found under the search folder, as sorted relative paths
    // ("a b | c d").
    QString search()
    {
        auto record = std::make_shared<QVDuplicatesPreferencesData>();
        record->setMinFileSizeInBytes(1000);
        auto op = std::make_shared<QVDuplicatesFindOperation>(record, env().home() + QStringLiteral("/support"));
        op->setSearchURL(QUrl::fromLocalFile(root()));
        tw::OperationQueue queue;
        queue.addOperation(op);
        EXPECT_TRUE(QTest::qWaitFor([&] { return op->isFinished(); }, 60000));
        QStringList found;
        for (const auto &head : op->foundedDuplicates()) {
            QStringList members;
            for (const auto &member : head->childObjects())
                members.append(QDir(root()).relativeFilePath(member->path()));
            members.sort();
            found.append(members.join(QLatin1Char(' ')));
        }
        found.sort();
        return found.join(QStringLiteral(" | "));
    }
};

// A sparse file of `size` bytes with text where the sample is taken (head and
// tail) and nothing elsewhere; a byte at `differenceAt` (when not negative)
// sets it apart.
void writeFile(TreeBuilder &tree, const QString &relative, qint64 size, qint64 differenceAt)
{
    QFile file(tree.sparseFile(relative, size));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const auto put = [&](qint64 at, const QByteArray &bytes) {
        ASSERT_TRUE(file.seek(at));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    put(0, QByteArray(Finder::kHeadSampleSize, 'h'));
    put(size - Finder::kTailSampleSize, QByteArray(Finder::kTailSampleSize, 't'));
    if (differenceAt >= 0)
        put(differenceAt, "!");
}

} // namespace

TEST_F(ContentComparison, ADifferencePastTheFirstReadKeepsFilesApart)
{
    struct Case {
        const char *name;
        int candidates; // files of one size: all equal but the one named "odd"
        qint64 read;    // bytes of each file one step of the comparison reads
        bool atLastByte; // else just past the first read, outside the samples
    };
    const int sideBySide = int(Finder::kMaxSideBySide);
    const Case cases[] = {
        {"two side by side", 2, Finder::sideBySideReadSize(2), false},
        {"three side by side", 3, Finder::sideBySideReadSize(3), false},
        {"as many as are read side by side (their smallest read)", sideBySide,
         Finder::sideBySideReadSize(Finder::kMaxSideBySide), false},
        {"two, differing in the last byte", 2, Finder::sideBySideReadSize(2), true},
        {"more than are read side by side (whole-file digests)", sideBySide + 1, Finder::kMaxReadSize, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // One byte past the first read and the tail sample after it.
        const qint64 size = test.read + Finder::kTailSampleSize + 1;
        const qint64 differenceAt = test.atLastByte ? size - 1 : test.read;
        QDir(root()).removeRecursively();
        TreeBuilder tree(root());
        QStringList equal;
        for (int i = 0; i < test.candidates - 1; ++i) {
            const QString name = QStringLiteral("copies/%1").arg(i, 3, 10, QLatin1Char('0'));
            writeFile(tree, name, size, -1);
            equal.append(name);
        }
        writeFile(tree, QStringLiteral("odd"), size, differenceAt);
        EXPECT_EQ(search().toStdString(), equal.size() >= 2 ? equal.join(QLatin1Char(' ')).toStdString() : "");
    }
}
