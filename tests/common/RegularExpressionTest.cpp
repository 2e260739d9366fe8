// The regular-expression category with the patterns its callers use: the wipe
// tool's progress, the maintenance volume names and battery profile names.

#include "Common/LUNLogger.h"
#include "Common/LUNRegularExpressionAdditions.h"

#include <gtest/gtest.h>

namespace {

// At "100%" the first alternative fails at the leading 1, since neither one nor two digits are
// followed by a percent sign there, so "100%" matches whole. Without the second alternative the
// match would start one digit later and give "00%".
const QString kPercent = QStringLiteral("\\d{1,2}%|100%");
// The three pairs of brackets are groups 1 to 3, so group 2 is the middle number and group 4 does
// not exist.
const QString kTime = QStringLiteral("(\\d{1,3}):([0-5]?\\d):([0-5]?\\d)");

TEST(RegularExpressionTest, AllMatchesAndFirstMatch)
{
    // A null time means that no time is expected, and the result must then be a null string, not
    // merely an empty one.
    struct Row { const char *text; QStringList percents; const char *time; };
    const Row rows[] = {
        {"0% 10% 20% 25% ..... 0:10:33", {QStringLiteral("0%"), QStringLiteral("10%"), QStringLiteral("20%"), QStringLiteral("25%")}, "0:10:33"},
        {"100%", {QStringLiteral("100%")}, nullptr},
        {"Erasing 7% 12:05:00 left", {QStringLiteral("7%")}, "12:05:00"},
        {"no progress here", {}, nullptr},
        {"", {}, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        const QString text = QString::fromUtf8(row.text);
        EXPECT_EQ(lun_componentsMatchedByRegex(text, kPercent), row.percents);
        const QString time = lun_stringByMatching(text, kTime);
        if (row.time)
            EXPECT_EQ(time, QString::fromUtf8(row.time));
        else
            EXPECT_TRUE(time.isNull());
    }
    // Capture groups of the first match; a group that does not exist gives none.
    EXPECT_EQ(lun_stringByMatching(QStringLiteral("at 1:02:03 and 4:05:06"), kTime, 2), QStringLiteral("02"));
    EXPECT_TRUE(lun_stringByMatching(QStringLiteral("1:02:03"), kTime, 4).isNull());
    // A match of nothing is an empty, not a null, string.
    EXPECT_EQ(lun_stringByMatching(QStringLiteral("abc"), QStringLiteral("x*")), QString(QLatin1String("")));
    // QString compares null and empty as equal, so the comparison above cannot tell them apart and
    // isNull() has to be asked separately.
    EXPECT_FALSE(lun_stringByMatching(QStringLiteral("abc"), QStringLiteral("x*")).isNull());
}

TEST(RegularExpressionTest, MatchesAnywhere)
{
    struct Row { const char *text; const char *pattern; bool matches; };
    // The search is case-sensitive and not anchored: "V2" is found in mid-text, while "V" alone
    // fails because \w needs one more character.
    const Row rows[] = {
        {"Mail V2 data", "V\\w", true},
        {"MailData", "V\\w", false},
        {"V", "V\\w", false},
        {"-- ^ --", "[A-z0-9]", true},  // ^ lies between Z and a
        {"  ", "[A-z0-9]", false},
        {"", "[A-z0-9]", false},
        {"é7", "[A-z0-9]", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(lun_isMatchedByRegex(QString::fromUtf8(row.text), QString::fromUtf8(row.pattern)), row.matches);
    }
}

TEST(RegularExpressionTest, InvalidPatternMatchesNothingAndIsLoggedOnce)
{
    QStringList lines;
    LUNLogger::logger().setWriter([&](const QString &line) { lines.append(line); });
    const QString broken = QStringLiteral("([unclosed");
    // Three rounds of three functions make nine calls with the same pattern, yet one log line is
    // expected, so the functions share the record of what was reported.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(lun_isMatchedByRegex(QStringLiteral("[unclosed"), broken));
        EXPECT_TRUE(lun_componentsMatchedByRegex(QStringLiteral("x"), broken).isEmpty());
        EXPECT_TRUE(lun_stringByMatching(QStringLiteral("x"), broken).isNull());
    }
    // The writer holds a reference to the local list. It is removed before the ASSERT, which may
    // leave the test early and would otherwise keep a dangling reference in the logger.
    LUNLogger::logger().setWriter(nullptr);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(broken));
}

} // namespace
