/*
 * Checks bundle lookup, localized strings, the strings-table parser and placeholder filling. The
 * bundle tests work on a small application folder written to the temporary home, with its English,
 * French and German tables in three different encodings. A test picks the language by setting the
 * default locale before it makes its Bundle. That locale and the main bundle path belong to the
 * whole process, so teardown puts them back. The parser and placeholder tests need no files and
 * use no fixture.
 */
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/support/TempEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringEncoder>

using tw::Bundle;
using tw::StringTable;

namespace {

// Creates the missing parent folders first. The file is closed when it goes out of scope, so the
// data is written out before a reader opens the path.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// QStringEncoder writes no byte order mark unless told to, so FF FE, the little-endian mark, is
// put in front for the reader to recognise.
QByteArray utf16WithBom(const QString &text)
{
    QStringEncoder encoder(QStringEncoder::Utf16LE);
    return QByteArray("\xFF\xFE") + QByteArray(encoder.encode(text));
}

// Writes the demo bundle anew for each test and keeps the locale that was in force before it.
class BundleTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        m_path = env().homePath(QStringLiteral("Applications/Demo.app"));
        const QString contents = m_path + QStringLiteral("/Contents");
        ASSERT_TRUE(QDir().mkpath(contents));
        ASSERT_TRUE(tw::writePropertyListFile(contents + QStringLiteral("/Info.plist"),
                                              QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.Demo")},
                                                          {QStringLiteral("CFBundleExecutable"), QStringLiteral("Demo")},
                                                          {QStringLiteral("CFBundleName"), QStringLiteral("Demo")}},
                                              tw::PropertyListFormat::Xml));
        // Not a real program: the tests compare its path and do not run it.
        writeFile(contents + QStringLiteral("/MacOS/Demo"), "ELF");
        const QString res = contents + QStringLiteral("/Resources");
        writeFile(res + QStringLiteral("/image.png"), "png");
        // Present in the English folder alone, so finding it proves that language folders are
        // searched.
        writeFile(res + QStringLiteral("/en.lproj/only.txt"), "en");
        // "English only" is missing from the other two tables, which makes it the key that tests
        // the fallback to English.
        writeFile(res + QStringLiteral("/en.lproj/Localizable.strings"),
                  "/* Greeting */\n\"Hello\" = \"Hello\";\n\"Bye\" = \"Goodbye\";\n\"English only\" = \"Only in English\";\n");
        writeFile(res + QStringLiteral("/fr.lproj/Localizable.strings"),
                  utf16WithBom(QStringLiteral("\"Hello\" = \"Bonjour\";\n// comment\n\"Bye\" = \"Au revoir\";\n")));
        // Translates the bundle's name for French alone; the key stands without quotes. The other
        // languages keep the name from Info.plist.
        writeFile(res + QStringLiteral("/fr.lproj/InfoPlist.strings"), "CFBundleName = \"Démo\";");
        // A table may also be a binary property list. This one has a single key, so German leans
        // on English for the rest.
        writeFile(res + QStringLiteral("/de.lproj/Localizable.strings"),
                  tw::dataFromPropertyList(QVariantMap{{QStringLiteral("Hello"), QStringLiteral("Hallo")}},
                                           tw::PropertyListFormat::Binary));
        // A default-constructed QLocale is the current default, taken here before a test changes
        // it.
        m_savedLocale = QLocale();
    }
    void TearDown() override
    {
        // Without this a later test in the same process would run in the last language set here.
        QLocale::setDefault(m_savedLocale);
        Bundle::setMainBundlePath(QString());
        TempEnvironmentTest::TearDown();
    }

    QString m_path;
    QLocale m_savedLocale;
};

} // namespace

