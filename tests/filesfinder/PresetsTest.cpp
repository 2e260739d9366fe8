// The preset tree, the presets file, custom preset names, the result item
// and the name formatter.
#include "Classes/Plugins/FilesFinder/OPXAccessDate.h"
#include "Classes/Plugins/FilesFinder/OPXFilesFinderFilterNamesFormatter.h"
#include "Classes/Plugins/FilesFinder/QVFilesFinderModel.h"
#include "Classes/Plugins/FilesFinder/QVFilesFinderResultsModel.h"
#include "Platform/Foundation/StringTable.h"
#include "TestPaths.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "core/KZPPathController.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <utime.h>

namespace {

using tw::Predicate;

// Just these two keys are filled in; a predicate that asks for another one gets an invalid
// QVariant from matches().
QVariantMap attributes(const QString &type, qint64 size)
{
    return {{QStringLiteral("file_type"), type}, {QStringLiteral("file_size"), size}};
}

bool matches(const QVChildFilesFinderCategory::Ptr &preset, const QVariantMap &values)
{
    return preset->searchPredicate().evaluate([&values](const QString &key) { return values.value(key); });
}

// Looks through the built-in groups and skips the custom one, so a custom preset's number cannot
// be returned by mistake. It gives nullptr for an unknown number, and the callers use the result
// unchecked, so they must pass 0 to 12.
QVChildFilesFinderCategory::Ptr presetNumbered(const QVFilesFinderModel &model, qint32 number)
{
    for (const auto &group : model.groups()) {
        for (const auto &preset : group->childObjects) {
            if (preset->filesFinderSubcategory == number && !group->isCustomPressets())
                return preset;
        }
    }
    return nullptr;
}

// Without a date argument the item has an invalid last access date, which the restart test uses to
// check that "no date" survives saving.
OPXFilesFinderItem::Ptr makeItem(const QString &path, quint64 size, const QDateTime &date = {})
{
    auto item = OPXFilesFinderItem::item();
    item->setURL(QUrl::fromLocalFile(path));
    // Section -1 is the part after the last slash, so /x/a.log gives a.log.
    item->setName(path.section(QLatin1Char('/'), -1));
    item->setSize(size);
    item->setLastAccessDate(date);
    return item;
}

// The presets path is asked for on each call, so it follows the temporary environment.
// createFilesFinderTree() reads the file, which means writePresetsFile() has to run before it.
class PresetsTest : public tw::test::TempEnvironmentTest {
protected:
    QString presetsPath() const { return KZPPathController::filesFinderPreferencesPath(); }
    void writePresetsFile(const QByteArray &data)
    {
        // QFile::open does not create missing folders, so the parent folder is made first.
        QDir().mkpath(QFileInfo(presetsPath()).absolutePath());
        QFile file(presetsPath());
        // An ASSERT in a helper returns from the helper alone; the calling test goes on after the
        // failure has been recorded.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The QFile destructor flushes and closes on return, so the model then reads the complete
        // data.
        file.write(data);
    }
};

TEST_F(PresetsTest, TheTreeHoldsThirteenBuiltInPresetsInFourGroups)
{
    // The clock is replaced before the tree is built, because the age limit is taken from it while
    // building.
    tw::test::FakeClock clock(QDateTime(QDate(2026, 6, 1), QTime(10, 0), Qt::UTC));
    QVFilesFinderModel model;
    model.createFilesFinderTree();

    const QList<QVFilesFinderModel::GroupPtr> groups = model.groups();
    ASSERT_EQ(groups.size(), 4);
    QList<qint32> numbers;
    // The first three groups hold the built-in presets. The fourth is the custom group, which is
    // checked at the end of this test.
    for (const auto &group : groups.mid(0, 3)) {
        for (const auto &preset : group->childObjects) {
            numbers.append(preset->filesFinderSubcategory);
            EXPECT_EQ(preset->parent(), group);
            EXPECT_EQ(preset->filesCountLimitOfSearch, 1000u);
            EXPECT_EQ(preset->searchURL, QUrl::fromLocalFile(env().home()));
            // Preset 12 is explained in two steps, the others in three.
            EXPECT_EQ(preset->arrayWithStringsThatExplainFilesSearching.size(), preset->filesFinderSubcategory == 12 ? 2 : 3);
            EXPECT_FALSE(preset->localizedDescription.isEmpty());
            EXPECT_TRUE(preset->searchPredicate().isValid());
        }
    }
    // The numbers run on from one group to the next in tree order, so moving a preset to another
    // place changes this list.
    EXPECT_EQ(numbers, (QList<qint32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(model.allFiles().value(QStringLiteral("4files4")), model.videoFiles());
    EXPECT_EQ(model.allFiles().value(QStringLiteral("1files1")), model.customPresetsFiles());
    // The first video and the first audio preset are classes of their own, with a predicate that
    // cannot be replaced; FixedPresetsIgnoreAStoredPredicate covers that.
    EXPECT_EQ(model.videoFiles()->childObjects.at(0)->className(), QStringLiteral("OPXChildFilesFinderCategoryOldMovies"));
    EXPECT_EQ(model.audioFiles()->childObjects.at(0)->className(), QStringLiteral("QVChildFilesFinderCategoryOldMusic"));
    // Presets 1 and 2 search with the same conditions, as do 9 and 10, so the predicate alone does
    // not tell such a pair apart.
    EXPECT_EQ(presetNumbered(model, 2)->searchPredicate(), presetNumbered(model, 1)->searchPredicate());
    EXPECT_EQ(presetNumbered(model, 9)->searchPredicate(), presetNumbered(model, 10)->searchPredicate());

    // The age limit is one year before the tree was built, for three presets.
    const QDateTime limit = clock.now().addSecs(-31556926);
    // 31556926 seconds are 365 days, 5 hours, 48 minutes and 46 seconds. With the clock at
    // 10:00:00 on 1 June 2026 the limit is 04:11:14 on 1 June 2025.
    for (qint32 number : {0, 4, 8})
        EXPECT_EQ(presetNumbered(model, number)->lastYearDate, limit) << number;
    // An invalid date stands for a preset without an age limit.
    EXPECT_FALSE(presetNumbered(model, 1)->lastYearDate.isValid());
    // An hour later the limit is still the same: it is stored when the tree is built, not worked
    // out when it is read.
    clock.advance(3600);
    EXPECT_EQ(presetNumbered(model, 0)->lastYearDate, limit);

    // No file: the default custom group.
    ASSERT_EQ(model.customPresetsFiles()->childObjects.size(), 1);
    const auto custom = model.customPresetsFiles()->childObjects.first();
    EXPECT_EQ(custom->name, QStringLiteral("Custom Preset"));
    // 13 follows directly on the built-in numbers 0 to 12.
    EXPECT_EQ(custom->filesFinderSubcategory, 13);
    EXPECT_EQ(custom->searchPredicate(), QVFilesFinderModel::defaultPredicateForNewCustomPresetSubcategory());
    EXPECT_FALSE(QFile::exists(presetsPath())); // reading writes nothing
}

// Checks the sizes right at the bounds and one byte beside them, where a mix-up of > and >= would
// show.
TEST_F(PresetsTest, SizeBoundsAreStrict)
{
    QVFilesFinderModel model;
    model.createFilesFinderTree();
    struct Row {
        const char *type;
        qint64 size;
        QList<qint32> presets; // which of 0..7 match
    };
    // A video of exactly 500000000 bytes falls between the presets: 0 to 2 want more and 3 wants
    // less. An audio file of 30000000 bytes misses preset 4, whose bound is 25000000, and lands in
    // 7 alone. The picture row shows that the size is not enough without the right type.
    const QList<Row> rows = {
        {"video", 500000000, {}},
        {"video", 500000001, {0, 1, 2}},
        {"video", 499999999, {3}},
        {"audio", 30000000, {7}},
        {"audio", 1000000, {4}},
        {"audio", 1000001, {4, 5, 6}},
        {"pictures", 500000001, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.type) + " " + std::to_string(row.size));
        // The loop runs over all eight numbers, so a preset that matches when it should not fails
        // just like one that misses.
        for (qint32 number = 0; number <= 7; ++number)
            EXPECT_EQ(matches(presetNumbered(model, number), attributes(QString::fromLatin1(row.type), row.size)),
                      row.presets.contains(number))
                << number;
    }
    // Preset 8 lies outside the numbers in the table, so its bound of 256000 is checked on its
    // own, again one byte apart.
    const auto oldPhotos = presetNumbered(model, 8);
    EXPECT_TRUE(matches(oldPhotos, attributes(QStringLiteral("pictures"), 256001)));
    EXPECT_FALSE(matches(oldPhotos, attributes(QStringLiteral("pictures"), 256000)));
}

// For these two classes the setter keeps what it is given, but searchPredicate() goes on answering
// the built-in conditions.
TEST_F(PresetsTest, FixedPresetsIgnoreAStoredPredicate)
{
    OPXChildFilesFinderCategoryOldMovies movies;
    QVChildFilesFinderCategoryOldMusic music;
    const Predicate other = Predicate::fromFormat(QStringLiteral("file_size > 1"));
    movies.setSearchPredicate(other);
    music.setSearchPredicate(other);
    EXPECT_EQ(movies.searchPredicate().predicateFormat(), QStringLiteral("file_type == \"video\" AND file_size > 500000000"));
    EXPECT_EQ(music.searchPredicate().predicateFormat(), QStringLiteral("file_type == \"audio\" AND file_size < 25000000"));
    // The replaced predicate is not lost: it stays readable through storedSearchPredicate().
    EXPECT_EQ(movies.storedSearchPredicate(), other);
}

// Saves a model with a changed custom preset, then builds a second model from the file and
// compares field by field.
TEST_F(PresetsTest, CustomPresetsSurviveARestart)
{
    const QDateTime used(QDate(2024, 2, 3), QTime(4, 5, 6), Qt::UTC);
    {
        // This model lives in its own scope and is gone before the second one is built, so what is
        // found later can only have come from the file.
        QVFilesFinderModel model;
        model.createFilesFinderTree();
        auto custom = model.customPresetsFiles()->childObjects.first();
        custom->name = QStringLiteral("Big logs");
        custom->filesCountLimitOfSearch = 250;
        custom->searchURL = QUrl::fromLocalFile(env().homePath(QStringLiteral("Logs")));
        custom->wasScaned = true;
        custom->setSearchPredicate(Predicate::fromFormat(
            QStringLiteral("file_path CONTAINS[cd] \"lo\\\"g\" AND file_size > 1000")));
        // One result has a date and one has none, so that a missing date must come back as invalid
        // and not as some default day.
        custom->files = {makeItem(env().homePath(QStringLiteral("Logs/a.log")), 4000, used),
                         makeItem(env().homePath(QStringLiteral("Logs/b.log")), 5000)};
        // Runs the editing step on the preset before saving, so that the checks at the end can
        // tell what of it reaches the file.
        QVFilesFinderModel::editPredicate(custom->searchPredicate(), *custom);
        // A changed built-in preset is written but never read back.
        model.videoFiles()->childObjects.at(1)->filesCountLimitOfSearch = 7;
        model.videoFiles()->childObjects.at(1)->wasScaned = true;
        tw::Error error;
        ASSERT_TRUE(model.savePluginSettings(&error)) << error.localizedDescription.toStdString();
    }
    QFile written(presetsPath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The file is read back directly to check its layout: a dictionary with one entry for each of
    // the four groups. QVariantMap keeps its keys sorted, so the expected list is alphabetical.
    const QVariantMap root = tw::KeyedUnarchiver::unarchiveObject(written.readAll()).toMap();
    EXPECT_EQ(QStringList(root.keys()), (QStringList{QStringLiteral("AudioFiles"), QStringLiteral("CustomPresetsFiles"),
                                                     QStringLiteral("OtherFiles"), QStringLiteral("VideoFiles")}));

    QVFilesFinderModel model;
    model.createFilesFinderTree();
    ASSERT_EQ(model.customPresetsFiles()->childObjects.size(), 1);
    const auto custom = model.customPresetsFiles()->childObjects.first();
    // The parent link has to be in place again after loading, and it must point to the new model's
    // group.
    EXPECT_EQ(custom->parent(), model.customPresetsFiles());
    EXPECT_EQ(custom->name, QStringLiteral("Big logs"));
    EXPECT_EQ(custom->filesCountLimitOfSearch, 250u);
    EXPECT_EQ(custom->searchURL, QUrl::fromLocalFile(env().homePath(QStringLiteral("Logs"))));
    EXPECT_TRUE(custom->wasScaned);
    EXPECT_EQ(custom->filesFinderSubcategory, 13);
    // The quote inside the value has to stay escaped on its way through the file, or the text
    // would end early and fail to parse.
    EXPECT_EQ(custom->searchPredicate().predicateFormat(),
              QStringLiteral("file_path CONTAINS[cd] \"lo\\\"g\" AND file_size > 1000"));
    // The count is asserted because at(0) and at(1) below need both items.
    ASSERT_EQ(custom->files.size(), 2);
    EXPECT_EQ(custom->files.at(0)->lastAccessDate(), used);
    EXPECT_EQ(custom->files.at(0)->size(), 4000u);
    EXPECT_FALSE(custom->files.at(1)->lastAccessDate().isValid());
    // The editor's working fields start out empty and 0 after loading, although the saved preset
    // had been through editPredicate() with a path condition.
    EXPECT_TRUE(custom->pathesForOperationsWithFilePath.isEmpty());
    EXPECT_EQ(custom->allOrAnyPredicateOperation, 0);

    // The limit is 1000 again and not the saved 7: built-in presets are made afresh by the code,
    // and just the custom group is taken from the file.
    EXPECT_EQ(model.videoFiles()->childObjects.at(1)->filesCountLimitOfSearch, 1000u);
    EXPECT_FALSE(model.videoFiles()->childObjects.at(1)->wasScaned);
}

// Damages the presets file in ten ways. Each time the model must come up with the default custom
// preset and leave the file's bytes as they were.
TEST_F(PresetsTest, UnreadablePresetsFilesGiveTheDefaultGroup)
{
    auto group = QVParentFilesFinderCategory::create();
    group->filesFinderCategory = QVParentFilesFinderCategory::CustomPresets;
    auto preset = std::make_shared<QVChildFilesFinderCategory>();
    preset->name = QStringLiteral("Mine");
    group->addChild(preset);
    // A group is archived by itself, and the resulting bytes become an entry of the outer
    // dictionary. There are thus two archives, one inside the other, and either can be damaged.
    const QByteArray goodGroup = tw::KeyedArchiver::archivedData(QVariant::fromValue(tw::ArchivablePtr(group)));

    // This group decodes without trouble, but its kind is left at the default and not set to
    // CustomPresets, so it must not be taken for the custom group.
    auto videoGroup = QVParentFilesFinderCategory::create();
    videoGroup->addChild(std::make_shared<QVChildFilesFinderCategory>());

    // An unknown class inside the group.
    struct Stranger : tw::Archivable {
        QString className() const override { return QStringLiteral("Stranger"); }
        // Nothing is encoded, so the unfamiliar class name is the one thing that can make decoding
        // fail.
        void encode(tw::KeyedArchiver &) const override {}
    };
    tw::KeyedArchiver strangerArchiver;
    strangerArchiver.encodeObject(QVariant::fromValue(tw::ArchivablePtr(std::make_shared<Stranger>())), QStringLiteral("root"));

    // Builds an otherwise correct file around the entry, which puts the inner archive to the test
    // and not the outer one.
    const auto wrap = [](const QVariant &entry) {
        return tw::KeyedArchiver::archivedData(QVariantMap{{QStringLiteral("CustomPresetsFiles"), entry}});
    };
    // The first three cases and the empty file spoil the outer archive, "no entry" leaves out the
    // key that is looked up, and the rest have a good outer archive with an unusable entry.
    const QList<std::pair<const char *, QByteArray>> files = {
        {"garbage", QByteArrayLiteral("not an archive at all")},
        {"truncated", wrap(goodGroup).left(wrap(goodGroup).size() / 2)},
        {"root is a list", tw::KeyedArchiver::archivedData(QVariantList{goodGroup})},
        {"no entry", tw::KeyedArchiver::archivedData(QVariantMap{{QStringLiteral("VideoFiles"), goodGroup}})},
        {"entry is text", wrap(QStringLiteral("x"))},
        {"entry is garbage", wrap(QByteArrayLiteral("bplist00garbage"))},
        {"entry is no group", wrap(tw::KeyedArchiver::archivedData(QStringLiteral("hello")))},
        {"entry is another kind of group", wrap(tw::KeyedArchiver::archivedData(QVariant::fromValue(tw::ArchivablePtr(videoGroup))))},
        {"unknown class", wrap(strangerArchiver.encodedData())},
        {"empty file", QByteArray()},
    };
    for (const auto &[what, data] : files) {
        SCOPED_TRACE(what);
        // WriteOnly truncates the file, so nothing of the previous case is left behind.
        writePresetsFile(data);
        QVFilesFinderModel model;
        model.createFilesFinderTree();
        ASSERT_EQ(model.customPresetsFiles()->childObjects.size(), 1);
        EXPECT_EQ(model.customPresetsFiles()->childObjects.first()->name, QStringLiteral("Custom Preset"));
        QFile file(presetsPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), data); // nothing written while reading
    }

    // The counter-check: the same group in the same wrapping loads when nothing is damaged, so the
    // cases above fail because of their damage and not because of how the test builds its files.
    writePresetsFile(wrap(goodGroup));
    QVFilesFinderModel model;
    model.createFilesFinderTree();
    EXPECT_EQ(model.customPresetsFiles()->childObjects.first()->name, QStringLiteral("Mine"));
}

// The archive itself is sound here; the fault is in the text of one predicate, and the preset must
// then get the default conditions.
TEST_F(PresetsTest, AStoredPredicateThatDoesNotParseGivesTheDefault)
{
    // A group whose preset carries a hand-edited predicate text.
    auto group = QVParentFilesFinderCategory::create();
    group->filesFinderCategory = QVParentFilesFinderCategory::CustomPresets;
    // Overrides encode() and nothing else, so it keeps the base class's className().
    struct BadPredicatePreset : QVChildFilesFinderCategory {
        void encode(tw::KeyedArchiver &archiver) const override
        {
            // The base runs first so that the preset is written in full. The searchPredicate entry
            // is then encoded again with a text that lacks its closing quote, which
            // BadTextGivesAnErrorValue shows the parser refuses.
            QVChildFilesFinderCategory::encode(archiver);
            archiver.encodeObject(QVariant::fromValue(tw::ArchivablePtr(std::make_shared<QVArchivedPredicate>(
                                      QStringLiteral("file_name == \"unterminated")))),
                                  QStringLiteral("searchPredicate"));
        }
    };
    group->addChild(std::make_shared<BadPredicatePreset>());
    writePresetsFile(tw::KeyedArchiver::archivedData(QVariantMap{
        {QStringLiteral("CustomPresetsFiles"), tw::KeyedArchiver::archivedData(QVariant::fromValue(tw::ArchivablePtr(group)))}}));
    QVFilesFinderModel model;
    model.createFilesFinderTree();
    ASSERT_EQ(model.customPresetsFiles()->childObjects.size(), 1);
    EXPECT_EQ(model.customPresetsFiles()->childObjects.first()->searchPredicate(),
              QVFilesFinderModel::defaultPredicateForNewCustomPresetSubcategory());
}

TEST_F(PresetsTest, GroupKindsRoundTrip)
{
    // Kind 3 is the custom group. The other kinds must keep their number too, since
    // isCustomPressets() depends on it after loading.
    for (quint64 kind : {0u, 1u, 2u, 3u}) {
        auto group = QVParentFilesFinderCategory::create();
        group->filesFinderCategory = kind;
        group->name = QStringLiteral("G");
        const auto decoded = std::dynamic_pointer_cast<QVParentFilesFinderCategory>(
            tw::KeyedUnarchiver::unarchiveObject(tw::KeyedArchiver::archivedData(QVariant::fromValue(tw::ArchivablePtr(group))))
                .value<tw::ArchivablePtr>());
        // The cast gives a null pointer when the decoded object is of another class, so this must
        // hold before it is used.
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->filesFinderCategory, kind);
        EXPECT_EQ(decoded->isCustomPressets(), kind == 3);
    }
    // A preset without a name must give an empty name and no steps, not a placeholder.
    QVChildFilesFinderCategory unnamed;
    EXPECT_EQ(unnamed.localizedName(), QString());
    EXPECT_TRUE(unnamed.localizedSteps().isEmpty());
}

// New names take the first free number. The model works that out from the names now in the custom
// group, so each case first replaces the group's children.
TEST_F(PresetsTest, CustomPresetNames)
{
    QVFilesFinderModel model;
    model.createFilesFinderTree();
    // This is the model's own group, not a copy, which is why setNames() changes what the naming
    // methods see.
    auto group = model.customPresetsFiles();
    const auto setNames = [&group](const QStringList &names) {
        group->childObjects.clear();
        for (const QString &name : names) {
            auto preset = std::make_shared<QVChildFilesFinderCategory>();
            preset->name = name;
            group->addChild(preset);
        }
    };
    // The plain name is used whenever it is free, even if 2 and 3 exist. Otherwise the lowest gap
    // from 2 upwards wins, whatever the order: with the plain name, 4 and 2 taken, the answer is
    // 3. "Custom Preset 1" and "Custom Preset 2 x" do not use up a number, and 10 does not count
    // as coming before 2.
    const QList<std::pair<QStringList, QString>> added = {
        {{}, QStringLiteral("Custom Preset")},
        {{QStringLiteral("Custom Preset 2"), QStringLiteral("Custom Preset 3")}, QStringLiteral("Custom Preset")},
        {{QStringLiteral("Custom Preset")}, QStringLiteral("Custom Preset 2")},
        {{QStringLiteral("Custom Preset"), QStringLiteral("Custom Preset 2")}, QStringLiteral("Custom Preset 3")},
        {{QStringLiteral("Custom Preset"), QStringLiteral("Custom Preset 4"), QStringLiteral("Custom Preset 2")}, QStringLiteral("Custom Preset 3")},
        {{QStringLiteral("Custom Preset"), QStringLiteral("Custom Preset 3")}, QStringLiteral("Custom Preset 2")},
        {{QStringLiteral("Custom Preset"), QStringLiteral("Custom Preset 1")}, QStringLiteral("Custom Preset 2")},
        {{QStringLiteral("Custom Preset"), QStringLiteral("Custom Preset 2 x"), QStringLiteral("Custom Preset 3")}, QStringLiteral("Custom Preset 2")},
        {{QStringLiteral("Custom Preset"), QStringLiteral("Custom Preset 2"), QStringLiteral("Custom Preset 10")}, QStringLiteral("Custom Preset 3")},
    };
    for (const auto &[names, expected] : added) {
        SCOPED_TRACE(names.join(QStringLiteral(", ")).toStdString());
        setNames(names);
        EXPECT_EQ(model.nameForNewCustomPresetCategory(), expected);
    }

    setNames({});
    QStringList names;
    // Each answer joins the taken names before the next call, so the three rounds give copy, copy
    // 2 and copy 3.
    for (int i = 0; i < 3; ++i) {
        names.append(model.nameForNewCustomPresetCategoryDuplicatesFromFilesCategoryWithName(QStringLiteral("Old Movies")));
        setNames(names);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Old Movies copy"), QStringLiteral("Old Movies copy 2"), QStringLiteral("Old Movies copy 3")}));
    setNames({QStringLiteral("Old Movies copy")});
    // A source that already ends in "copy" gets a number and not a second "copy".
    EXPECT_EQ(model.nameForNewCustomPresetCategoryDuplicatesFromFilesCategoryWithName(QStringLiteral("Old Movies copy")),
              QStringLiteral("Old Movies copy 2"));
    // With no presets left the source's own name is free, so it comes back unchanged.
    setNames({});
    EXPECT_EQ(model.nameForNewCustomPresetCategoryDuplicatesFromFilesCategoryWithName(QStringLiteral("Old Movies copy")),
              QStringLiteral("Old Movies copy"));

    // The number at the start of the text decides and what follows it is ignored: 7b counts as 7,
    // 1x counts as 1 and is too small, and x2 has no leading number.
    for (const auto &[text, expected] : QList<std::pair<QString, bool>>{
             {QStringLiteral("2"), true}, {QStringLiteral("10"), true}, {QStringLiteral("7b"), true},
             {QStringLiteral("1"), false}, {QStringLiteral("1x"), false}, {QStringLiteral("0"), false},
             {QStringLiteral("x2"), false}, {QString(), false}})
        EXPECT_EQ(QVFilesFinderModel::stringIsUnsignedNumberMoreThanOne(text), expected) << text.toStdString();

    const Predicate defaults = QVFilesFinderModel::defaultPredicateForNewCustomPresetSubcategory();
    // The default is an AND even though it holds a single comparison, so code that expects a
    // compound can use it without a special case.
    ASSERT_EQ(defaults.type(), Predicate::Type::And);
    ASSERT_EQ(defaults.subpredicates().size(), 1);
    EXPECT_EQ(defaults.subpredicates().first().predicateFormat(), QStringLiteral("file_name ==[cd] \"\""));
}

TEST_F(PresetsTest, ResultItems)
{
    const QString path = env().homePath(QStringLiteral("movie.mov"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The two times lie 32 years apart, so the result shows plainly which of them was used.
    struct utimbuf times {};
    times.actime = 2000000000;  // 2033
    times.modtime = 1000000000; // 2001
    // The times are set after the file is closed, so that nothing done through the open file can
    // change them again.
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    // The answer is the modification time from 2001, not the access time from 2033.
    EXPECT_EQ(OPXAccessDate::accessDateForFileUrl(QUrl::fromLocalFile(path)),
              QDateTime::fromSecsSinceEpoch(1000000000, Qt::UTC));
    // An empty URL and a missing file both give an invalid date, which callers must be ready for.
    EXPECT_FALSE(OPXAccessDate::accessDateForFileUrl(QUrl()).isValid());
    EXPECT_FALSE(OPXAccessDate::accessDateForFileUrl(QUrl::fromLocalFile(env().homePath(QStringLiteral("missing")))).isValid());

    OPXFilesFinderItem fresh;
    // New items start out checked, so a result is up for removal unless someone unchecks it.
    EXPECT_EQ(fresh.checkState(), OPXQuickCleanupItem::Checked);
    EXPECT_EQ(fresh.size(), 0u);

    auto item = makeItem(path, 123, QDateTime::fromSecsSinceEpoch(1000000000, Qt::UTC));
    // Unchecked differs from the default, so the decoded item can have it only if the state was
    // really saved.
    item->setCheckState(OPXQuickCleanupItem::Unchecked);
    EXPECT_EQ(item->description(), QStringLiteral("movie.mov - ") + path);
    const auto decoded = std::dynamic_pointer_cast<OPXFilesFinderItem>(
        tw::KeyedUnarchiver::unarchiveObject(tw::KeyedArchiver::archivedData(QVariant::fromValue(tw::ArchivablePtr(item))))
            .value<tw::ArchivablePtr>());
    ASSERT_TRUE(decoded);
    // isEqual() is not relied on alone; the fields are compared one by one as well, so the test
    // does not depend on which of them it looks at.
    EXPECT_TRUE(decoded->isEqual(*item));
    EXPECT_EQ(decoded->name(), item->name());
    EXPECT_EQ(decoded->size(), 123u);
    EXPECT_EQ(decoded->checkState(), OPXQuickCleanupItem::Unchecked);
    EXPECT_EQ(decoded->lastAccessDate(), item->lastAccessDate());
}

// What the presets and the result list put on screen, in English: the how-to
// texts speak of "your computer", and titles begin with a capital.
TEST_F(PresetsTest, TextsOnScreenSpeakOfYourComputerWithCapitalisedTitles)
{
    tw::Error error;
    // The macro and the literal join into one path at compile time, so the strings file comes from
    // the source tree and not from an installed bundle.
    const tw::StringTable table = tw::StringTable::fromFile(
        QStringLiteral(TIDEWELL_SOURCE_DIR "/Resources/Bundle/en.lproj/Localizable.strings"), &error);
    ASSERT_FALSE(table.isEmpty()) << error.localizedDescription.toStdString();
    QVFilesFinderModel model;
    model.createFilesFinderTree();
    // The word boundaries and the exact case limit this to Mac as a separate word; macOS or
    // Machine would not match.
    const QRegularExpression mac(QStringLiteral("\\bMac\\b"));
    for (const auto &group : model.groups()) {
        for (const auto &preset : group->childObjects) {
            // The explanations and the description are keys into the table, so the check is made
            // on the looked-up text and not on the key.
            for (const QString &text : preset->arrayWithStringsThatExplainFilesSearching + QStringList{preset->localizedDescription}) {
                SCOPED_TRACE(text.toStdString());
                EXPECT_FALSE(mac.match(table.value(text)).hasMatch()) << table.value(text).toStdString();
            }
        }
    }
    QStringList titles;
    // Relies on the column numbers being consecutive. A column added between the two ends is
    // checked by itself; one added after PathColumn is not.
    for (int column = QVFilesFinderResultsModel::NameColumn; column <= QVFilesFinderResultsModel::PathColumn; ++column)
        titles << QVFilesFinderResultsModel::identifierForColumn(column);
    // Most of these keys are in lower case. What counts is that the text found for them begins
    // with a capital.
    titles << QStringLiteral("file name") << QStringLiteral("file path") << QStringLiteral("file extension")
           << QStringLiteral("Creation date") << QStringLiteral("modification date") << QStringLiteral("access date")
           << QStringLiteral("file size") << QStringLiteral("file type");
    for (const QString &key : titles) {
        const QString shown = table.value(key);
        // The empty check must come first, because front() on an empty string is not allowed.
        EXPECT_TRUE(!shown.isEmpty() && shown.front().isUpper()) << key.toStdString() << " shows " << shown.toStdString();
    }
}

TEST(FilterNamesFormatterTest, ANameCannotBecomeEmpty)
{
    OPXFilesFinderFilterNamesFormatter formatter;
    // Letters, digits and spaces pass as long as something other than spaces is there, so spaces
    // around an x are fine. A hyphen is refused.
    const QList<std::pair<QString, bool>> rows = {
        {QString(), false},        {QStringLiteral("   "), false}, {QStringLiteral("A"), true},
        {QStringLiteral("My 2 presets"), true}, {QStringLiteral("a-b"), false}, {QStringLiteral(" x "), true},
    };
    for (const auto &[text, valid] : rows)
        EXPECT_EQ(formatter.isPartialStringValid(text), valid) << text.toStdString();
}

} // namespace
