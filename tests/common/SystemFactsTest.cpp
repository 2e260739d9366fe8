// OS version gates, plural forms, server language, dates, paths and the
// machine facts read from fixture /proc, /sys and /etc trees.

#include "Common/LUNCPU.h"
#include "Common/LUNDateAdditions.h"
#include "Common/LUNPlatform.h"
#include "Common/LUNPreferredLanguages.h"
#include "Common/LUNServerUtil.h"
#include "Common/LUNStringAdditions.h"
#include "Common/LUNSystemVersion.h"
#include "Common/LUNUtil.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/Hardware/HostName.h"
#include "Platform/Hardware/PlatformIdentity.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>

using tw::test::TempEnvironmentTest;
using tw::test::TreeBuilder;

namespace {

// The version is cached for the whole process, so the cache is dropped both before and after each
// test; otherwise one test's version would answer in the next.
class SystemVersionTest : public TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        LUNSystemVersion::resetCachedVersion();
    }
    void TearDown() override
    {
        LUNSystemVersion::resetCachedVersion();
        TempEnvironmentTest::TearDown();
    }
    // Writes the version file below the test's own root. The cache is left alone, which lets a
    // test change the file after a first read and see which value answers. A failed ASSERT here
    // ends this helper, not the test that called it.
    void writeProductVersion(const QString &version)
    {
        const QString dir = env().rootPath(QStringLiteral("System/Library/CoreServices"));
        QDir().mkpath(dir);
        ASSERT_TRUE(tw::writePropertyListFile(dir + QStringLiteral("/SystemVersion.plist"),
                                              QVariantMap{{QStringLiteral("ProductVersion"), version}},
                                              tw::PropertyListFormat::Xml));
    }
};

TEST_F(SystemVersionTest, GatesOnTenTen)
{
    writeProductVersion(QStringLiteral("10.10"));
    EXPECT_EQ(LUNSystemVersion::version(), QStringLiteral("10.10"));
    EXPECT_FALSE(LUNSystemVersion::isVersionLessThan(QStringLiteral("10.10")));
    EXPECT_TRUE(LUNSystemVersion::isVersionGreaterThanOrEqualTo(QStringLiteral("10.10")));
    // The parts compare as numbers: 9 is less than 10, although as text "10.9" would sort after
    // "10.10".
    EXPECT_TRUE(LUNSystemVersion::isVersionGreaterThanOrEqualTo(QStringLiteral("10.9")));
    EXPECT_TRUE(LUNSystemVersion::isVersionGreaterThan(QStringLiteral("10.9")));
    // A further part makes a version greater even when it is zero, so "10.10" and "10.10.0" are
    // not equal.
    EXPECT_TRUE(LUNSystemVersion::isVersionLessThan(QStringLiteral("10.10.0")));
    EXPECT_TRUE(LUNSystemVersion::isVersionLessThanOrEqualTo(QStringLiteral("10.10.3")));
    EXPECT_TRUE(LUNSystemVersion::isVersionEqualTo(QStringLiteral("10.10")));

    // Kept for the process: a later change of the file is not seen.
    writeProductVersion(QStringLiteral("10.9.5"));
    EXPECT_EQ(LUNSystemVersion::version(), QStringLiteral("10.10"));
}

TEST_F(SystemVersionTest, WithoutTheFileAModernVersionAnswersAndTheFileIsStillReadLater)
{
    // Nothing has written the file yet, so this is the fallback. It must not be cached, or the
    // 10.9.5 written below would never be read.
    EXPECT_EQ(LUNSystemVersion::version(), LUNSystemVersion::kModernSystemVersion);
    EXPECT_TRUE(LUNSystemVersion::isVersionGreaterThanOrEqualTo(QStringLiteral("10.10.4")));
    writeProductVersion(QStringLiteral("10.9.5"));
    EXPECT_EQ(LUNSystemVersion::version(), QStringLiteral("10.9.5"));
}

