// The duplicates settings record and the pane's settings logic.
#include "Classes/Plugins/Duplicates/QVDuplicatesPreferencesController.h"
#include "Classes/Plugins/Duplicates/QVDuplicatesPreferencesData.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "tests/support/TempEnvironment.h"

#include <gtest/gtest.h>

#include <QUuid>

namespace {

// An archive of the record's class with the given keys only.
class RawRecord : public tw::Archivable {
public:
    explicit RawRecord(QVariantMap values) : m_values(std::move(values)) {}
    // Answers the real record's class name instead of its own, so the decoder takes the archive
    // for a QVDuplicatesPreferencesData.
    QString className() const override { return QStringLiteral("QVDuplicatesPreferencesData"); }
    void encode(tw::KeyedArchiver &archiver) const override
    {
        // Writes just the keys in the map: a key left out is absent from the archive, not stored
        // as zero or as an empty list.
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
            // The variant's type picks the encoding: 2500.9 is a Double and goes through
            // encodeDouble, while an int such as 2500 would be written as an object.
            if (it.value().typeId() == QMetaType::Double)
                archiver.encodeDouble(it.value().toDouble(), it.key());
            else
                archiver.encodeObject(it.value(), it.key());
        }
    }

private:
    QVariantMap m_values;
};

// The record is converted to ArchivablePtr before it is wrapped, so the variant holds the base
// pointer type and not a pointer to RawRecord.
QByteArray rawArchive(const QVariantMap &values)
{
    return tw::KeyedArchiver::archivedData(QVariant::fromValue(tw::ArchivablePtr(std::make_shared<RawRecord>(values))));
}

class DuplicatesSettings : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        // A random name for each test keeps values stored by another test or an earlier run out of
        // this one, which the first-start test depends on.
        defaults = std::make_unique<tw::UserDefaults>(QStringLiteral("test.duplicates.") +
                                                      QUuid::createUuid().toString(QUuid::Id128));
    }
    void TearDown() override
    {
        defaults.reset();
        TempEnvironmentTest::TearDown();
    }
    std::unique_ptr<tw::UserDefaults> defaults;
};

} // namespace

TEST(DuplicatesSettingsRecord, RoundTripKeepsValuesAndDecodingStripsVersionControlNames)
{
    QVDuplicatesPreferencesData record;
    record.setMinFileSizeInBytes(5'000'000);
    record.setFileSizeUnitIndex(2);
    // The list mixes exact repeats with names that differ in case. Both .git entries and CVS are
    // gone after decoding while .GIT and cvs stay: the match respects case, and the remaining
    // entries keep their order.
    record.setListOfFoldersForIgnoringWhilSearchFiles({QStringLiteral(".git"), QStringLiteral("/Users/a/Movies"),
                                                       QStringLiteral("CVS"), QStringLiteral(".DS_Store"),
                                                       QStringLiteral(".git"), QStringLiteral(".GIT"),
                                                       QStringLiteral("cvs")});
    const auto back = QVDuplicatesPreferencesData::fromArchivedData(record.archivedData());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->minFileSizeInBytes(), 5'000'000);
    EXPECT_EQ(back->fileSizeUnitIndex(), 2u);
    EXPECT_EQ(back->listOfFoldersForIgnoringWhilSearchFiles(),
              (QStringList{QStringLiteral("/Users/a/Movies"), QStringLiteral(".DS_Store"), QStringLiteral(".GIT"),
                           QStringLiteral("cvs")}));
}

