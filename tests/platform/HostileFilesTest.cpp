// Hostile and broken files through every reader that meets them: property
// lists (binary and XML) read from frames, bundles, string tables and
// preference files, and desktop entries. Each is refused with its reason
// and the process goes on.
#include "Platform/Foundation/BinaryPropertyListBounds.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/LaunchServices/DesktopEntry.h"
#include "Platform/XPC/XPCFrame.h"
#include "tests/support/HostilePropertyLists.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QtEndian>

using tw::test::BinaryListBuilder;

namespace {

// Builds one helper frame: a four-byte big-endian length, then the payload. The length leaves out
// its own four bytes, so a 5-byte payload gives 00 00 00 05 and 9 bytes in total.
QByteArray frame(const QByteArray &payload)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), bytes.data());
    return bytes + payload;
}

} // namespace

class HostileFilesTest : public tw::test::TempEnvironmentTest {};

// Sends every hostile list through five readers. Three of them report an error whose text must
// contain the row's reason; the frame reader shows just an error state, and the bundle shows an
// empty dictionary.
TEST_F(HostileFilesTest, HostileBinaryListsAreRefusedByEveryReader)
{
    tw::test::TreeBuilder tree(env().homePath(QStringLiteral("Hostile")));
    int n = 0;
    for (const tw::test::HostileList &row : tw::test::hostilePropertyLists()) {
        // Names the row in any failure message. The checks below are EXPECTs, so one bad row does
        // not hide the ones after it.
        SCOPED_TRACE(row.name);
        tw::Error error;
        EXPECT_FALSE(tw::propertyListFromData(row.bytes, &error).isValid());
        EXPECT_EQ(error.code, tw::kPropertyListReadCorruptError);
        EXPECT_TRUE(error.localizedDescription.contains(row.reason)) << error.localizedDescription.toStdString();

        // A helper frame.
        tw::xpc::FrameReader reader;
        // The length prefix matches the payload, so the refusal comes from the payload itself and
        // not from a frame that is still incomplete. The reader is new for each row, so no bytes
        // or error carry over.
        reader.append(frame(row.bytes));
        EXPECT_FALSE(reader.next().has_value());
        EXPECT_TRUE(reader.hasError());

        // A bundle's Info.plist, a preference file, a binary string table.
        const QString bundle = QStringLiteral("App%1.app").arg(++n);
        // The counter gives each row its own paths, App1.app and com.acme.1.plist for the first,
        // so no row reads a file written for another.
        tree.file(bundle + QStringLiteral("/Contents/Info.plist"), row.bytes);
        EXPECT_TRUE(tw::Bundle(tree.path(bundle)).infoDictionary().isEmpty());
        tree.file(QStringLiteral("com.acme.%1.plist").arg(n), row.bytes);
        tw::Error fileError;
        EXPECT_FALSE(tw::readPropertyListFile(tree.path(QStringLiteral("com.acme.%1.plist").arg(n)), &fileError).isValid());
        EXPECT_TRUE(fileError.localizedDescription.contains(row.reason));
        tw::Error tableError;
        EXPECT_TRUE(tw::StringTable::fromData(row.bytes, &tableError).isEmpty());
        EXPECT_TRUE(tableError.localizedDescription.contains(row.reason));
    }
}

// Tests both sides of each limit: 64 passes and 65 fails for frames, 512 passes and 513 fails for
// files. Depth 65 shows the two limits are separate, as the frame check refuses the list while the
// general reader still returns it.
TEST(PropertyListBoundsTest, DepthIsBoundedExactlyAtTheLimit)
{
    struct Row {
        int depth;
        bool frameAccepts; // the helper's frames: 64 levels
        bool fileAccepts;  // everything else: 512 levels
    } rows[] = {{1, true, true}, {64, true, true}, {65, false, true}, {512, false, true}, {513, false, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.depth);
        const QByteArray list = tw::test::nestedArrays(row.depth);
        QString reason;
        // Default bounds, given as empty braces, carry the frame limit of 64.
        EXPECT_EQ(tw::binaryPropertyListWithinBounds(list, {}, &reason), row.frameAccepts);
        if (!row.frameAccepts)
            EXPECT_EQ(reason, QStringLiteral("nested deeper than 64"));
        tw::Error error;
        const QVariant value = tw::propertyListFromData(list, &error);
        EXPECT_EQ(value.isValid(), row.fileAccepts) << error.localizedDescription.toStdString();
        if (!row.fileAccepts)
            EXPECT_TRUE(error.localizedDescription.contains(QStringLiteral("nested deeper than 512")));
        // The same depth written as XML reads the same way.
        QVariant nested = QVariantList{};
        // Starts at 1 because the empty list is already one level: depth 3 wraps it twice, and
        // depth 1 leaves it as it is.
        for (int i = 1; i < row.depth; ++i)
            nested = QVariantList{nested};
        const QByteArray xml = tw::dataFromPropertyList(nested, tw::PropertyListFormat::Xml);
        EXPECT_EQ(tw::propertyListFromData(xml).isValid(), row.fileAccepts);
    }
}

