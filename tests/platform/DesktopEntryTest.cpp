#include "Platform/LaunchServices/DesktopEntry.h"
#include "Platform/LaunchServices/WorkspaceLinux.h"

#include <gtest/gtest.h>

using tw::DesktopEntry;
using namespace Qt::StringLiterals;

namespace {

TEST(DesktopEntryTest, ReadsGroupsKeysAndEscapes)
{
    const DesktopEntry entry = DesktopEntry::fromText(QStringLiteral("# comment\n"
                                                                     "Stray=outside any group\n"
                                                                     "[Desktop Entry]\r\n"
                                                                     "Name=a first copy, not read\n"
                                                                     "Name = Two\\sWords\\\\x\\n \n"
                                                                     "Name[de]=Zwei\n"
                                                                     "=no key\n"
                                                                     "[Broken\n"
                                                                     "Lost=yes\n"
                                                                     "[Default Applications]\n"
                                                                     "text/plain=a.desktop;b.desktop;\n"));
    EXPECT_EQ(entry.value(QStringLiteral("Name")), QStringLiteral("Two Words\\x\n"));
    EXPECT_EQ(entry.value(QStringLiteral("Name[de]")), QStringLiteral("Zwei"));
    EXPECT_EQ(entry.group().size(), 2);
    EXPECT_FALSE(entry.hasGroup(QStringLiteral("Broken")));
    EXPECT_EQ(entry.value(QStringLiteral("text/plain"), QStringLiteral("Default Applications")),
              QStringLiteral("a.desktop;b.desktop;"));
    EXPECT_TRUE(entry.group(QStringLiteral("Missing")).isEmpty());
}

TEST(DesktopEntryTest, WrittenValuesReadBackUnchanged)
{
    DesktopEntry entry;
    entry.setValue(QStringLiteral("Name"), QStringLiteral("a\\b\nc\td\re"));
    entry.setValue(QStringLiteral("Exec"), DesktopEntry::quoteExecArgument(QStringLiteral("/Apps/My \"Odd\" $App 100%/x")));
    entry.setValue(QStringLiteral("Name"), QStringLiteral("replaced\\"));
    entry.setValue(QStringLiteral("Key"), QStringLiteral("v"), QStringLiteral("Other"));

    const QString text = entry.toText();
    EXPECT_EQ(text, QStringLiteral("[Desktop Entry]\n"
                                   "Name=replaced\\\\\n"
                                   "Exec='/Apps/My \"Odd\" $App 100%%/x'\n"
                                   "\n[Other]\nKey=v\n"));
    const DesktopEntry back = DesktopEntry::fromText(text);
    EXPECT_EQ(back.value(QStringLiteral("Name")), QStringLiteral("replaced\\"));
    EXPECT_EQ(back.value(QStringLiteral("Key"), QStringLiteral("Other")), QStringLiteral("v"));
    EXPECT_EQ(DesktopEntry::splitExec(back.value(QStringLiteral("Exec"))),
              QStringList{QStringLiteral("/Apps/My \"Odd\" $App 100%%/x")}); // '%%' is a field code, left to the caller
}

// Whether GLib's key-file reader reads a file at all: one line that is not
// blank, a comment, a header or a key under a group, and it ignores the whole
// file; the reader names the first such line.
TEST(DesktopEntryTest, TheFirstLineGLibRefusesIsNamed)
{
    const struct {
        const char *what;
        QByteArray text;
        qsizetype refused;
    } rows[] = {
        {"comments, blanks, spaced and localised keys, CRLF, stray bytes",
         "# c\n\n  [A]  \r\n  k = v\r\nName[de_DE.UTF-8@euro]=x\n\xff\xfe=y\n[B]\n", 0},
        {"a byte-order mark", "\xef\xbb\xbf[A]\nk=v\n", 1},
        {"a line without '='", "[A]\nk=v\nno equals\n", 3},
        {"a key before the first group", "# c\nk=v\n[A]\n", 2},
        {"a broken header", "[A]\n[B\nk=v\n", 2},
        {"an empty key", "[A]\n=v\n", 2},
        {"a bracket in a key", "[A]\nk]=v\n", 2},
        {"an encoding other than UTF-8", "[A]\nEncoding=Legacy-Mixed\n", 2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(DesktopEntry::fromData(row.text).glibRefusedLine(), row.refused);
    }
    const DesktopEntry bom = DesktopEntry::fromData("\xef\xbb\xbf[A]\n");
    EXPECT_TRUE(bom.glibRefusal(u"/x/mimeapps.list"_s).contains(u"byte-order mark"_s));
}

// Removing a key takes every line of it, so that no earlier line of a
// repeated key comes to count in its place.
TEST(DesktopEntryTest, RemovingAKeyTakesEveryLineOfIt)
{
    DesktopEntry entry = DesktopEntry::fromData("[A]\nk=1\n# c\n[B]\nk=b\n[A]\nk=2\nj=3\n");
    EXPECT_EQ(entry.value(u"k"_s, u"A"_s), u"2"_s);
    entry.removeValue(u"k"_s, u"A"_s);
    EXPECT_EQ(entry.toData(), QByteArray("[A]\n# c\n[B]\nk=b\n[A]\nj=3\n"));
    EXPECT_EQ(entry.value(u"k"_s, u"A"_s), QString());
}

// A change rewrites one line or adds one; every other line stays as it was
// written, in its order: comments, keys read or not, lines without '=', a
// broken header with its key, escapes, CRLF ends and a missing last break.
TEST(DesktopEntryTest, AChangeTouchesOnlyItsLine)
{
    const QString file = QStringLiteral("# the user's defaults\n"
                                        "[Default Applications]\n"
                                        "image/png=a first copy, not read\n"
                                        "# kept for the old viewer\n"
                                        "image/png = old.desktop;\n"
                                        "text/x-foo=foo\\;bar.desktop;\n"
                                        "a line without an equals sign\n"
                                        "[Broken header\n"
                                        "Lost=yes\n"
                                        "\n"
                                        "[Added Associations]\n"
                                        "image/png=viewer.desktop;\n");
    const QString defaults = QStringLiteral("Default Applications");
    struct Row {
        const char *what;
        QString before;
        QString key, value, group;
        QString after;
    } rows[] = {
        {"a key that is there", file, u"image/png"_s, u"new.desktop;"_s, defaults,
         QString(file).replace(u"image/png = old.desktop;"_s, u"image/png=new.desktop;"_s)},
        {"a new key goes after the group's last key", file, u"text/html"_s, u"web.desktop;"_s, defaults,
         QString(file).replace(u"foo\\;bar.desktop;\n"_s, u"foo\\;bar.desktop;\ntext/html=web.desktop;\n"_s)},
        {"a new group goes last", file, u"k"_s, u"v"_s, u"New"_s, file + u"\n[New]\nk=v\n"_s},
        {"a header without keys", u"# c\n[A]\n# c2\n"_s, u"k"_s, u"v"_s, u"A"_s, u"# c\n[A]\nk=v\n# c2\n"_s},
        {"no final line break", u"[A]\nx=1"_s, u"y"_s, u"2"_s, u"A"_s, u"[A]\nx=1\ny=2"_s},
        {"CRLF, a key that is there", u"[A]\r\nx=1\r\n"_s, u"x"_s, u"2"_s, u"A"_s, u"[A]\r\nx=2\r\n"_s},
        {"CRLF, a new key", u"[A]\r\nx=1\r\n"_s, u"y"_s, u"2"_s, u"A"_s, u"[A]\r\nx=1\r\ny=2\r\n"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        DesktopEntry entry = DesktopEntry::fromText(row.before);
        EXPECT_EQ(entry.toText(), row.before);
        entry.setValue(row.key, row.value, row.group);
        EXPECT_EQ(entry.toText(), row.after);
        EXPECT_EQ(entry.value(row.key, row.group), row.value);
    }
}

// Blanks at either end of a value survive the round trip: a bundle path
// ending in a blank must still name that bundle when read back.
TEST(DesktopEntryTest, BlanksAtTheEndsOfAValueReadBackUnchanged)
{
    for (const QString &value : {QStringLiteral("/Apps/Foo /"), QStringLiteral("/Apps/Foo "), QStringLiteral("  lead"),
                                 QStringLiteral(" "), QStringLiteral("\t end\t ")}) {
        SCOPED_TRACE(value.toStdString());
        DesktopEntry entry;
        entry.setValue(QStringLiteral("X-Path"), value);
        EXPECT_EQ(DesktopEntry::fromText(entry.toText()).value(QStringLiteral("X-Path")), value);
    }
}

TEST(DesktopEntryTest, SplitsExecArguments)
{
    struct Row {
        QString exec;
        std::optional<QStringList> arguments;
    };
    const Row rows[] = {
        {QStringLiteral("prog --a  b"), QStringList{QStringLiteral("prog"), QStringLiteral("--a"), QStringLiteral("b")}},
        {QStringLiteral("\"/opt/my app/run\" %f"), QStringList{QStringLiteral("/opt/my app/run"), QStringLiteral("%f")}},
        {QStringLiteral("\"a\\\\b\\\"c\" \"\""), QStringList{QStringLiteral("a\\b\"c"), QString()}},
        {QStringLiteral("   "), QStringList{}},
        {QStringLiteral("\"open"), std::nullopt},
        // What launchers take besides the format's own quoting: single
        // quotes, and backslashes outside quotes.
        {QStringLiteral("sh -c 'echo ran >> \"$HOME/ran.txt\"' %U"),
         QStringList{QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo ran >> \"$HOME/ran.txt\""), QStringLiteral("%U")}},
        {QStringLiteral("a\\ b it\\'s x'y z'\"w\" ''"),
         QStringList{QStringLiteral("a b"), QStringLiteral("it's"), QStringLiteral("xy zw"), QString()}},
        {QStringLiteral("\"\\n\\$\" '\\n'"), QStringList{QStringLiteral("\\n$"), QStringLiteral("\\n")}},
        {QStringLiteral("a\tb\nc"), QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {QStringLiteral("'open"), std::nullopt},
        {QStringLiteral("end\\"), std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.exec.toStdString());
        EXPECT_EQ(DesktopEntry::splitExec(row.exec), row.arguments);
    }
}

// Every argument, quoted and put in a file, reads back unchanged (its '%'
// doubled, as a field code would be); each form chosen is one the launchers
// read alike.
TEST(DesktopEntryTest, QuotedExecArgumentsReadBackUnchanged)
{
    struct Row {
        QString argument;
        QString quoted;
    };
    const Row rows[] = {
        {QStringLiteral("--plain=1"), QStringLiteral("--plain=1")},
        {QStringLiteral("100%"), QStringLiteral("100%%")},
        {QString(), QStringLiteral("\"\"")},
        {QStringLiteral("it's a #test"), QStringLiteral("\"it's a #test\"")},
        {QStringLiteral("echo \"$HOME\" `date`"), QStringLiteral("'echo \"$HOME\" `date`'")},
        // A '$' or a backquote alone: single quotes, inside which no launcher
        // expands anything (some expand them inside double quotes).
        {QStringLiteral("price $5"), QStringLiteral("'price $5'")},
        {QStringLiteral("run `date`"), QStringLiteral("'run `date`'")},
        {QStringLiteral("back\\slash"), QStringLiteral("back\\\\slash")},
        {QStringLiteral("it's \"$x\""), QStringLiteral("it\\'s\\ \\\"\\$x\\\"")},
        {QStringLiteral("two\nlines $x"), QStringLiteral("\"two\nlines \\$x\"")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.argument.toStdString());
        EXPECT_EQ(DesktopEntry::quoteExecArgument(row.argument), row.quoted);
        DesktopEntry entry;
        entry.setValue(QStringLiteral("Exec"), QStringLiteral("prog ") + DesktopEntry::quoteExecArgument(row.argument));
        const auto back = DesktopEntry::splitExec(DesktopEntry::fromText(entry.toText()).value(QStringLiteral("Exec")));
        ASSERT_TRUE(back);
        ASSERT_EQ(back->size(), 2);
        EXPECT_EQ(QString(back->at(1)).replace(QStringLiteral("%%"), QStringLiteral("%")), row.argument);
    }
}

TEST(DesktopEntryTest, ExecOfAnApplicationEntryIsUnescapedBeforeSplitting)
{
    // A program path holding a backslash is escaped twice in the file.
    const DesktopEntry entry =
        DesktopEntry::fromText(QStringLiteral("[Desktop Entry]\nExec=\"/opt/a\\\\\\\\b/run\" --open %U\n"));
    EXPECT_EQ(tw::WorkspaceLinux::expandExec(entry.value(QStringLiteral("Exec")), QStringLiteral("/tmp/f"),
                                             entry.group(), QStringLiteral("/x.desktop")),
              (QStringList{QStringLiteral("/opt/a\\b/run"), QStringLiteral("--open"), QStringLiteral("file:///tmp/f")}));
}

} // namespace
