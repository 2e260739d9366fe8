/*
 * Checks the property list writer and reader against each other and against damaged input. The
 * tests turn a value into bytes, or damage or handcraft the bytes, and hand them to the reader; an
 * invalid QVariant is the sign of refusal, and the code in tw::Error gives the reason. Tables of
 * rows share one loop each, with SCOPED_TRACE naming the row that failed. Malformed lists and
 * lists nested too deep carry the same error code, so a separate query tells those two apart. The
 * last test takes the same path through files in a temporary home folder.
 */
#include "Platform/Foundation/PropertyList.h"
#include "tests/support/HostilePropertyLists.h"
#include "tests/support/TempEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QUrl>

#include <limits>

using tw::PropertyListFormat;

namespace {

// Serves two tests: the round trip compares each value, and the malformed-input test takes its
// binary form as the sound list to damage.
QVariantMap everyType()
{
    QVariantMap inner{
        {QStringLiteral("uid"), QVariant::fromValue(tw::PlistUID{42})},
        {QStringLiteral("empty"), QVariantList{}},
        {QStringLiteral("nested"), QVariantList{QVariantMap{{QStringLiteral("deep"), true}}, QStringLiteral("x")}},
    };
    // Several values sit on an edge. 2^63, under "aboveSigned", is the first integer that no
    // longer fits qint64. Binary lists count dates in seconds from the start of 2001, so
    // "before2001" is negative there: 366 days of 2000 plus one second, -31622401. The data begins
    // with a NUL, so its length of 10 is given; without it the array would end up empty.
    return {
        {QStringLiteral("string"), QStringLiteral("Grüße & <tags> \"quoted\"")},
        {QStringLiteral("true"), true},
        {QStringLiteral("false"), false},
        {QStringLiteral("zero"), qint64(0)},
        {QStringLiteral("negative"), qint64(-42)},
        {QStringLiteral("min"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("max"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("unsigned"), std::numeric_limits<quint64>::max()},
        {QStringLiteral("aboveSigned"), quint64(std::numeric_limits<qint64>::max()) + 1},
        {QStringLiteral("real"), 3.25},
        {QStringLiteral("date"), QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15), Qt::UTC)},
        {QStringLiteral("before2001"), QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::UTC)},
        {QStringLiteral("data"), QByteArray("\x00\x01\xff binary", 10)},
        {QStringLiteral("emptyData"), QByteArray()},
        {QStringLiteral("emptyString"), QString()},
        {QStringLiteral("dict"), inner},
    };
}

} // namespace

TEST(PropertyListTest, EveryTypeRoundTripsInBothFormats)
{
    const QVariantMap original = everyType();
    for (PropertyListFormat format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
        SCOPED_TRACE(format == PropertyListFormat::Xml ? "xml" : "binary");
        tw::Error error;
        const QByteArray data = tw::dataFromPropertyList(original, format, &error);
        ASSERT_FALSE(data.isEmpty()) << error.localizedDescription.toStdString();
        // One comparison covers both formats: binary must start with the magic, and XML must not.
        EXPECT_EQ(data.startsWith("bplist00"), format == PropertyListFormat::Binary);

        const QVariantMap back = tw::propertyListFromData(data, &error).toMap();
        // Both maps keep their keys sorted, so the lists compare whatever order the data held. A
        // lost or added key ends the test here, before the values are compared.
        ASSERT_EQ(back.keys(), original.keys());
        for (auto it = original.constBegin(); it != original.constEnd(); ++it)
            EXPECT_EQ(back.value(it.key()), it.value()) << it.key().toStdString();

        // Integers come back as qint64 unless they only fit unsigned.
        EXPECT_EQ(back.value(QStringLiteral("negative")).metaType(), QMetaType::fromType<qint64>());
        // QVariant compares integers by value across their types, so the loop above would accept a
        // wrong type; only the meta type shows it.
        EXPECT_EQ(back.value(QStringLiteral("unsigned")).metaType(), QMetaType::fromType<quint64>());
        EXPECT_EQ(back.value(QStringLiteral("min")).metaType(), QMetaType::fromType<qint64>());
        // QDateTime equality compares instants, so a date returned in local time would have passed
        // above.
        EXPECT_EQ(back.value(QStringLiteral("date")).toDateTime().timeSpec(), Qt::UTC);
    }
}