TEST(DuplicatesSettingsRecord, ArchiveStoresTheMinimumAsADoubleAndReadsItTruncated)
{
    // The fraction is cut, not rounded: 2500.9 reads as 2500, where rounding would give 2501. The
    // unit and the list, absent here, fall back to 0 and to no list.
    const auto fromDouble = QVDuplicatesPreferencesData::fromArchivedData(
        rawArchive({{QStringLiteral("minFileSizeInBytes"), 2500.9}}));
    ASSERT_TRUE(fromDouble);
    EXPECT_EQ(fromDouble->minFileSizeInBytes(), 2500);
    EXPECT_EQ(fromDouble->fileSizeUnitIndex(), 0u);
    EXPECT_FALSE(fromDouble->hasIgnoreList());

    // An archive without a single key still decodes, to a record of zeros; bytes that are no
    // archive, as below, give no record.
    const auto empty = QVDuplicatesPreferencesData::fromArchivedData(rawArchive({}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->minFileSizeInBytes(), 0);
    EXPECT_TRUE(empty->listOfFoldersForIgnoringWhilSearchFiles().isEmpty());

    EXPECT_FALSE(QVDuplicatesPreferencesData::fromArchivedData("not an archive"));
}

TEST_F(DuplicatesSettings, FirstStartShowsOneThousandBytesAndWritesNothing)
{
    QVDuplicatesPreferencesController pane(*defaults);
    EXPECT_EQ(pane.duplicatesPreferencesData()->minFileSizeInBytes(), 1000);
    EXPECT_EQ(pane.selectedUnitIndex(), 0);
    EXPECT_EQ(pane.fileSizeText(), QStringLiteral("1000"));
    EXPECT_EQ(pane.ignoreList(),
              (QStringList{QStringLiteral(".DS_Store"), QStringLiteral("/System"), QStringLiteral("/Library")}));
    EXPECT_TRUE(defaults->dataForKey(QVDuplicatesPreferencesController::kDefaultsKey).isEmpty());
}

TEST_F(DuplicatesSettings, SizeFieldEditsStoreTheIntegerPartTimesTheUnit)
{
    struct Case {
        const char *text;
        int unit;
        qint64 bytes;
    };
    // The factor is 1000 to the power of the unit. For 1.5 at unit 2 the fraction goes first, so 1
    // × 1,000,000 is stored, not 1,500,000. Negative numbers and text without a leading number
    // give 0, " 7kb" counts as 7, and unit -1 uses factor 1.
    const Case cases[] = {
        {"5", 2, 5'000'000}, {"5", 1, 5'000}, {"1.5", 2, 1'000'000}, {"-3", 2, 0},
        {"abc", 1, 0},       {" 7kb", 1, 7'000}, {"2", 4, 2'000'000'000'000}, {"3", -1, 3},
    };
    QVDuplicatesPreferencesController pane(*defaults);
    for (const Case &c : cases) {
        pane.calculateMinFileSizeInfo(QString::fromLatin1(c.text), c.unit);
        EXPECT_EQ(pane.duplicatesPreferencesData()->minFileSizeInBytes(), c.bytes) << c.text << " unit " << c.unit;
        // Every change is stored at once.
        QVDuplicatesPreferencesController reread(*defaults);
        EXPECT_EQ(reread.duplicatesPreferencesData()->minFileSizeInBytes(), c.bytes) << c.text;
    }
    // Ending the edit with an empty field returns the text 0 and also stores 0, replacing the 3
    // left by the last case.
    EXPECT_EQ(pane.controlTextDidEndEditing(QString(), 1), QStringLiteral("0"));
    EXPECT_EQ(pane.duplicatesPreferencesData()->minFileSizeInBytes(), 0);
}

TEST_F(DuplicatesSettings, StoredRecordShowsItsUnitAndUndecodableDataGivesTheDefault)
{
    QVDuplicatesPreferencesData stored;
    // 2500 / 1000 = 2.5: the shown size keeps its fraction, unlike an edit, which stores the
    // integer part.
    stored.setMinFileSizeInBytes(2500);
    stored.setFileSizeUnitIndex(1);
    defaults->setObject(QVDuplicatesPreferencesController::kDefaultsKey, stored.archivedData());
    QVDuplicatesPreferencesController pane(*defaults);
    EXPECT_EQ(pane.selectedUnitIndex(), 1);
    EXPECT_EQ(pane.fileSizeText(), QStringLiteral("2.5"));

    // A unit index beyond the pop-up keeps the selection and divides anyway.
    stored.setMinFileSizeInBytes(3'000'000'000'000'000);
    stored.setFileSizeUnitIndex(5);
    defaults->setObject(QVDuplicatesPreferencesController::kDefaultsKey, stored.archivedData());
    pane.readAndSetSettingsFromSavedSettings();
    EXPECT_EQ(pane.selectedUnitIndex(), 1);
    // 3 × 10^15 / 1000^5 = 3. The selection is still the 1 from the record read before, so this
    // step depends on the one above.
    EXPECT_EQ(pane.fileSizeText(), QStringLiteral("3"));

    defaults->setObject(QVDuplicatesPreferencesController::kDefaultsKey, QByteArray("garbage"));
    pane.readAndSetSettingsFromSavedSettings();
    EXPECT_EQ(pane.duplicatesPreferencesData()->minFileSizeInBytes(), 1000);
}

TEST_F(DuplicatesSettings, IgnoreEntriesAreAddedAsGivenAndRemovedWithTheNextRowSelected)
{
    QVDuplicatesPreferencesController pane(*defaults);
    pane.addIgnoreEntry(QStringLiteral(" cache "));
    pane.addIgnoreEntry(QStringLiteral("/home/a/x"));
    pane.addIgnoreEntry(QStringLiteral("/home/a/x"));
    // Skips the three default entries. The spaces around "cache" and the repeated path are kept as
    // typed.
    EXPECT_EQ(pane.ignoreList().mid(3),
              (QStringList{QStringLiteral(" cache "), QStringLiteral("/home/a/x"), QStringLiteral("/home/a/x")}));
    // Row 1 is /System, after .DS_Store. /Library moves up into its place, so the same row number
    // comes back as the one to select.
    EXPECT_EQ(pane.removeIgnoreEntry(1), 1);
    EXPECT_EQ(pane.removeIgnoreEntry(99), -1);
    const int count = int(pane.ignoreList().size());
    EXPECT_EQ(pane.removeIgnoreEntry(count - 1), -1); // the last row: nothing selected
    QVDuplicatesPreferencesController reread(*defaults);
    EXPECT_EQ(reread.ignoreList(), pane.ignoreList());
}

TEST_F(DuplicatesSettings, FacadeAnswersThePanesRecordOrADefaultOne)
{
    QVPellamyPreferencesController facade(*defaults);
    EXPECT_EQ(facade.duplicatesPreferencesController(), nullptr);
    EXPECT_EQ(facade.duplicatesPreferencesData()->minFileSizeInBytes(), 1000);

    QVDuplicatesPreferencesController pane(*defaults);
    pane.calculateMinFileSizeInfo(QStringLiteral("7"), 0);
    facade.setPane(QVPellamyPreferencesController::Pane::Duplicates, &pane);
    EXPECT_EQ(facade.duplicatesPreferencesController(), &pane);
    EXPECT_EQ(facade.duplicatesPreferencesData(), pane.duplicatesPreferencesData());
    // The pane is declared after the facade and so is destroyed first; it is taken out here before
    // the facade's pointer to it goes stale.
    facade.setPane(QVPellamyPreferencesController::Pane::Duplicates, nullptr);
}