TEST_F(BundleTest, LayoutQueries)
{
    // Fixed, so that the machine's own language does not decide which language folder is searched.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const Bundle bundle(m_path);
    EXPECT_TRUE(bundle.isValid());
    EXPECT_EQ(bundle.bundleIdentifier(), QStringLiteral("com.example.Demo"));
    EXPECT_EQ(bundle.executablePath(), m_path + QStringLiteral("/Contents/MacOS/Demo"));
    EXPECT_EQ(bundle.resourcePath(), m_path + QStringLiteral("/Contents/Resources"));
    EXPECT_EQ(bundle.pathForResource(QStringLiteral("image"), QStringLiteral("png")),
              m_path + QStringLiteral("/Contents/Resources/image.png"));
    // The caller names no language folder; the lookup goes on from Resources to en.lproj.
    EXPECT_EQ(bundle.pathForResource(QStringLiteral("only"), QStringLiteral("txt")),
              m_path + QStringLiteral("/Contents/Resources/en.lproj/only.txt"));
    EXPECT_TRUE(bundle.pathForResource(QStringLiteral("missing"), QStringLiteral("png")).isEmpty());
    // Contents/Info.plist does exist, so the empty answer shows that a name with ".." cannot lead
    // out of Resources.
    EXPECT_TRUE(bundle.pathForResource(QStringLiteral("../Info"), QStringLiteral("plist")).isEmpty());
    // Sorted by name, and without the .lproj ending.
    EXPECT_EQ(bundle.localizations(), (QStringList{QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("fr")}));

    // A bundle that is not there answers with empty values, and a string lookup gives back its
    // key.
    const Bundle missing(env().homePath(QStringLiteral("Nothing.app")));
    EXPECT_FALSE(missing.isValid());
    EXPECT_TRUE(missing.bundleIdentifier().isEmpty());
    EXPECT_TRUE(missing.executablePath().isEmpty());
    EXPECT_EQ(missing.localizedString(QStringLiteral("Hello")), QStringLiteral("Hello"));
}

TEST_F(BundleTest, LocalizedStringsPreferTheUsersLanguageThenEnglishThenTheKey)
{
    // One row per language with the texts expected. Japanese has no folder in the bundle, so its
    // greeting comes from the English table.
    const struct {
        QLocale::Language language;
        const char *hello;
        const char *englishOnly;
        const char *name;
    } rows[] = {
        {QLocale::French, "Bonjour", "Only in English", "Démo"}, // UTF-16 table
        {QLocale::German, "Hallo", "Only in English", "Demo"},   // binary plist table
        {QLocale::Japanese, "Hello", "Only in English", "Demo"}, // no such localisation
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.hello);
        // Set before the Bundle is made, so the new object starts out in this row's language.
        QLocale::setDefault(QLocale(row.language));
        const Bundle bundle(m_path);
        EXPECT_EQ(bundle.localizedString(QStringLiteral("Hello")), QString::fromUtf8(row.hello));
        EXPECT_EQ(bundle.localizedString(QStringLiteral("English only")), QString::fromUtf8(row.englishOnly));
        // A key that no table has, not even the English one, is its own text.
        EXPECT_EQ(bundle.localizedString(QStringLiteral("No such key")), QStringLiteral("No such key"));
        // An unknown table acts like a missing key, even though "Hello" is in the usual table.
        EXPECT_EQ(bundle.localizedString(QStringLiteral("Hello"), QStringLiteral("NoSuchTable")), QStringLiteral("Hello"));
        // With three arguments the second is the text to use for a missing key; with two, as
        // above, it names the table.
        EXPECT_EQ(bundle.localizedString(QStringLiteral("No such key"), QStringLiteral("fallback"), QString()), QStringLiteral("fallback"));
        // Info.plist values are localized too: French reads "Démo" from its InfoPlist.strings, the
        // others read "Demo" from Info.plist.
        EXPECT_EQ(bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString(), QString::fromUtf8(row.name));
    }
}

TEST_F(BundleTest, MainBundleComesFromTheExecutablesPathOrTheOverride)
{
    // An executable in Contents/MacOS belongs to the folder above Contents; outside such a layout
    // its own folder is the bundle.
    EXPECT_EQ(Bundle::bundlePathForExecutable(QStringLiteral("/Applications/Tidewell.app/Contents/MacOS/Tidewell")),
              QStringLiteral("/Applications/Tidewell.app"));
    EXPECT_EQ(Bundle::bundlePathForExecutable(QStringLiteral("/opt/tools/tool")), QStringLiteral("/opt/tools"));

    QLocale::setDefault(QLocale(QLocale::English));
    Bundle::setMainBundlePath(m_path);
    EXPECT_EQ(Bundle::mainBundle().bundleIdentifier(), QStringLiteral("com.example.Demo"));
    // The free function reads the main bundle. "Goodbye" differs from its key, so this cannot pass
    // by falling back to the key.
    EXPECT_EQ(tw::localizedString(QStringLiteral("Bye")), QStringLiteral("Goodbye"));
    // The defaults domain follows the main bundle's identifier, so the override changes it too.
    EXPECT_EQ(tw::UserDefaults::standardDomain(), QStringLiteral("com.example.Demo"));
}

