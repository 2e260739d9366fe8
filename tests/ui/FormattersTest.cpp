#include "core/Formatters/OPXCharacterSetFormatters.h"
#include "core/Formatters/OPXFileSizeFormatter.h"
#include "core/Formatters/OPXIsFileExistTransformer.h"
#include "core/Formatters/OPXLastDateAccessTransformer.h"
#include "core/Formatters/OPXTimeRemaining.h"
#include "core/Formatters/OPXTimeRemainingFormatter.h"
#include "core/Formatters/OPXTimeRemainingTransformer.h"
#include "core/Formatters/QVFileSizeValueTransformer.h"
#include "core/ui/Controls/OPXFormatterValidator.h"

#include "Common/LUNByteCountFormatter.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QUrl>

namespace {

TEST(OPXTimeRemaining, RowsAndFilling)
{
    struct Row {
        qint64 minutes;
        int hours, rest;
        const char *key;
    } rows[] = {
        {0, 0, 0, "%d hours %d minutes"},    {1, 0, 1, "%d hours %d minutes"},
        {60, 1, 0, "%d hours %d minutes"},   {61, 1, 1, "%d hour %d minute"},
        {62, 1, 2, "%d hour %d minutes"},    {119, 1, 59, "%d hour %d minutes"},
        {121, 2, 1, "%d hours %d minute"},   {180, 3, 0, "%d hours %d minutes"},
        {-61, -1, -1, "%d hours %d minutes"},
    };
    OPXTimeRemainingTransformer transformer;
    OPXTimeRemainingFormatter formatter;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.minutes);
        const auto parts = OPXTimeRemaining::parts(row.minutes, false);
        EXPECT_EQ(parts.hours, row.hours);
        EXPECT_EQ(parts.minutes, row.rest);
        EXPECT_EQ(parts.key, QString::fromLatin1(row.key));
        EXPECT_EQ(OPXTimeRemaining::parts(row.minutes, true).key, QString::fromLatin1(row.key) + QStringLiteral(" left"));
        const QString expected = OPXTimeRemaining::fillIntegers(parts.key, {row.hours, row.rest});
        EXPECT_EQ(transformer.transformedValue(row.minutes).toString(), expected);
        EXPECT_EQ(formatter.stringForObjectValue(row.minutes), expected + QStringLiteral(" left"));
    }
    EXPECT_EQ(OPXTimeRemaining::fillIntegers(QStringLiteral("%d hour %d minute"), {1, 1}),
              QStringLiteral("1 hour 1 minute"));
    // A missing value counts as 0; a text passes the formatter unchanged.
    EXPECT_EQ(transformer.transformedValue(QVariant()).toString(), QStringLiteral("0 hours 0 minutes"));
    EXPECT_EQ(formatter.stringForObjectValue(QStringLiteral("soon")), QStringLiteral("soon"));
}

TEST(OPXCharacterSetFormatters, PartialStrings)
{
    OPXOnlyDigitsFormatter digits;
    OPXOnlyDigitsAndLettersFormatter digitsAndLetters;
    QVOnlyCharactersFromatter letters;
    struct Row {
        QString text;
        bool digits, digitsAndLetters, letters;
    } rows[] = {
        {QString(), true, true, true},
        {QStringLiteral("0123"), true, true, false},
        {QStringLiteral("\u0663\u0664"), true, true, false}, // Arabic-Indic digits
        {QStringLiteral("Abc"), false, true, true},
        {QStringLiteral("e\u0301t\u00e9"), false, true, true}, // combining mark
        {QStringLiteral("ab 12\tc"), false, true, false},
        {QStringLiteral("ab-12"), false, false, false},
        {QStringLiteral("12/"), false, false, false},
        {QStringLiteral("\U0001D400"), false, true, true}, // a letter outside the BMP
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(digits.isPartialStringValid(row.text), row.digits);
        EXPECT_EQ(digitsAndLetters.isPartialStringValid(row.text), row.digitsAndLetters);
        EXPECT_EQ(letters.isPartialStringValid(row.text), row.letters);
    }
    EXPECT_EQ(digits.stringForObjectValue(QStringLiteral("12")), QStringLiteral("12"));
    EXPECT_EQ(digits.stringForObjectValue(12), std::nullopt);
    QVariant value;
    EXPECT_TRUE(letters.getObjectValue(value, QStringLiteral("abc")));
    EXPECT_EQ(value, QVariant(QStringLiteral("abc")));
}

TEST(OPXFormatterValidator, RefusedKeystrokesNeverReachTheField)
{
    QLineEdit field;
    field.setValidator(new OPXFormatterValidator(std::make_shared<OPXOnlyDigitsFormatter>(), &field));
    QTest::keyClicks(&field, QStringLiteral("1a2-3"));
    EXPECT_EQ(field.text(), QStringLiteral("123"));
}

TEST(QVFileSizeValueTransformer, SizesAndMissingValues)
{
    QVFileSizeValueTransformer transformer;
    OPXFileSizeFormatter formatter;
    for (const QVariant &value : {QVariant(qint64(0)), QVariant(qint64(1234567)), QVariant()}) {
        const QString expected = value.isValid() ? LUNByteCountFormatter::stringFromByteCount(value.toLongLong(), 0)
                                                 : QStringLiteral("--");
        EXPECT_EQ(transformer.transformedValue(value).toString(), expected);
        EXPECT_EQ(formatter.stringForObjectValue(value), expected);
    }
}

class FileTransformers : public tw::test::TempEnvironmentTest {};

TEST_F(FileTransformers, ExistenceFollowsTheFileSystem)
{
    tw::test::TreeBuilder tree(env().base());
    const QString path = tree.file(QStringLiteral("doc.txt"), "x");
    OPXIsFileExistTransformer transformer;
    EXPECT_TRUE(transformer.transformedValue(QUrl::fromLocalFile(path)).toBool());
    QFile::remove(path);
    EXPECT_FALSE(transformer.transformedValue(QUrl::fromLocalFile(path)).toBool());
    EXPECT_FALSE(transformer.transformedValue(QVariant()).toBool());
}

TEST(OPXLastDateAccessTransformer, PhrasesAndMissingValue)
{
    OPXLastDateAccessTransformer transformer;
    EXPECT_EQ(transformer.transformedValue(QVariant()).toString(), QStringLiteral("not determined"));
    const QDateTime now(QDate(2024, 5, 20), QTime(12, 0));
    EXPECT_EQ(OPXLastDateAccessTransformer::relativePhrase(now.addSecs(-30), now), QStringLiteral("just now"));
    EXPECT_EQ(OPXLastDateAccessTransformer::relativePhrase(now.addSecs(-120), now), QStringLiteral("2 minutes ago"));
    EXPECT_EQ(OPXLastDateAccessTransformer::relativePhrase(now.addDays(-3), now), QStringLiteral("3 days ago"));
    EXPECT_EQ(OPXLastDateAccessTransformer::relativePhrase(now.addDays(-800), now), QStringLiteral("2 years ago"));
}

} // namespace
