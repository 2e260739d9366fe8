// The translation of an edited preset predicate into the metadata query.
#include "Classes/Plugins/FilesFinder/QVFilesFinderModel.h"

#include <gtest/gtest.h>

namespace {

using tw::Predicate;

// Snapshot of one translation, copied out of the preset so that it outlives a local preset and a
// later run on the same one. translate() fills it by position, so the member order must match its
// return list.
struct Translation {
    QString query;
    // How the top level of the edited predicate joins its criteria: 0 for a single criterion, 1
    // for AND, 2 for OR.
    qint32 mode;
    // True when at least one criterion stays in the query instead of moving to the path or
    // extension lists.
    bool hasOther;
    // Runs parallel to pathValues, one code per value in order of appearance. The tables below pin
    // 1 to BEGINSWITH, 2 to CONTAINS, 3 to ENDSWITH, 4 to == and 5 to !=.
    QList<int> pathCodes;
    QStringList pathValues;
    QList<int> extensionCodes;
    QStringList extensionValues;
};

// Takes the preset by reference because editPredicate() returns only the query and writes the rest
// of its result into the preset. Callers can thus reuse one preset or inspect it afterwards.
Translation translate(const Predicate &predicate, QVChildFilesFinderCategory &preset)
{
    // Has to run before the preset's fields are read below, since it is what sets them.
    const Predicate query = QVFilesFinderModel::editPredicate(predicate, preset);
    // EXPECT rather than ASSERT, because the fatal form cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(query.isValid());
    // The query must survive a trip through its text.
    EXPECT_EQ(Predicate::fromFormat(query.predicateFormat()), query);
    return {query.predicateFormat(),
            preset.allOrAnyPredicateOperation,
            preset.hasOtherPredicatesExceptPathAndExtension,
            preset.operationsWithFilePath,
            preset.pathesForOperationsWithFilePath,
            preset.operationsWithFileExtension,
            preset.subExtensionsForOperationsWithFileExtension};
}

// Starts from a fresh preset on each call, so nothing carries over between table rows. Tests that
// need the preset itself use the other overload.
Translation translate(const QString &editorText)
{
    QVChildFilesFinderCategory preset;
    tw::Error error;
    const Predicate predicate = Predicate::fromFormat(editorText, &error);
    EXPECT_TRUE(predicate.isValid()) << error.localizedDescription.toStdString();
    return translate(predicate, preset);
}

// Expected text when the lists have taken all criteria: the query falls back to this comparison,
// so it stays valid and can still be parsed.
const QString kEveryNamedItem = QStringLiteral("kMDItemFSName !=[cd] \"\"");

TEST(EditPredicateTest, OldMoviesBecomesTheContentTypeAndSizeQuery)
{
    OPXChildFilesFinderCategoryOldMovies oldMovies;
    // The preset supplies the predicate and also receives the result of translating it.
    const Translation t = translate(oldMovies.searchPredicate(), oldMovies);
    EXPECT_EQ(t.query, QStringLiteral("kMDItemContentTypeTree == \"public.movie\" AND kMDItemFSSize > 500000000"));
    // Both criteria stay in the query, and the AND between them gives mode 1.
    EXPECT_EQ(t.mode, 1);
    EXPECT_TRUE(t.hasOther);
    EXPECT_TRUE(t.pathValues.isEmpty());
    EXPECT_TRUE(t.extensionValues.isEmpty());
}

TEST(EditPredicateTest, PathAndExtensionCriteriaLeaveTheQueryForTheLists)
{
    struct Row {
        const char *editor;
        const char *query; // nullptr: every named item
        qint32 mode;
        QList<int> pathCodes;
        QStringList pathValues;
        QList<int> extensionCodes;
        QStringList extensionValues;
    };
    // The mode comes from the outermost join as edited, not from what remains: "file_size < 5 OR
    // file_path ..." keeps one comparison but still reports 2. In the nested row the first group
    // empties into codes {2, 2} and vanishes, the second shrinks to its name comparison, and the
    // outer AND gives 1.
    const QList<Row> rows = {
        // A lone path criterion inside the editor's all-of row.
        {"file_path CONTAINS[cd] \"Down loads\"", nullptr, 0, {2}, {QStringLiteral("Down loads")}, {}, {}},
        {"file_name BEGINSWITH[cd] \"rep\" AND file_extension ==[cd] \"pdf\"",
         "kMDItemFSName BEGINSWITH[cd] \"rep\"", 1, {}, {}, {4}, {QStringLiteral("pdf")}},
        {"file_name ENDSWITH[cd] \"x\" AND file_path BEGINSWITH[cd] \"/a\" AND file_path !=[cd] \"/b\" AND file_size > 10",
         "kMDItemFSName ENDSWITH[cd] \"x\" AND kMDItemFSSize > 10", 1, {1, 5}, {QStringLiteral("/a"), QStringLiteral("/b")}, {}, {}},
        {"file_path ==[cd] \"/p\" AND file_size < 5", "kMDItemFSSize < 5", 1, {4}, {QStringLiteral("/p")}, {}, {}},
        {"file_size < 5 OR file_path ENDSWITH[cd] \".txt\"", "kMDItemFSSize < 5", 2, {3}, {QStringLiteral(".txt")}, {}, {}},
        {"file_path CONTAINS[cd] \"a\" OR file_extension CONTAINS[cd] \"b\" OR file_path ==[cd] \"c\"", nullptr, 2,
         {2, 4}, {QStringLiteral("a"), QStringLiteral("c")}, {2}, {QStringLiteral("b")}},
        // Nested compounds give up their path criteria too; emptied ones go.
        {"(file_path CONTAINS[cd] \"a\" OR file_path CONTAINS[cd] \"b\") AND (file_name ==[cd] \"n\" OR file_extension ==[cd] \"e\")",
         "kMDItemFSName ==[cd] \"n\"", 1, {2, 2}, {QStringLiteral("a"), QStringLiteral("b")}, {4}, {QStringLiteral("e")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.editor);
        const Translation t = translate(QString::fromUtf8(row.editor));
        EXPECT_EQ(t.query, row.query ? QString::fromUtf8(row.query) : kEveryNamedItem);
        // A row without a query of its own is one where no other criterion is left, so the same
        // pointer settles both expectations.
        EXPECT_EQ(t.hasOther, row.query != nullptr);
        EXPECT_EQ(t.mode, row.mode);
        EXPECT_EQ(t.pathCodes, row.pathCodes);
        EXPECT_EQ(t.pathValues, row.pathValues);
        EXPECT_EQ(t.extensionCodes, row.extensionCodes);
        EXPECT_EQ(t.extensionValues, row.extensionValues);
    }
}

TEST(EditPredicateTest, KeysOperatorsDatesAndTypeGroupsAreRewritten)
{
    // The same number of seconds must reappear, with three decimals, in the CAST text below.
    const QDateTime date = tw::dateWithTimeIntervalSinceReferenceDate(700000000);
    const QString cast = QStringLiteral("CAST(700000000.000, \"NSDate\")");
    // On dates the editor's Like stands for "later than" and Matches for "earlier than", while
    // LessOrEqual passes through unchanged. A type group expands into several comparisons; the
    // applications group is an OR, so it needs its brackets when ANDed with a size.
    const QList<std::pair<Predicate, QString>> rows = {
        {Predicate::comparison(QStringLiteral("creation_date"), Predicate::Operator::Like, date),
         QStringLiteral("kMDItemContentCreationDate > ") + cast},
        {Predicate::comparison(QStringLiteral("modification_date"), Predicate::Operator::Matches, date),
         QStringLiteral("kMDItemContentModificationDate < ") + cast},
        {Predicate::comparison(QStringLiteral("access_date"), Predicate::Operator::Like, date),
         QStringLiteral("kMDItemLastUsedDate > ") + cast},
        {Predicate::comparison(QStringLiteral("access_date"), Predicate::Operator::LessOrEqual, date),
         QStringLiteral("kMDItemLastUsedDate <= ") + cast},
        {Predicate::fromFormat(QStringLiteral("file_name CONTAINS[cd] \"holiday\"")),
         QStringLiteral("kMDItemFSName IN[cd] \"holiday\"")},
        {Predicate::fromFormat(QStringLiteral("file_type == \"documents\"")),
         QStringLiteral("kMDItemContentTypeTree == \"public.composite-content\" AND kMDItemContentTypeTree == \"public.data\"")},
        {Predicate::fromFormat(QStringLiteral("file_type == \"applications\" AND file_size > 1")),
         QStringLiteral("(kMDItemContentTypeTree == \"com.apple.application-bundle\" OR kMDItemContentTypeTree == "
                        "\"com.apple.disk-image-udif\" OR kMDItemContentTypeTree == \"com.sun.java-archive\") AND kMDItemFSSize > 1")},
        {Predicate::fromFormat(QStringLiteral("file_type == \"pictures\" OR file_type == \"audio\"")),
         QStringLiteral("kMDItemContentTypeTree == \"public.image\" OR kMDItemContentTypeTree == \"public.audio\"")},
    };
    for (const auto &[editor, query] : rows) {
        SCOPED_TRACE(editor.predicateFormat().toStdString());
        QVChildFilesFinderCategory preset;
        EXPECT_EQ(translate(editor, preset).query, query);
    }

    QVChildFilesFinderCategory preset;
    const QString archives = translate(QVFilesFinderModel::predicateFor50LargestArchivesSubcategory(), preset).query;
    EXPECT_TRUE(archives.startsWith(QStringLiteral("kMDItemContentTypeTree == \"org.gnu.gnu-tar-archive\" OR ")));
    EXPECT_TRUE(archives.endsWith(QStringLiteral(" OR (kMDItemContentTypeTree == \"public.zip-archive\" AND kMDItemContentTypeTree != "
                                                 "\"org.openxmlformats.openxml\" AND kMDItemContentTypeTree != \"org.oasis-open.opendocument\")")));
    // Three of the twelve belong to the closing zip group, which leaves nine in the alternatives
    // before it.
    EXPECT_EQ(archives.count(QStringLiteral("kMDItemContentTypeTree")), 12);
}

// Only keys and operators may be rewritten. Quoted values here contain key names, operators,
// joining words and escaped quotes, and must come through unchanged.
TEST(EditPredicateTest, HostileValuesStayValues)
{
    const QList<std::pair<QString, QString>> rows = {
        {QStringLiteral("file_name CONTAINS[cd] \"a AND b\""), QStringLiteral("kMDItemFSName IN[cd] \"a AND b\"")},
        {QStringLiteral("file_name ==[cd] \"file_size\""), QStringLiteral("kMDItemFSName ==[cd] \"file_size\"")},
        {QStringLiteral("file_name ==[cd] \"x\\\" OR \\\"y\""), QStringLiteral("kMDItemFSName ==[cd] \"x\\\" OR \\\"y\"")},
        {QStringLiteral("file_name ENDSWITH[cd] \"video\""), QStringLiteral("kMDItemFSName ENDSWITH[cd] \"video\"")},
        {QStringLiteral("file_name ==[cd] \"creation_date LIKE\""), QStringLiteral("kMDItemFSName ==[cd] \"creation_date LIKE\"")},
    };
    for (const auto &[editor, query] : rows) {
        SCOPED_TRACE(editor.toStdString());
        const Translation t = translate(editor);
        EXPECT_EQ(t.query, query);
        // Would be 1 or 2 if an AND or OR inside the quotes were taken for a real join.
        EXPECT_EQ(t.mode, 0);
        EXPECT_TRUE(t.hasOther);
    }
    // A path value with blanks, quotes and joining words goes to the list whole.
    const Translation path = translate(QStringLiteral("file_path CONTAINS[cd] \"a \\\"AND\\\" file_size OR b\""));
    // The list holds the plain value: the quotes stay, but the backslashes that escaped them in
    // the predicate text are gone.
    EXPECT_EQ(path.pathValues, QStringList{QStringLiteral("a \"AND\" file_size OR b")});
    EXPECT_EQ(path.mode, 0);
    EXPECT_EQ(path.query, kEveryNamedItem);
}

TEST(EditPredicateTest, RunningTwiceReplacesTheLists)
{
    QVChildFilesFinderCategory preset;
    const Predicate predicate = Predicate::fromFormat(
        QStringLiteral("file_path CONTAINS[cd] \"a\" AND file_extension ==[cd] \"b\" AND file_size > 1"));
    const Translation first = translate(predicate, preset);
    const Translation second = translate(predicate, preset);
    // Appending instead of replacing would give {2, 2} here.
    EXPECT_EQ(second.pathCodes, QList<int>{2});
    // Comparing with first is meaningful because it holds copies made before the second run.
    EXPECT_EQ(second.pathValues, first.pathValues);
    EXPECT_EQ(second.extensionValues, QStringList{QStringLiteral("b")});

    // A later translation without path criteria empties them.
    translate(Predicate::fromFormat(QStringLiteral("file_size > 1")), preset);
    EXPECT_TRUE(preset.pathesForOperationsWithFilePath.isEmpty());
    EXPECT_TRUE(preset.operationsWithFileExtension.isEmpty());
    // The mode is reset as well, from 1 for the earlier AND to 0 for the single size criterion.
    EXPECT_EQ(preset.allOrAnyPredicateOperation, 0);
}

// Covers the overload without a preset argument, which writes its result into the model's selected
// category.
TEST(EditPredicateTest, TheModelTranslatesIntoItsSelectedPreset)
{
    QVFilesFinderModel model;
    auto preset = std::make_shared<QVChildFilesFinderCategory>();
    // The selection has to come before editPredicate(), which takes its target from it. The test
    // keeps its own shared pointer to read the outcome.
    model.setSelectedCategory(preset);
    model.editPredicate(QVFilesFinderModel::defaultPredicateForNewCustomPresetSubcategory());
    EXPECT_TRUE(preset->hasOtherPredicatesExceptPathAndExtension);
    // Mode 0 together with the flag above means the default predicate is a single criterion that
    // stays in the query.
    EXPECT_EQ(preset->allOrAnyPredicateOperation, 0);
}

} // namespace
