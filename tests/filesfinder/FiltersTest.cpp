// Path and extension filters, and the result cuts.
#include "Classes/Plugins/FilesFinder/QVFilesFinderModel.h"

#include <gtest/gtest.h>

namespace {

using Model = QVFilesFinderModel;

TEST(FiltersTest, OperationTable)
{
    // The extension flag picks the filter to call. The code is a plain int so that a row can also
    // pass one that names no operation, such as 9, which must let nothing through.
    struct Row {
        bool extension;
        int code;
        const char *path;
        const char *value;
        bool passes;
    };
    // Matching respects case. An empty value fails the begins, ends and contains tests, yet with
    // Is on an extension it matches files that have none, which includes .bashrc. Only the last
    // suffix counts as the extension, so x.tar.gz has gz.
    const QList<Row> rows = {
        {false, Model::Contains, "/Users/a/Downloads/x.zip", "Downloads", true},
        {false, Model::Contains, "/Users/a/downloads/x.zip", "Downloads", false},
        {false, Model::EndsWith, "/Users/a/notes.txt", ".txt", true},
        {false, Model::EndsWith, "/Users/a/old.txt/notes.txt", ".txt", false},
        {false, Model::EndsWith, "/Users/a/notes.txt", "notes", false},
        {false, Model::BeginsWith, "/Users/a/x", "/Users", true},
        {false, Model::BeginsWith, "/Users/a/x", "a", false},
        {false, Model::BeginsWith, "/Users/a/x", "", false},
        {false, Model::Contains, "/Users/a/x", "", false},
        {false, Model::Is, "/Users/a/x", "/Users/a/x", true},
        {false, Model::IsNot, "/Users/a/x", "/Users/a/x", false},
        {false, Model::IsNot, "/Users/a/x", "/Users/a/y", true},
        {false, 9, "/Users/a/x", "/Users", false},
        // Canonically equivalent texts match in the substring tests only.
        {false, Model::Contains, "/Users/a/Cafe\u0301/x", "Caf\u00e9", true},
        {false, Model::Is, "/Users/a/Cafe\u0301", "/Users/a/Caf\u00e9", false},
        {true, Model::Is, "/Users/a/Makefile", "", true},
        {true, Model::Is, "/Users/a/.bashrc", "", true},
        {true, Model::Is, "/Users/a/x.tar.gz", "gz", true},
        {true, Model::BeginsWith, "/Users/a/Makefile", "", false},
        {true, Model::Contains, "/Users/a/movie.mkv", "", false},
        {true, Model::Contains, "/Users/a/movie.mkv", "k", true},
        {true, Model::EndsWith, "/Users/a/photo.jpeg", "eg", true},
        {true, Model::IsNot, "/Users/a/photo.JPG", "jpg", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.path) + " " + std::to_string(row.code) + " " + row.value);
        const QString path = QString::fromUtf8(row.path);
        const QStringList values{QString::fromUtf8(row.value)};
        const QList<int> codes{row.code};
        // With a single condition there is nothing to combine, so all three modes must give the
        // same answer.
        for (qint32 mode : {0, 1, 2}) {
            const bool passes = row.extension ? Model::filterExtension(path, values, codes, mode)
                                              : Model::filterPath(path, values, codes, mode);
            EXPECT_EQ(passes, row.passes) << "mode " << mode;
        }
    }
}

// The path meets the first condition (begins with /Users) and not the second (contains Music), so
// requiring all fails while any passes. SingleCondition passes here as well, with the first
// condition met.
TEST(FiltersTest, CombineModes)
{
    const QString path = QStringLiteral("/Users/a/Movies/x.mov");
    const QStringList values{QStringLiteral("/Users"), QStringLiteral("Music")};
    const QList<int> codes{Model::BeginsWith, Model::Contains};
    EXPECT_FALSE(Model::filterPath(path, values, codes, Model::AllConditions));
    EXPECT_TRUE(Model::filterPath(path, values, codes, Model::AnyCondition));
    EXPECT_TRUE(Model::filterPath(path, values, codes, Model::SingleCondition));
    // A mode outside the known ones rejects the path, although one of its conditions holds.
    EXPECT_FALSE(Model::filterPath(path, values, codes, 3));
    // Without conditions nothing passes, not even in the mode that asks for all of them.
    for (qint32 mode : {0, 1, 2})
        EXPECT_FALSE(Model::filterPath(path, {}, {}, mode));

    // The model reads the selected preset's mode.
    Model model;
    // The mode is changed below on the preset already selected. The model shares that object and
    // reads the mode at each call, so the preset need not be selected again.
    auto preset = std::make_shared<QVChildFilesFinderCategory>();
    preset->allOrAnyPredicateOperation = Model::AllConditions;
    model.setSelectedCategory(preset);
    EXPECT_FALSE(model.canAddElementWithFullPathFilteringBySubPathes(path, values, codes));
    preset->allOrAnyPredicateOperation = Model::AnyCondition;
    EXPECT_TRUE(model.canAddElementWithFullPathFilteringBySubPathes(path, values, codes));
    EXPECT_TRUE(model.canAddElementWithFullPathFilteringByExtensionSubstrings(path, {QStringLiteral("mov")}, {Model::Is}));
}