TEST(PropertyListTest, NarrowIntegerTypesAreAcceptedAndUnconvertibleValuesLeftOut)
{
    // Seven elements go in and five come out: the URL and the null variant vanish without failing
    // the whole list, while the string list becomes an ordinary list.
    const QVariantList input{int(-7), uint(7), qlonglong(8), QVariant::fromValue(short(9)),
                             QUrl(QStringLiteral("file:///x")), QVariant(), QStringList{QStringLiteral("a")}};
    const QVariant back = tw::propertyListFromData(tw::dataFromPropertyList(input, PropertyListFormat::Binary));
    const QVariantList expected{qint64(-7), qint64(7), qint64(8), qint64(9), QVariantList{QStringLiteral("a")}};
    EXPECT_EQ(back.toList(), expected);

    tw::Error error;
    // At the root there is no container to leave the value out of, so the same URL that was
    // dropped above now fails the write.
    EXPECT_TRUE(tw::dataFromPropertyList(QUrl(QStringLiteral("file:///x")), PropertyListFormat::Xml, &error).isEmpty());
    EXPECT_EQ(error.code, tw::kPropertyListWriteInvalidError);
}

TEST(PropertyListTest, MalformedInputIsAnErrorNotACrash)
{
    const QByteArray binary = tw::dataFromPropertyList(everyType(), PropertyListFormat::Binary);
    // A binary list ends with a 32-byte trailer whose last eight bytes are the big-endian position
    // of the offset table. Filled with 0x7f, they name a position far beyond any real data.
    QByteArray corruptOffsets = binary;
    // Point the trailer's offset-table position past the end of the data.
    for (int i = corruptOffsets.size() - 8; i < corruptOffsets.size(); ++i)
        corruptOffsets[i] = char(0x7f);
    // The binary format can carry a NUL inside a key or a string.
    const QByteArray withNames = tw::dataFromPropertyList(
        QVariantMap{{QStringLiteral("keyQkey"), QStringLiteral("valZval")}}, PropertyListFormat::Binary);
    // Swapping one byte for another keeps every length and offset true, so the NUL is the sole
    // fault. The letters were picked to occur once: a seven-character ASCII string opens with the
    // marker 0x57, which is neither Q (0x51) nor Z (0x5A).
    QByteArray nulInKey = withNames, nulInValue = withNames;
    nulInKey.replace('Q', '\0');
    nulInValue.replace('Z', '\0');

    // The rows fail at different stages: no data, no known format, broken nesting, a trailer cut
    // or absent, a bad offset, and sound structure with a forbidden character.
    const struct {
        const char *name;
        QByteArray data;
    } rows[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("garbage<<")},
        {"unclosed xml", QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key><string>b</dict>")},
        {"truncated binary", binary.left(binary.size() - 7)},
        {"header only", QByteArray("bplist00")},
        {"corrupt trailer", corruptOffsets},
        {"NUL in a key", nulInKey},
        {"NUL in a string", nulInValue},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        tw::Error error;
        EXPECT_FALSE(tw::propertyListFromData(row.data, &error).isValid());
        EXPECT_EQ(error.domain, tw::kCocoaErrorDomain);
        EXPECT_EQ(error.code, tw::kPropertyListReadCorruptError);
    }
}