// Each index the checker bounds (a reference, the top object, an object's
// offset at either end, a container's member count): at its limit the list is
// refused (the hostile-list table holds these too), one step back it reads.
TEST(PropertyListBoundsTest, EveryIndexIsBoundedExactlyAtItsLimit)
{
    for (const tw::test::BoundaryList &row : tw::test::boundaryPropertyLists()) {
        SCOPED_TRACE(row.name);
        QString reason;
        // Each row holds a pair of lists for one limit. The refused one must fail for the stated
        // reason, so a list that is broken in some other way does not pass the test by accident.
        EXPECT_FALSE(tw::binaryPropertyListWithinBounds(row.refused, {}, &reason));
        EXPECT_TRUE(reason.contains(row.reason)) << reason.toStdString();
        EXPECT_TRUE(tw::binaryPropertyListWithinBounds(row.accepted, {}, &reason)) << reason.toStdString();
        // The bounds check alone does not prove a list readable, so the accepted one is also
        // parsed in full.
        EXPECT_TRUE(tw::propertyListFromData(row.accepted).isValid());
    }
}

TEST(PropertyListBoundsTest, XmlNestedFarTooDeepIsRefusedBeforeParsing)
{
    // libplist's recursion overflowed the stack on this one.
    const QByteArray xml = "<plist version=\"1.0\">" + QByteArray("<array>").repeated(200000)
        + QByteArray("</array>").repeated(200000) + "</plist>";
    tw::Error error;
    EXPECT_FALSE(tw::propertyListFromData(xml, &error).isValid());
    // The text names the depth limit, which tells this refusal apart from a general parse error.
    EXPECT_TRUE(error.localizedDescription.contains(QStringLiteral("nested deeper than 512")));
    // Empty elements and closing tags do not count.
    const QByteArray flat = "<plist version=\"1.0\"><array>" + QByteArray("<array/><dict></dict>").repeated(2000)
        + "</array></plist>";
    // 2000 repeats of two elements make 4000 members, all directly inside one array. A depth count
    // that rose at each opening dict and did not fall at its closing tag would reach 2000 here and
    // refuse the list.
    EXPECT_EQ(tw::propertyListFromData(flat).toList().size(), 4000);
}

TEST(PropertyListBoundsTest, SharedObjectsAreCountedNotRefused)
{
    // Other writers may share containers; a modest list of them reads in
    // full, every reference expanded.
    const QVariant value = tw::propertyListFromData(tw::test::doublingArrays(10));
    ASSERT_TRUE(value.isValid());
    // Walks the value with an explicit stack instead of recursion. Lists are unpacked and
    // everything else counts as a leaf, so ten doublings give 2 to the power of 10, or 1024.
    int leaves = 0;
    QVariantList pending{value};
    while (!pending.isEmpty()) {
        const QVariant item = pending.takeLast();
        if (item.typeId() == QMetaType::QVariantList)
            pending += item.toList();
        else
            ++leaves;
    }
    EXPECT_EQ(leaves, 1024);
    // The helper's frames refuse shared containers outright.
    QString reason;
    // Two doublings are far below any depth limit, so the sharing itself is what gets refused.
    EXPECT_FALSE(tw::binaryPropertyListWithinBounds(tw::test::doublingArrays(2), {}, &reason));
    EXPECT_EQ(reason, QStringLiteral("a container is referenced twice"));

    const QVariantMap shared{{QStringLiteral("a"), QStringLiteral("same")}, {QStringLiteral("b"), QStringLiteral("same")},
                             {QStringLiteral("c"), QVariantList{}}, {QStringLiteral("d"), QVariantList{}}};
    // The map holds two equal strings and two equal empty arrays. The writer must store each array
    // as an object of its own; merging them would make its output fail the frame check with the
    // reason tested above.
    const QByteArray binary = tw::dataFromPropertyList(shared, tw::PropertyListFormat::Binary);
    EXPECT_TRUE(tw::binaryPropertyListWithinBounds(binary));
    EXPECT_EQ(tw::propertyListFromData(binary), QVariant(shared));
}