// Runs the cuts on one selected preset. The handler stands in for the owner of the results: it
// records what the model hands over as surplus and takes it out of the preset's files, so a test
// can check both what went and what stayed.
class CutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        preset = std::make_shared<QVChildFilesFinderCategory>();
        model.setSelectedCategory(preset);
        model.setRemoveResultsHandler([this](const QVChildFilesFinderCategory::Items &items) {
            removed.append(items);
            for (const auto &item : items)
                preset->files.removeOne(item);
        });
    }

    // Results whose last-use dates and sizes follow their numbers, in a
    // shuffled order.
    void addResults(int count)
    {
        // Stepping by 7 visits each number once only if count is not a multiple of 7; 14 would
        // yield just 0 and 7. With 30 the order starts 0, 7, 14, 21, 28, 5.
        for (int i = 0; i < count; ++i) {
            const int n = (i * 7) % count;
            auto item = OPXFilesFinderItem::item();
            item->setURL(QUrl::fromLocalFile(QStringLiteral("/r/%1").arg(n)));
            // Size and date both rise with the number, so the highest number is at once the
            // largest and the most recently used result, and a single pair of bounds describes a
            // cut by either key.
            item->setSize(quint64(n) * 10);
            item->setLastAccessDate(base.addDays(n));
            preset->files.append(item);
        }
    }

    // Reads each number back from the last part of the path, in the present order of the files, so
    // order can be compared as well as content.
    QList<int> numbers() const
    {
        QList<int> result;
        for (const auto &item : preset->files)
            result.append(item->path().section(QLatin1Char('/'), -1).toInt());
        return result;
    }

    const QDateTime base = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    Model model;
    std::shared_ptr<QVChildFilesFinderCategory> preset;
    QVChildFilesFinderCategory::Items removed;
};

// Of 30 results the 25 most recent stay, so numbers 0 to 4 go. The cut must not leave the list
// sorted by date.
TEST_F(CutsTest, LatestMoviesKeepsTheMostRecent)
{
    addResults(30);
    const QList<int> before = numbers();
    model.editResultsOfCategory(QVParentFilesFinderCategory::Video, 2);
    ASSERT_EQ(preset->files.size(), 25);
    EXPECT_EQ(removed.size(), 5);
    QList<int> expected;
    for (int n : before) {
        if (n >= 5)
            expected.append(n); // the survivors keep their order
    }
    EXPECT_EQ(numbers(), expected);

    // The 25 left already fit the limit, so a second cut hands nothing to the handler.
    removed.clear();
    model.editResultsOfCategory(QVParentFilesFinderCategory::Video, 2);
    EXPECT_TRUE(removed.isEmpty());
}

TEST_F(CutsTest, TablesOfCuts)
{
    // Kind and number together choose the cut; the same number under another kind may mean no cut
    // at all.
    struct Row {
        quint64 kind;
        qint32 number;
        int results;
        int kept;
        int smallestKept; // the lowest number that stays
        int largestKept;
    };
    const QList<Row> rows = {
        {0, 2, 20, 20, 0, 19},
        {1, 5, 130, 100, 0, 99},   // Oldest 100
        {1, 6, 60, 50, 10, 59},
        {2, 9, 60, 50, 10, 59},    // by size
        {2, 10, 60, 50, 10, 59},
        {2, 11, 60, 50, 10, 59},
        {3, 11, 60, 50, 10, 59},   // a duplicate of 50 Largest Archives
        {3, 13, 60, 60, 0, 59},    // a new custom preset keeps everything
        {0, 1, 60, 60, 0, 59},
        {2, 2, 60, 60, 0, 59},     // the number of another group
        {4, 2, 60, 60, 0, 59},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.kind) + "/" + std::to_string(row.number));
        // The rows share one preset and addResults appends, so the files of the row before must go
        // first.
        preset->files.clear();
        addResults(row.results);
        model.editResultsOfCategory(row.kind, row.number);
        const QList<int> kept = numbers();
        // Ends the test on a mismatch, which also keeps an empty list from reaching the
        // dereferences below. As the numbers are distinct, 50 of them between 10 and 59 can only
        // be that whole range.
        ASSERT_EQ(kept.size(), row.kept);
        EXPECT_EQ(*std::min_element(kept.begin(), kept.end()), row.smallestKept);
        EXPECT_EQ(*std::max_element(kept.begin(), kept.end()), row.largestKept);
    }
}

// The second argument asks for ascending order and the third is how many to keep. Newest first
// with room for 3 of 4 drops the undated item; oldest first with room for 1 keeps only that item.
TEST_F(CutsTest, ResultsWithoutADateCountAsTheOldest)
{
    addResults(3);
    auto undated = OPXFilesFinderItem::item();
    undated->setURL(QUrl::fromLocalFile(QStringLiteral("/r/99")));
    preset->files.prepend(undated);
    model.sortFilesByKey(QStringLiteral("lastAccessDate"), false, 3);
    EXPECT_FALSE(preset->files.contains(undated));
    preset->files.prepend(undated);
    model.sortFilesByKey(QStringLiteral("lastAccessDate"), true, 1);
    EXPECT_EQ(preset->files, QVChildFilesFinderCategory::Items{undated});
}

// With no handler set the model takes the surplus out of the preset itself, here 10 of 60.
TEST_F(CutsTest, WithoutAHandlerTheSurplusLeavesTheFiles)
{
    model.setRemoveResultsHandler({});
    addResults(60);
    model.editResultsOfCategory(QVParentFilesFinderCategory::Other, 9);
    EXPECT_EQ(preset->files.size(), 50);
}

} // namespace
