/*
 * Checks how byte counts become text, both through the static stringFromByteCount and through an
 * instance that holds a count style. The style picks the step between units: 1000 for style 0,
 * 1024 for style 1, and no scaling for the other styles tried here. The decimal separator follows
 * QLocale's default, which the whole process shares, so the fixture sets it before each test. The
 * last case runs two styles on two threads to show that the calls do not mix them.
 */
#include "Common/LUNByteCountFormatter.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>
#include <atomic>
#include <thread>

namespace {

// The tests read "." as the decimal separator unless they set a locale.
class LUNByteCountFormatterTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    // Without this, the German locale set by one test would stay in force for other suites in the
    // same process.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

struct Row {
    qint64 count;
    qint64 style;
    const char *text;
};

} // namespace

TEST_F(LUNByteCountFormatterTest, FormatsCounts)
{
    // At most one decimal is shown, and a zero decimal is dropped: 1049 / 1000 = 1.049 rounds to
    // 1.0 and reads "1 KB", while 1051 gives 1.051, then 1.1.
    const Row rows[] = {
        // style 0: steps of 1000
        {0, 0, "0 bytes"},
        {999, 0, "999 bytes"},
        {1000, 0, "1 KB"},
        {1500, 0, "1.5 KB"},
        {1049, 0, "1 KB"},
        {999000, 0, "999 KB"},
        {999500, 0, "1 MB"},        // scaled first, then rounded
        {1000000, 0, "1 MB"},
        {2500000000, 0, "2.5 GB"},
        {1250, 0, "1.2 KB"},        // ties go to the even digit
        {1350, 0, "1.4 KB"},
        {1050, 0, "1 KB"},
        {1051, 0, "1.1 KB"},
        {Q_INT64_C(9223372036854775807), 0, "9.2 EB"},
        // style 1: steps of 1024
        {1023, 1, "1023 bytes"},
        {1024, 1, "1 KB"},
        {1572864, 1, "1.5 MB"},
        // any other style: never scaled
        {5000000, 2, "5000000 bytes"},
        {5000000, -1, "5000000 bytes"},
        // negative counts stay bytes
        {-5, 0, "-5 bytes"},
        {-5000, 1, "-5000 bytes"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.count << " style " << row.style);
        EXPECT_EQ(LUNByteCountFormatter::stringFromByteCount(row.count, row.style),
                  QString::fromLatin1(row.text));
    }
}

TEST_F(LUNByteCountFormatterTest, InstanceObjectValuesAndParsing)
{
    LUNByteCountFormatter formatter;
    EXPECT_EQ(formatter.countStyle(), 0);
    formatter.setCountStyle(1);
    // Whole and floating-point numbers are both accepted, but a string is refused even when its
    // text is a number.
    EXPECT_EQ(formatter.stringForObjectValue(QVariant(2048)), std::optional(QStringLiteral("2 KB")));
    EXPECT_EQ(formatter.stringForObjectValue(QVariant(2048.0)), std::optional(QStringLiteral("2 KB")));
    EXPECT_EQ(formatter.stringForObjectValue(QVariant(QStringLiteral("2048"))), std::nullopt);
    EXPECT_EQ(formatter.stringForObjectValue(QVariant()), std::nullopt);

    QVariant value;
    QString error;
    EXPECT_FALSE(formatter.getObjectValue(&value, QStringLiteral("2 KB"), &error));
    EXPECT_EQ(error, QStringLiteral("Method not implemented."));
    // The error pointer is optional: the call still just returns false.
    EXPECT_FALSE(formatter.getObjectValue(&value, QStringLiteral("2 KB"), nullptr));
}

TEST_F(LUNByteCountFormatterTest, UsesTheLocaleDecimalSeparator)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(LUNByteCountFormatter::stringFromByteCount(1500, 0), QStringLiteral("1,5 KB"));
    // An unscaled count gets no group separators, though German would usually write 5.000.000.
    EXPECT_EQ(LUNByteCountFormatter::stringFromByteCount(5000000, 2), QStringLiteral("5000000 bytes"));
}

// Two threads with different styles at once each get their own style.
TEST_F(LUNByteCountFormatterTest, ConcurrentClassCallsKeepTheirStyle)
{
    std::atomic<int> wrong{0};
    auto run = [&](qint64 style, const QString &expected) {
        for (int i = 0; i < 20000; ++i) {
            if (LUNByteCountFormatter::stringFromByteCount(1572864, style) != expected)
                ++wrong;
        }
    };
    // The count is chosen so that a mixed-up style shows: 1572864 / 1000000 is about 1.57, shown
    // as 1.6, but 1572864 / 1048576 is exactly 1.5.
    std::thread decimal(run, 0, QStringLiteral("1.6 MB"));
    std::thread binary(run, 1, QStringLiteral("1.5 MB"));
    decimal.join();
    binary.join();
    // The threads only count mismatches; the one assertion runs after both joins, when the counter
    // can no longer change.
    EXPECT_EQ(wrong.load(), 0);
}
