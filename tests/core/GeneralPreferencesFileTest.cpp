/*
 * Checks the general preferences against the property list they keep on disk. A test puts a file
 * in place or leaves it absent, creates the preferences under a fake clock, then reads the file
 * back separately from the object. Together the tests cover a missing file, older formats, damaged
 * contents and a place that cannot be written. The clock has to be set before the preferences are
 * created, because creating them already stamps dates.
 */
#include "core/Preferences/OPXGeneralPreferences.h"

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/PropertyList.h"
#include "core/KZPPathController.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

namespace {

// UTC and whole seconds, because property list dates in XML carry no fractions; the value compares
// equal after a trip through the file.
const QDateTime kStart(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);

class GeneralPreferencesFileTest : public tw::test::TempEnvironmentTest {
protected:
    QString path() const { return KZPPathController::generalPreferencesPath(); }
    // Reads the disk on each call, so it shows what was really written. Contents that are not a
    // dictionary come back as an empty map.
    QVariantMap stored() const { return tw::readPropertyListFile(path()).toMap(); }
    void writeRaw(const QByteArray &data)
    {
        // No preferences object may have run yet, so the folder might not exist.
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
};

TEST_F(GeneralPreferencesFileTest, FirstAccessWritesTheDefaults)
{
    tw::test::FakeClock clock(kStart);
    OPXGeneralPreferences prefs;
    // The whole map is compared, so an extra key, such as a quit date before any quit, would fail
    // too. Nothing has been called on prefs yet: creating it is enough to write the file.
    EXPECT_EQ(stored(), (QVariantMap{{QStringLiteral("Version"), QStringLiteral("2")},
                                     {QStringLiteral("HelperShowsIcon"), true},
                                     {QStringLiteral("LastOpenedDate"), kStart},
                                     {QStringLiteral("LastNotificationDate"), kStart}}));
    EXPECT_TRUE(prefs.helperShowsIcon());
    EXPECT_FALSE(prefs.lastQuitDate().isValid());
    // The file is XML.
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("<?xml"));
}

TEST_F(GeneralPreferencesFileTest, LaunchAndQuitDatesAreStampedAndKept)
{
    tw::test::FakeClock clock(kStart);
    OPXGeneralPreferences prefs;
    prefs.setLastOpenedDate(tw::Clock::now());
    // Moves the clock from 9:30 to 10:30, so the opened and quit dates cannot be mistaken for each
    // other.
    clock.advance(3600);
    prefs.setLastQuitDate(tw::Clock::now());

    const OPXGeneralPreferences reread; // another instance reads the same file
    EXPECT_EQ(reread.lastOpenedDate(), kStart);
    EXPECT_EQ(reread.lastQuitDate(), kStart.addSecs(3600));
    EXPECT_EQ(stored().value(QStringLiteral("Version")).toString(), QStringLiteral("2"));
}

// Only the oldest form, a bare archived boolean, hands its value on. Dictionaries without the
// current version are replaced by the defaults: HelperShowsIcon goes in as false and comes out as
// true, and unknown keys disappear.
TEST_F(GeneralPreferencesFileTest, OlderFilesAreBroughtForward)
{
    tw::test::FakeClock clock(kStart);
    const struct {
        const char *what;
        QByteArray contents;
        bool helperShowsIcon;
    } rows[] = {
        {"keyed archive of NO", tw::KeyedArchiver::archivedData(false), false},
        {"keyed archive of YES", tw::KeyedArchiver::archivedData(true), true},
        {"dictionary without version",
         tw::dataFromPropertyList(QVariantMap{{QStringLiteral("HelperShowsIcon"), false}, {QStringLiteral("Other"), 1}},
                                  tw::PropertyListFormat::Xml),
         true},
        {"version 1",
         tw::dataFromPropertyList(QVariantMap{{QStringLiteral("Version"), QStringLiteral("1")}, {QStringLiteral("HelperShowsIcon"), false}},
                                  tw::PropertyListFormat::Xml),
         true},
        {"garbage", QByteArray("not a property list"), true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Each row overwrites the file the previous row left upgraded, so it starts from its own
        // contents.
        writeRaw(row.contents);
        OPXGeneralPreferences prefs;
        const QVariantMap dictionary = stored();
        EXPECT_EQ(dictionary.value(QStringLiteral("Version")).toString(), QStringLiteral("2"));
        EXPECT_EQ(dictionary.value(QStringLiteral("HelperShowsIcon")).toBool(), row.helperShowsIcon);
        EXPECT_EQ(dictionary.value(QStringLiteral("LastOpenedDate")).toDateTime(), kStart);
        EXPECT_FALSE(dictionary.contains(QStringLiteral("Other")));
    }
}

TEST_F(GeneralPreferencesFileTest, AnUnwritableFileAnswersTheDefaults)
{
    tw::test::FakeClock clock(kStart);
    // The support folder's place is taken by a file, so nothing can be written there.
    const QString blocked = env().base() + QStringLiteral("/blocked");
    // Opening for writing creates an empty file, and no folder can then be made under that name.
    QFile(blocked).open(QIODevice::WriteOnly);
    OPXGeneralPreferences prefs(blocked + QStringLiteral("/generalPreferences.plist"));
    prefs.setLastQuitDate(kStart);
    EXPECT_TRUE(prefs.helperShowsIcon());
    EXPECT_EQ(prefs.lastOpenedDate(), kStart);
    // The date set above is not remembered: when the file cannot be written, the object answers
    // with defaults and not with unsaved values.
    EXPECT_FALSE(prefs.lastQuitDate().isValid());
}

} // namespace
