/*
 * Checks how text with "<b>" marks becomes plain text with emphasised ranges, first in the free
 * functions and then in the text field built on the same idea. One function strips the marks,
 * another collects the marked parts, and a third finds those parts again in the plain text.
 * Because the parts are searched for by content, their original position is not kept.
 */
#include "CommonUI/LUNAccentText.h"
#include "CommonUI/ui/LUNAccentTextField.h"

#include <gtest/gtest.h>

namespace {

TEST(LUNAccentText, ParsingTable)
{
    // A range is a start and a length: "Remove " has 7 characters and "12 MB" has 5, which gives
    // {7, 5}. An empty mark yields a part but no range.
    struct Row {
        QString tagged;
        QString plain;
        QStringList parts;
        QList<LUNTextRange> ranges;
    } rows[] = {
        {QStringLiteral("Remove <b>12 MB</b> now"), QStringLiteral("Remove 12 MB now"),
         {QStringLiteral("12 MB")}, {{7, 5}}},
        // The earlier occurrence of the emphasised text takes the emphasis.
        {QStringLiteral("a <b>a</b>"), QStringLiteral("a a"), {QStringLiteral("a")}, {{0, 1}}},
        {QStringLiteral("plain text"), QStringLiteral("plain text"), {}, {}},
        {QStringLiteral("x <b></b> y"), QStringLiteral("x  y"), {QString()}, {}},
        // Text before any "<b>" that ends with "</b>" counts too.
        {QStringLiteral("lead</b> and <b>tail</b>"), QStringLiteral("lead and tail"),
         {QStringLiteral("lead"), QStringLiteral("tail")}, {{0, 4}, {9, 4}}},
        // An unclosed mark emphasises nothing.
        {QStringLiteral("open <b>end"), QStringLiteral("open end"), {}, {}},
        {QStringLiteral("<b>one</b> and <b>two</b>"), QStringLiteral("one and two"),
         {QStringLiteral("one"), QStringLiteral("two")}, {{0, 3}, {8, 3}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tagged.toStdString());
        EXPECT_EQ(LUNAccentPureString(row.tagged), row.plain);
        EXPECT_EQ(LUNAccentBoldComponents(row.tagged), row.parts);
        // The expected plain text and parts are passed in, not the computed ones, so a fault in
        // the earlier steps does not show up here too.
        EXPECT_EQ(LUNAccentRanges(row.plain, row.parts), row.ranges);
    }
}

TEST(LUNAccentTextField, ShowsPlainTextWithAccentedParts)
{
    LUNAccentTextField field;
    // "<then>" is not a mark, so it must survive as ordinary text.
    field.setStringValue(QStringLiteral("Remove <b>12 MB</b> now & <then>"));
    EXPECT_EQ(field.stringValue(), QStringLiteral("Remove 12 MB now & <then>"));
    EXPECT_EQ(field.taggedString(), QStringLiteral("Remove <b>12 MB</b> now & <then>"));
    EXPECT_EQ(field.emphasisedRanges(), (QList<LUNTextRange>{{7, 5}}));
    // The shown text escapes the plain text and carries no colour until one is set.
    EXPECT_TRUE(field.text().contains(QStringLiteral("&lt;then&gt;")));
    EXPECT_FALSE(field.text().contains(QStringLiteral("color:")));

    field.setAccentColor(QColor(28, 135, 225));
    // The colour appears in hexadecimal: 28, 135 and 225 are 1c, 87 and e1.
    EXPECT_TRUE(field.text().contains(QStringLiteral("color:#1c87e1\">12 MB</span>")));
    EXPECT_TRUE(field.boldFont().bold());
}

} // namespace