TEST(VersionCompareTest, DigitRunsCompareByValue)
{
    // The expected value is the sign of left against right. Leading zeros do not count, so
    // "10.010" equals "10.10", and an empty version comes before "10".
    struct Row { const char *left, *right; int expected; };
    const Row rows[] = {
        {"10.9", "10.10", -1},  {"10.10", "10.10.0", -1}, {"10.9.5", "10.9", 1},
        {"10.9.5", "10.10", -1}, {"10.10.3", "10.10.3", 0}, {"10.11", "10.10.4", 1},
        {"10.010", "10.10", 0}, {"9", "10", -1},           {"", "10", -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.left) + " vs " + row.right);
        EXPECT_EQ(LUNSystemVersion::compareNumerically(QLatin1String(row.left), QLatin1String(row.right)),
                  row.expected);
    }
}

TEST(PluralFormTest, EnglishAndRussianRules)
{
    // In Russian the last digits decide: 21 is singular and 22 is dual, but 11, 12, 14 and 111 are
    // plural in spite of their last digit. The rule hangs on the exact code "ru": with "ru-RU", 22
    // gives the plural form.
    struct Row { const char *language; quint64 n; const char *form; };
    const Row rows[] = {
        {"en", 0, "{plural}"},   {"en", 1, "{singular}"}, {"en", 2, "{plural}"},  {"en", 21, "{plural}"},
        {"ru", 1, "{singular}"}, {"ru", 11, "{plural}"},  {"ru", 21, "{singular}"}, {"ru", 2, "{dual}"},
        {"ru", 4, "{dual}"},     {"ru", 5, "{plural}"},   {"ru", 12, "{plural}"},  {"ru", 14, "{plural}"},
        {"ru", 22, "{dual}"},    {"ru", 111, "{plural}"}, {"ru", 0, "{plural}"},   {"ru-RU", 22, "{plural}"},
        {"ru-RU", 1, "{singular}"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.language) + " " + std::to_string(row.n));
        // The form follows the first language of the list; "en" stands second in each row and does
        // not change the Russian results.
        LUNSetPreferredLanguagesOverride(QStringList{QLatin1String(row.language), QStringLiteral("en")});
        EXPECT_EQ(LUNUtil::pluralFormForValue(row.n), QLatin1String(row.form));
    }
    // The override outlives the test, so it is lifted here for the tests that follow.
    LUNSetPreferredLanguagesOverride(std::nullopt);
}

class PluralStringTest : public TempEnvironmentTest {};

TEST_F(PluralStringTest, LooksUpTheSuffixedKeyInTheMainBundle)
{
    TreeBuilder tree(env().base());
    tree.file(QStringLiteral("Test.app/Contents/Info.plist"),
              tw::dataFromPropertyList(QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("t")}},
                                       tw::PropertyListFormat::Xml));
    // The keys carry the plural suffix, while the caller passes the bare "%d days". The lookup
    // appends the suffix for the value and then asks the table for that key.
    tree.file(QStringLiteral("Test.app/Contents/Resources/en.lproj/Localizable.strings"),
              "\"%d days{plural}\" = \"%d days\";\n\"%d days{singular}\" = \"%d day\";\n");
    tw::Bundle::setMainBundlePath(tree.path(QStringLiteral("Test.app")));
    LUNSetPreferredLanguagesOverride(QStringList{QStringLiteral("en")});

    // The number only selects the form. The "%d" is still in the result, and filling it in is left
    // to the caller.
    EXPECT_EQ(LUNUtil::pluralizedString(QStringLiteral("%d days"), 5), QStringLiteral("%d days"));
    EXPECT_EQ(LUNUtil::pluralizedString(QStringLiteral("%d days"), 1), QStringLiteral("%d day"));
    // A key missing from the table comes back as it was looked up, with the suffix still attached.
    EXPECT_EQ(LUNUtil::pluralizedString(QStringLiteral("SelectionDescription"), 1),
              QStringLiteral("SelectionDescription{singular}"));

    // Both the language override and the main bundle path are process-wide, so both are put back.
    LUNSetPreferredLanguagesOverride(std::nullopt);
    tw::Bundle::setMainBundlePath(QString());
}

