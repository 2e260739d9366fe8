// The editor's unit conversions and the how-to panel's model and geometry.
#include "Classes/Plugins/FilesFinder/Editor/QVRowTemplateUnits.h"
#include "Classes/Plugins/FilesFinder/HowTo/OPXFilesFinderHowToDataSource.h"
#include "Classes/Plugins/FilesFinder/HowTo/OPXHowToCellGeometry.h"

#include <gtest/gtest.h>

namespace {

using QVRowTemplateUnits::Table;

// The tables turn a raw amount into the largest unit it fills at least once. Sizes step by 1000
// and keep fractions, so 1500 becomes 1.5 of unit 1. Time spans are cut to whole units, so 172799
// seconds, one short of two days, gives 1 of unit 3. Sizes below 1 and negative spans come out as
// 0 of unit 0.
TEST(EditorUnitsTest, Conversions)
{
    struct Row {
        Table table;
        double amount;
        double base;
        int unit;
    };
    const QList<Row> rows = {
        {Table::Size, 500000000, 500, 2},
        {Table::Size, 1500, 1.5, 1},
        {Table::Size, 500, 500, 0},
        {Table::Size, 0, 0, 0},
        {Table::Size, 0.5, 0, 0},
        {Table::Size, 2e12, 2, 4},
        {Table::TimeSpan, 90, 1, 1},
        {Table::TimeSpan, 31556926, 1, 6},
        {Table::TimeSpan, 1209600, 2, 4},
        {Table::TimeSpan, 172799, 1, 3},
        {Table::TimeSpan, -5, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.amount));
        // Both start at -1, which no row expects, so a call that leaves either one unwritten fails
        // here.
        double base = -1;
        int unit = -1;
        EXPECT_FALSE(QVRowTemplateUnits::getBase(row.table, &base, &unit, row.amount).has_value());
        EXPECT_DOUBLE_EQ(base, row.base);
        EXPECT_EQ(unit, row.unit);
    }
    // The way back multiplies by the unit: 500 × 1000 × 1000 for a size, 2 × 604800 for weeks.
    EXPECT_DOUBLE_EQ(QVRowTemplateUnits::timeIntervalFromBase(Table::Size, 500, 2), 500000000);
    EXPECT_DOUBLE_EQ(QVRowTemplateUnits::timeIntervalFromBase(Table::TimeSpan, 2, 4), 1209600);

    double base = 0;
    EXPECT_EQ(QVRowTemplateUnits::getBase(Table::Size, &base, nullptr, 5)->localizedDescription,
              QStringLiteral("base and unit cannot be nil"));
    // Each index equals the number of units in its table, the first one out of range. The call
    // then answers 0 and gives its reason only through the error.
    for (const auto &[table, unit, text] : QList<std::tuple<Table, int, QString>>{
             {Table::Size, 5, QStringLiteral("unitIndex beyond max allowed bounds (5)")},
             {Table::TimeSpan, 7, QStringLiteral("unitIndex beyond max allowed bounds (7)")}}) {
        tw::Error error;
        EXPECT_EQ(QVRowTemplateUnits::timeIntervalFromBase(table, 1, unit, &error), 0);
        EXPECT_EQ(error.localizedDescription, text);
    }
    EXPECT_EQ(QVRowTemplateUnits::unitKeys(Table::Size).size(), 5);
    EXPECT_EQ(QVRowTemplateUnits::unitKeys(Table::TimeSpan).last(), QStringLiteral("years"));
}

TEST(HowToTest, StepsAndTheirGeometry)
{
    OPXFilesFinderHowToDataSource source;
    source.setLocalizedSteps({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    ASSERT_EQ(source.rowCount(), 3);
    EXPECT_FALSE(source.stepForRow(-1).has_value());
    EXPECT_FALSE(source.flags(source.index(0)) & Qt::ItemIsSelectable);
    EXPECT_EQ(source.data(source.index(1), Qt::SizeHintRole).toSize().height(), 70);

    // The height must match the size hint checked above, since the rows are stacked at multiples
    // of it.
    const qreal w = 400, h = 70;
    QStringList numbers;
    for (int row = 0; row < 3; ++row) {
        const OPXHowToStep step = *source.stepForRow(row);
        EXPECT_EQ(step.isLast, row == 2);
        const OPXHowToCellGeometry g = howToCellGeometry(step, QRectF(0, row * h, w, h));
        numbers.append(g.number);
        EXPECT_EQ(g.hasTopLine(), row == 0);
        EXPECT_EQ(g.hasNotch(), row != 0);
        EXPECT_EQ(g.hasBottomLine(), row == 2);
        EXPECT_EQ(g.square, QRectF(0, row * h, h, h));
        // The half-pixel inset puts the border at x 70.5 with width 400 - 70 - 1 = 329.
        EXPECT_EQ(g.textBorder, QRectF(h + 0.5, row * h + 0.5, w - h - 1, h));
        if (row != 0) {
            // For row 1 this is x 35, y 70 + 23.33 - 10 = 83.33.
            EXPECT_EQ(g.notch.at(1), QPointF(h / 2, row * h + h / 3 - 10));
        }
    }
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("1."), QStringLiteral("2."), QStringLiteral("3.")}));
    EXPECT_EQ(howToCellGeometry(*source.stepForRow(0), QRectF(0, 0, w, h)).topLine, QLineF(0, 0.5, w, 0.5));

    source.setLocalizedSteps({});
    EXPECT_EQ(source.rowCount(), 0);
}

} // namespace

#include "Classes/Plugins/FilesFinder/Editor/QVOnlyIntegerValueFormatter.h"

namespace {

TEST(EditorUnitsTest, IntegerFormatter)
{
    QVOnlyIntegerValueFormatter formatter;
    // Empty text passes so that a field can be cleared, and spaces around a number are ignored. A
    // sign or a space without digits fails, even as the start of a longer entry.
    const QList<std::pair<const char *, bool>> rows = {
        {"", true}, {"500", true}, {" 42 ", true}, {"-3", true}, {"+7", true},
        {"1.5", false}, {"12a", false}, {"-", false}, {" ", false}, {"1 2", false},
    };
    for (const auto &[text, valid] : rows)
        EXPECT_EQ(formatter.isPartialStringValid(QString::fromLatin1(text)), valid) << text;
}

} // namespace