// An XML list reads the same in every Unicode form XML allows, with or
// without a byte-order mark; a list whose text does not decode is malformed.
TEST(PropertyListTest, XmlListsReadInEveryUnicodeForm)
{
    // The characters take two, three and four bytes in UTF-8, and the last needs a surrogate pair
    // in UTF-16, so a reader that mishandles width or pairs gets a different name.
    const QVariantMap expected{{QStringLiteral("Name"), QStringLiteral("Caf\u00e9 \u2615 \U0001F600")},
                               {QStringLiteral("Count"), qint64(3)}};
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n<!DOCTYPE plist PUBLIC "
                                       "\"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                       "<plist version=\"1.0\"><dict><key>Name</key><string>Caf\u00e9 \u2615 "
                                       "\U0001F600</string><key>Count</key><integer>3</integer></dict></plist>\n");
    // The declared name and the real encoding are separate arguments because plain "UTF-16" leaves
    // the byte order to the mark, while "UTF-16LE" states it and goes without one.
    const auto encode = [&xml](const char *name, QStringConverter::Encoding encoding, bool bom) {
        QStringEncoder encoder(encoding, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        return QByteArray(encoder.encode(xml.arg(QLatin1String(name))));
    };
    QByteArray loneSurrogate = encode("UTF-16", QStringConverter::Utf16LE, true);
    // U+1F600 is D83D DE00 in UTF-16, so its high half is stored as 3D D8 in little-endian order.
    // An equals sign is 3D 00 and does not match.
    const qsizetype emoji = loneSurrogate.indexOf(QByteArray("\x3D\xD8", 2));
    // A failed search gives -1, and the writes below would then damage other bytes.
    ASSERT_GT(emoji, 0);
    loneSurrogate[emoji + 2] = 'x'; // the high half followed by no low half
    loneSurrogate[emoji + 3] = 0;

    const struct {
        const char *name;
        QByteArray data;
        bool readable;
    } rows[] = {
        {"UTF-16 LE with a mark", encode("UTF-16", QStringConverter::Utf16LE, true), true},
        {"UTF-16 BE with a mark", encode("UTF-16", QStringConverter::Utf16BE, true), true},
        {"UTF-16 LE without a mark", encode("UTF-16LE", QStringConverter::Utf16LE, false), true},
        {"UTF-16 BE without a mark", encode("UTF-16BE", QStringConverter::Utf16BE, false), true},
        {"UTF-32 LE with a mark", encode("UTF-32", QStringConverter::Utf32LE, true), true},
        {"UTF-32 BE without a mark", encode("UTF-32BE", QStringConverter::Utf32BE, false), true},
        {"UTF-8 with a mark", encode("UTF-8", QStringConverter::Utf8, true), true},
        {"UTF-16 with a lone surrogate", loneSurrogate, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        tw::Error error;
        const QVariant value = tw::propertyListFromData(row.data, &error);
        if (row.readable) {
            EXPECT_EQ(value.toMap(), expected) << error.localizedDescription.toStdString();
        } else {
            EXPECT_FALSE(value.isValid());
            EXPECT_EQ(error.code, tw::kPropertyListReadCorruptError);
        }
    }
}

// A list refused only for one of the reader's own bounds says so, in any
// Unicode form its declaration names; a list with a fault of its own does
// not, however deep it nests.
TEST(PropertyListTest, AListBeyondTheBoundsIsToldFromAMalformedOne)
{
    // With 600 levels opened, `closing` decides whether the nesting is sound: 600 balances it, 599
    // leaves one array open. `root` and `inner` place a fault outside or at the very bottom of the
    // nesting.
    const auto deepXml = [](const QByteArray &root, const QByteArray &inner, int closing) {
        return "<?xml version=\"1.0\"?><" + root + " version=\"1.0\">" + QByteArray("<array>").repeated(600) + inner
            + QByteArray("</array>").repeated(closing) + "</" + root + ">";
    };
    // Builds the same nesting but stores it in the encoding it declares, so the reader has to
    // decode the text before it can judge the depth.
    const auto declared = [](const char *name, QStringConverter::Encoding encoding, int closing) {
        const QByteArray xml = "<?xml version=\"1.0\" encoding=\"" + QByteArray(name) + "\"?><plist version=\"1.0\">"
            + QByteArray("<array>").repeated(600) + "<string>x</string>" + QByteArray("</array>").repeated(closing)
            + "</plist>";
        return QByteArray(QStringEncoder(encoding, QStringConverter::Flag::WriteBom).encode(QString::fromUtf8(xml)));
    };
    const QByteArray deepBinary = tw::test::nestedArrays(600);
    tw::test::BinaryListBuilder itself;
    // The first object added is an array whose one element is object 0, the array itself. Its
    // depth has no end, yet it counts as malformed, not as too deep.
    itself.add(itself.array({0}));
    // `beyondLimits` is true just where depth is the sole objection; a second fault anywhere, even
    // below the permitted depth, makes it false.
    const struct {
        const char *name;
        QByteArray data;
        bool beyondLimits;
    } rows[] = {
        {"XML 600 deep", deepXml("plist", "<string>x</string>", 600), true},
        {"XML 600 deep, one level left open", deepXml("plist", "<string>x</string>", 599), false},
        {"XML 600 deep, a date off the calendar", deepXml("plist", "<date>2024-13-01T00:00:00Z</date>", 600), false},
        {"XML 600 deep, not a property list", deepXml("html", "<string>x</string>", 600), false},
        {"UTF-16 XML 600 deep", declared("UTF-16", QStringConverter::Utf16LE, 600), true},
        {"UTF-32 XML 600 deep", declared("UTF-32", QStringConverter::Utf32BE, 600), true},
        {"UTF-16 XML 600 deep, one level left open", declared("UTF-16", QStringConverter::Utf16LE, 599), false},
        {"binary 600 deep", deepBinary, true},
        {"binary 600 deep, cut short", deepBinary.left(deepBinary.size() - 9), false},
        {"binary array holding itself", itself.build(), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        tw::Error error;
        EXPECT_FALSE(tw::propertyListFromData(row.data, &error).isValid());
        EXPECT_EQ(error.code, tw::kPropertyListReadCorruptError);
        // The code checked above is the same for every row, so this query alone separates the two
        // kinds of refusal.
        EXPECT_EQ(tw::isPropertyListBeyondLimits(error), row.beyondLimits) << error.localizedDescription.toStdString();
    }
}

class PropertyListFileTest : public tw::test::TempEnvironmentTest {};

TEST_F(PropertyListFileTest, WriteReplacesAtomicallyAndReadsBack)
{
    const QString path = env().homePath(QStringLiteral("settings.plist"));
    ASSERT_TRUE(tw::writePropertyListFile(path, QVariantMap{{QStringLiteral("a"), 1}}, PropertyListFormat::Xml));
    // Writing to the same path in the other format shows that the old content is replaced, not
    // merged: "a" must be gone.
    ASSERT_TRUE(tw::writePropertyListFile(path, QVariantMap{{QStringLiteral("b"), 2}}, PropertyListFormat::Binary));
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(tw::readPropertyListFile(path).toMap(), (QVariantMap{{QStringLiteral("b"), qint64(2)}}));
    // No temporary file is left beside the target.
    EXPECT_EQ(QDir(env().home()).entryList(QDir::Files), QStringList{QStringLiteral("settings.plist")});

    tw::Error error;
    EXPECT_FALSE(tw::readPropertyListFile(env().homePath(QStringLiteral("missing.plist")), &error).isValid());
    EXPECT_EQ(error.code, tw::kFileReadNoSuchFileError);
    // The parent folders do not exist, and the writer reports that instead of making them.
    EXPECT_FALSE(tw::writePropertyListFile(env().homePath(QStringLiteral("no/such/dir.plist")), QVariantMap{},
                                           PropertyListFormat::Xml, &error));
    EXPECT_EQ(error.code, tw::kFileWriteUnknownError);
}