TEST(ServerLanguageTest, ChineseScriptsMapToServerCodes)
{
    // Only the two bare script codes are translated. "zh-Hans-CN" is passed on unchanged, which
    // shows that whole codes are compared, not prefixes.
    const std::pair<const char *, const char *> rows[] = {
        {"zh-Hans", "zh-cn"}, {"zh-Hant", "zh-tw"}, {"zh-Hans-CN", "zh-Hans-CN"}, {"de", "de"}, {"en", "en"}};
    for (const auto &[preferred, expected] : rows) {
        SCOPED_TRACE(preferred);
        LUNSetPreferredLanguagesOverride(QStringList{QLatin1String(preferred)});
        EXPECT_EQ(LUNServerUtil::userLanguage(), QLatin1String(expected));
    }
    LUNSetPreferredLanguagesOverride(std::nullopt);
}

TEST(PreferredLanguagesTest, LocaleNamesBecomeLanguageCodes)
{
    // The encoding after the dot, the modifier after the at sign and the region are dropped. For
    // Chinese the region first picks the script: CN gives Hans and TW gives Hant. "C" and "POSIX"
    // stand for English, but an empty name stays empty.
    const std::pair<const char *, const char *> rows[] = {
        {"ru_RU.UTF-8", "ru"}, {"de_DE@euro", "de"}, {"zh_CN.UTF-8", "zh-Hans"}, {"zh_TW", "zh-Hant"},
        {"C", "en"},           {"POSIX", "en"},      {"en_US", "en"},            {"", ""}};
    for (const auto &[name, expected] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LUNLanguageFromLocaleName(QLatin1String(name)), QLatin1String(expected));
    }
}

TEST(DateAdditionsTest, WholeDaysAgainstTheClock)
{
    // lun_daysAgo takes no reference time, so the clock is fixed to make its results repeatable.
    tw::test::FakeClock clock(QDateTime(QDate(2026, 3, 10), QTime(12, 0)));
    const QDateTime now = clock.now();
    // Partial days are cut off: 36 hours are one and a half days and count as 1, while 23 hours
    // count as 0. A date in the future gives 0, not a negative number.
    EXPECT_EQ(lun_daysAgo(now.addSecs(-36 * 3600)), 1);
    EXPECT_EQ(lun_daysAgo(now.addSecs(-23 * 3600)), 0);
    EXPECT_EQ(lun_daysAgo(now.addDays(3)), 0);
    // The result is the first date minus the second, signed and cut towards zero: minus 36 hours
    // gives -1, where rounding down would give -2.
    EXPECT_EQ(lun_daysFrom(now.addSecs(-36 * 3600), now), -1);
    // One second short of 72 hours is still only two whole days.
    EXPECT_EQ(lun_daysFrom(now, now.addSecs(-72 * 3600 + 1)), 2);

    // Dates compare by whole seconds. The clock stands at exactly 12:00:00, so adding 500 ms stays
    // within that second and neither date is earlier than the other.
    const QDateTime later = now.addMSecs(500); // same second
    EXPECT_FALSE(lun_isEarlierThan(now, later));
    EXPECT_TRUE(lun_isEarlierThanOrEqualTo(now, later));
    EXPECT_TRUE(lun_isLaterThanOrEqualTo(later, now));
    EXPECT_TRUE(lun_isLaterThan(now.addSecs(1), now));
}

TEST(StringAdditionsTest, SubpathsAndContains)
{
    // A path is not below itself, not even the root. The match must end at a separator, so
    // "/Users/ab" is not below "/Users/a"; a trailing slash on the path does no harm.
    struct Row { const char *path, *parent; bool expected; };
    const Row rows[] = {
        {"/Users/a/Library", "/Users/a", true}, {"/Users/a", "/Users/a", false},
        {"/Users/ab", "/Users/a", false},       {"/a/bc", "/a/b", false},
        {"/a/b/", "/a", true},                  {"/", "/", false},
        {"a/b", "/a", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.path) + " under " + row.parent);
        EXPECT_EQ(lun_isSubpathOfPath(QLatin1String(row.path), QLatin1String(row.parent)), row.expected);
    }
    EXPECT_TRUE(lun_containsString(QStringLiteral("Quick Cleanup"), QStringLiteral("Clean")));
    EXPECT_FALSE(lun_containsString(QStringLiteral("Quick Cleanup"), QStringLiteral("clean")));
    // An empty search string is never contained here, unlike in QString::contains, which answers
    // true for it.
    EXPECT_FALSE(lun_containsString(QStringLiteral("Quick Cleanup"), QString()));
}