TEST(StringTableTest, ParsesEscapesCommentsAndShortForms)
{
    // Opens with a UTF-8 byte order mark and a comment over two lines, neither of which may end up
    // in a key. Then come escaped quotes, \n, \t and \\, a \U escape with four hex digits beside
    // plain UTF-8, and an octal escape: 101 octal is 65, the letter A. Last are a pair without
    // quotes, a key without a value, and a key that begins with digits.
    const QByteArray text =
        "\xEF\xBB\xBF/* A block\n   comment */\n"
        "\"quote\" = \"say \\\"hi\\\"\";   // trailing comment\n"
        "\"lines\" = \"one\\ntwo\\tthree\\\\\";\n"
        "\"unicode\" = \"caf\\U00E9 \xE2\x9C\x93\";\n"
        "\"octal\" = \"\\101\";\n"
        "bare_key = bare.value;\n"
        "\"same\";\n"
        "\"1111xx00xx1111-name\" = \"Quick Cleanup\";\n";
    tw::Error error;
    const StringTable table = StringTable::fromData(text, &error);
    ASSERT_FALSE(table.isEmpty()) << error.localizedDescription.toStdString();
    EXPECT_EQ(table.value(QStringLiteral("quote")), QStringLiteral("say \"hi\""));
    EXPECT_EQ(table.value(QStringLiteral("lines")), QStringLiteral("one\ntwo\tthree\\"));
    EXPECT_EQ(table.value(QStringLiteral("unicode")), QStringLiteral("café ✓"));
    EXPECT_EQ(table.value(QStringLiteral("octal")), QStringLiteral("A"));
    EXPECT_EQ(table.value(QStringLiteral("bare_key")), QStringLiteral("bare.value"));
    // A key without a value stands for itself.
    EXPECT_EQ(table.value(QStringLiteral("same")), QStringLiteral("same"));
    EXPECT_EQ(table.value(QStringLiteral("1111xx00xx1111-name")), QStringLiteral("Quick Cleanup"));
    // An absent key gives the same kind of answer as a key without a value, so only the count
    // below tells them apart.
    EXPECT_EQ(table.value(QStringLiteral("missing")), QStringLiteral("missing"));
    // The seven pairs of the text; asking for "missing" added none.
    EXPECT_EQ(table.entries().size(), 7);
}

TEST(StringTableTest, MalformedTablesAreErrors)
{
    // In order: a quote that is never closed, no semicolon between two pairs, no equals sign, a
    // comment that is never closed, and the byte C3 followed by 28, which cannot continue a UTF-8
    // character.
    for (const QByteArray &text : {QByteArray("\"a\" = \"unterminated;\n"), QByteArray("\"a\" = \"b\"\n\"c\" = \"d\";"),
                                   QByteArray("\"a\" \"b\";"), QByteArray("/* open comment"),
                                   QByteArray("\"bad utf8 \xC3\x28\" = \"x\";")}) {
        SCOPED_TRACE(text.constData());
        tw::Error error;
        // One fault voids the whole table: in the second text the pair for "c" is well formed and
        // is still not returned.
        EXPECT_TRUE(StringTable::fromData(text, &error).isEmpty());
        EXPECT_EQ(error.code, tw::kPropertyListReadCorruptError);
    }
}

TEST(StringWithFormatTest, FillsPlaceholdersInOrder)
{
    struct Row {
        const char *format;
        QStringList values;
        const char *expected;
    };
    // A placeholder left without a value becomes empty, so "%@%@" with one value gives "a". A
    // value left over is ignored, and a percent sign not followed by @ stays as it is.
    const Row rows[] = {
        {"Version %@ (%@)", {QStringLiteral("1.0"), QStringLiteral("100")}, "Version 1.0 (100)"},
        {"%@%@", {QStringLiteral("a")}, "a"},
        {"no placeholder", {QStringLiteral("x")}, "no placeholder"},
        {"100% sure, %@", {QStringLiteral("yes")}, "100% sure, yes"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.format);
        EXPECT_EQ(tw::stringWithFormat(QString::fromUtf8(row.format), row.values), QString::fromUtf8(row.expected));
    }
}