// Covers real calendar rules and odd spellings of the element. February 29 passes in 2024, a leap
// year, and fails in 2023; space around the date is allowed, but unpadded months and hour 24 are
// not. The character reference &#49; stands for the digit 1, so that row also means month 13, and
// a space inside the tag must not hide the date from the check.
TEST(PropertyListBoundsTest, XmlDatesOutsideTheCalendarAreRefused)
{
    struct Row {
        const char *date;
        bool accepted;
    } rows[] = {
        {"<date>2024-02-29T13:14:15Z</date>", true},
        {"<date>\n  2001-01-01T00:00:00Z </date>", true},
        {"<date>2024-13-01T00:00:00Z</date>", false},
        {"<date>2024-00-10T00:00:00Z</date>", false},
        {"<date>2023-02-29T00:00:00Z</date>", false},
        {"<date>2024-01-01T24:00:00Z</date>", false},
        {"<date>2024-1-1T00:00:00Z</date>", false},
        {"<date>2024-&#49;3-01T00:00:00Z</date>", false},
        {"<date >2024-13-01T00:00:00Z</date>", false},
        {"<date/>", false},
        {"<date>2024-01-01T00:00:00Z", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.date);
        // The date is a dictionary value here, so the check has to find it inside the document. In
        // the last row the date is never closed and runs into the dictionary's closing tag.
        const QByteArray xml = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                                                 "<dict><key>when</key>")
            + row.date + "</dict></plist>";
        tw::Error error;
        const QVariant value = tw::propertyListFromData(xml, &error);
        EXPECT_EQ(value.isValid(), row.accepted) << error.localizedDescription.toStdString();
        // Even the empty and unclosed dates must give the calendar reason, not a general parse
        // error.
        if (!row.accepted)
            EXPECT_TRUE(error.localizedDescription.contains(QStringLiteral("outside the calendar")));
    }
}

TEST(DesktopEntryHostileTest, ManyKeysOrGroupsReadInOnePass)
{
    // Both took half a minute when every key and group was searched for.
    QByteArray keys = "[Desktop Entry]\n";
    // One text puts 150000 keys into a single group, the other makes 150000 groups of one key, so
    // both kinds of lookup meet a large table. No time limit is asserted; a search per line would
    // show as a very slow test.
    QByteArray groups;
    for (int i = 0; i < 150000; ++i) {
        const QByteArray number = QByteArray::number(i);
        keys += "Key" + number + "=v\n";
        groups += "[Group " + number + "]\nKey=" + number + "\n";
    }
    EXPECT_EQ(tw::DesktopEntry::fromText(QString::fromLatin1(keys)).group().size(), 150000);
    const tw::DesktopEntry many = tw::DesktopEntry::fromText(QString::fromLatin1(groups));
    // The first and last groups are read back, so entries at both ends must survive with their own
    // values.
    EXPECT_EQ(many.value(QStringLiteral("Key"), QStringLiteral("Group 149999")), QStringLiteral("149999"));
    EXPECT_EQ(many.value(QStringLiteral("Key"), QStringLiteral("Group 0")), QStringLiteral("0"));
}

// Spaces and tabs around a value are trimmed, but a vertical tab or a no-break space belongs to
// it. Known escapes are decoded, so \s both \s becomes two spaces, the word and two spaces. A
// backslash before any other character, or at the very end, stays as written.
TEST(DesktopEntryHostileTest, EveryEscapedCharacterSurvivesARoundTrip)
{
    struct Row {
        const char *line;  // as written in the file
        QString value;     // as read
    } rows[] = {
        {"Name=a\\vb", QStringLiteral("a\\vb")},
        {"Name=end\v", QStringLiteral("end\v")},
        {"Name=\\\u00A0x\u00A0", QStringLiteral("\\\u00A0x\u00A0")},
        {"Name=\u00A0lead", QStringLiteral("\u00A0lead")},
        {"Name=\\s both \\s", QStringLiteral("  both  ")},
        {"Name=tab\\tnew\\nline\\rback\\\\", QStringLiteral("tab\tnew\nline\rback\\")},
        {"Name  =  trimmed \t", QStringLiteral("trimmed")},
        {"Name=trailing\\", QStringLiteral("trailing\\")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line);
        // The rows are UTF-8, where a no-break space takes two bytes; reading them as Latin-1
        // would turn it into two characters.
        const tw::DesktopEntry entry =
            tw::DesktopEntry::fromText(QStringLiteral("[Desktop Entry]\n") + QString::fromUtf8(row.line) + QStringLiteral("\n"));
        EXPECT_EQ(entry.value(QStringLiteral("Name")), row.value);
        // Writing must escape whatever reading would trim or decode, or the second read would
        // differ. Comparing the two texts as well shows that repeated saves do not keep changing
        // the file.
        const tw::DesktopEntry again = tw::DesktopEntry::fromText(entry.toText());
        EXPECT_EQ(again.value(QStringLiteral("Name")), row.value);
        EXPECT_EQ(again.toText(), entry.toText());
    }
}