// Machine facts from fixture trees.
class MachineFactsTest : public TempEnvironmentTest {
protected:
    // The base class goes first because env() supplies the folder for the tree. All four roots are
    // then pointed into the fixture, so that the tests read no facts of the real machine.
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        tree = std::make_unique<TreeBuilder>(env().base() + QStringLiteral("/machine"));
        tree->dir(QStringLiteral("proc"));
        tree->dir(QStringLiteral("sys"));
        tree->dir(QStringLiteral("etc"));
        tree->dir(QStringLiteral("dev"));
        tw::HardwareRoots roots;
        roots.proc = tree->path(QStringLiteral("proc"));
        roots.sys = tree->path(QStringLiteral("sys"));
        roots.etc = tree->path(QStringLiteral("etc"));
        roots.dev = tree->path(QStringLiteral("dev"));
        tw::HardwareRoots::setCurrent(roots);
    }
    void TearDown() override
    {
        // The roots are process-wide and still name the fixture's folders, so they are reset
        // before the base class tears down the environment.
        tw::HardwareRoots::reset();
        TempEnvironmentTest::TearDown();
    }
    // Held by pointer because the builder needs env().base(), which is used only once the base
    // SetUp has run.
    std::unique_ptr<TreeBuilder> tree;
};

TEST_F(MachineFactsTest, ProcessorNameFromCpuInfo)
{
    EXPECT_FALSE(LUNCPU::name().has_value()); // no cpuinfo at all
    // A file that exists but has no "model name" line counts the same as no file at all.
    tree->file(QStringLiteral("proc/cpuinfo"), "processor\t: 0\nflags\t\t: fpu vme\n\n");
    EXPECT_FALSE(LUNCPU::name().has_value());
    // Two processors with different names show that the first "model name" is the one taken.
    tree->file(QStringLiteral("proc/cpuinfo"),
               "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz\n"
               "\nprocessor\t: 1\nmodel name\t: Other\n");
    EXPECT_EQ(LUNCPU::name().value_or(QString()), QStringLiteral("Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz"));
}

TEST_F(MachineFactsTest, SerialNumberFromDmi)
{
    EXPECT_FALSE(LUNPlatform::serialNumber().has_value());
    // The file ends in a newline, as sysfs files do; the expected value has none, so it must be
    // trimmed.
    tree->file(QStringLiteral("sys/class/dmi/id/product_serial"), "C02XK1ABJGH5\n");
    EXPECT_EQ(LUNPlatform::serialNumber().value_or(QString()), QStringLiteral("C02XK1ABJGH5"));
}

// The identifier is a keyed hash of the firmware's UUID, else of the machine
// ID: a UUID of its own, the same on every call and whatever case the
// firmware writes, with nothing of either source in it, and unlike what
// another key gives; none without a readable source.
TEST_F(MachineFactsTest, PlatformIdentifierIsDerivedFromTheMachinesIdentity)
{
    // Both sources have 32 hexadecimal digits, the machine ID without dashes and the firmware's
    // UUID with them.
    const QByteArray machineId = "0123456789abcdef0123456789abcdef";
    const QByteArray firmware = "4c4c4544-0042-3510-8052-b4c04f384d32";
    const QByteArray otherKey = LUNPlatform::identifierKey() + "another application";
    static const QRegularExpression uuidForm(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const struct {
        const char *name;
        QByteArray machineId, firmware;
    } rows[] = {
        {"machine ID only", machineId, {}},
        {"firmware UUID and machine ID", machineId, firmware},
        {"firmware UUID in upper case", machineId, firmware.toUpper()},
        {"a firmware UUID that is no UUID", machineId, "Not Settable"},
        {"neither", {}, {}},
        {"neither readable as such", "not-an-id", "\n"},
    };
    QHash<QString, QString> identifierOf; // row name → identifier
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Both files are rewritten for every row so that nothing is left from the row before. An
        // empty value thus means a file holding only a newline, not an absent one.
        tree->file(QStringLiteral("etc/machine-id"), row.machineId + "\n");
        tree->file(QStringLiteral("sys/class/dmi/id/product_uuid"), row.firmware + "\n");
        const std::optional<QString> identifier = LUNPlatform::UUID();
        // The row's name decides the branch: those starting with "neither" expect no identifier.
        // Renaming a row changes what is checked, and the lookups after the loop use the names as
        // well.
        if (!QByteArray(row.name).startsWith("neither")) {
            ASSERT_TRUE(identifier.has_value());
        } else {
            EXPECT_FALSE(identifier.has_value());
            EXPECT_FALSE(tw::platformIdentifier(otherKey).has_value());
            continue;
        }
        EXPECT_TRUE(uuidForm.match(*identifier).hasMatch()) << qPrintable(*identifier);
        EXPECT_EQ(LUNPlatform::UUID(), identifier) << "the same on every call";
        // UUID() must equal the platform function called with the application's own key, so the
        // key is all that the wrapper adds.
        EXPECT_EQ(tw::platformIdentifier(LUNPlatform::identifierKey()), identifier);
        const std::optional<QString> other = tw::platformIdentifier(otherKey);
        ASSERT_TRUE(other.has_value());
        EXPECT_TRUE(uuidForm.match(*other).hasMatch());
        EXPECT_NE(*other, *identifier) << "another key, another identifier";
        // Dashes and case are removed from both sides, so that a source copied into the identifier
        // in another notation would still be found.
        const QString compact = QString(*identifier).remove(QLatin1Char('-')).toLower();
        for (const QByteArray &source : {machineId, firmware}) {
            const QString plain = QString::fromLatin1(source).remove(QLatin1Char('-')).toLower();
            EXPECT_FALSE(compact.contains(plain)) << qPrintable(*identifier);
        }
        // Kept for comparing rows once the loop is over, since a single row cannot show which
        // source was used.
        identifierOf.insert(QString::fromLatin1(row.name), *identifier);
    }
    // From the firmware where it gives a UUID, whatever its case; else from the machine ID.
    EXPECT_NE(identifierOf.value(QStringLiteral("firmware UUID and machine ID")),
              identifierOf.value(QStringLiteral("machine ID only")));
    // The case is levelled before hashing; otherwise the same firmware UUID would give two
    // identifiers.
    EXPECT_EQ(identifierOf.value(QStringLiteral("firmware UUID in upper case")),
              identifierOf.value(QStringLiteral("firmware UUID and machine ID")));
    // "Not Settable" is not in the form of a UUID, so the machine ID is used as if the firmware
    // had given nothing.
    EXPECT_EQ(identifierOf.value(QStringLiteral("a firmware UUID that is no UUID")),
              identifierOf.value(QStringLiteral("machine ID only")));
}

TEST_F(MachineFactsTest, ComputerName)
{
    // The files are added one at a time to show the order of preference: nothing gives an empty
    // name, then the host name answers, and PRETTY_HOSTNAME overrides it once present, without its
    // quotes.
    EXPECT_EQ(tw::computerName(), QString());
    tree->file(QStringLiteral("etc/hostname"), "build-host\n");
    EXPECT_EQ(tw::computerName(), QStringLiteral("build-host"));
    tree->file(QStringLiteral("etc/machine-info"), "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Anna's Laptop\"\n");
    EXPECT_EQ(tw::computerName(), QStringLiteral("Anna's Laptop"));
}

TEST(PlatformIPTest, AnswersADottedAddressOrError)
{
    // The result depends on the machine's network, so either outcome passes. The pattern checks
    // only the dotted shape, not that each number is at most 255.
    const QString ip = LUNPlatform::IP();
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    EXPECT_TRUE(ip == QLatin1String("error") || dotted.match(ip).hasMatch()) << ip.toStdString();
}

} // namespace
