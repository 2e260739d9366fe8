// The predicate type: parsing, printing and their round trips.
#include "Platform/Foundation/Predicate.h"

#include <gtest/gtest.h>

namespace {

using tw::Predicate;
using Op = Predicate::Operator;

// Each predicate is printed, parsed and printed again. Comparing both the value and the second
// text catches a printer that drops a type, an option or a grouping as well as a parser that
// misreads one.
TEST(PredicateTest, PrintedTextParsesBackToTheSamePredicate)
{
    // The 250 milliseconds fit the three decimals that a printed date carries, so the date can
    // still compare equal after the round trip.
    const QDateTime date = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 250), Qt::UTC);
    // The values are picked to upset a simple reader: quotes, a backslash right before the closing
    // quote, AND and OR inside a string, a line break and a tab, a number beyond 32 bits, and
    // 0.25, which a double holds exactly. The compounds cover an OR nested in an AND and an AND
    // with no parts at all.
    const QList<Predicate> cases = {
        Predicate::comparison(QStringLiteral("file_name"), Op::Equal, QStringLiteral("say \"hi\""), 3),
        Predicate::comparison(QStringLiteral("file_path"), Op::Contains, QStringLiteral("C:\\dir\\"), 3),
        Predicate::comparison(QStringLiteral("file_name"), Op::BeginsWith, QStringLiteral("a AND b OR c"), 1),
        Predicate::comparison(QStringLiteral("file_name"), Op::EndsWith, QStringLiteral("line\nbreak\ttab"), 2),
        Predicate::comparison(QStringLiteral("creation_date"), Op::Like, date),
        Predicate::comparison(QStringLiteral("file_size"), Op::GreaterOrEqual, qint64(9000000000)),
        Predicate::comparison(QStringLiteral("ratio"), Op::Less, 0.25),
        Predicate::andPredicate({Predicate::comparison(QStringLiteral("a"), Op::Equal, QStringLiteral("1")),
                                 Predicate::orPredicate({Predicate::comparison(QStringLiteral("b"), Op::NotEqual, qint64(2)),
                                                         Predicate::comparison(QStringLiteral("c"), Op::In, QStringLiteral("x"), 3)}),
                                 Predicate::comparison(QStringLiteral("d"), Op::Matches, date)}),
        Predicate::andPredicate({}),
    };
    for (const Predicate &predicate : cases) {
        const QString text = predicate.predicateFormat();
        SCOPED_TRACE(text.toStdString());
        tw::Error error;
        const Predicate parsed = Predicate::fromFormat(text, &error);
        // This has to be an ASSERT: it prints the parser's reason and leaves the test, since
        // comparing an invalid predicate would say nothing more.
        ASSERT_TRUE(parsed.isValid()) << error.localizedDescription.toStdString();
        EXPECT_EQ(parsed, predicate);
        EXPECT_EQ(parsed.predicateFormat(), text);
    }
}

TEST(PredicateTest, PrintsThePlatformsForms)
{
    // The reference date is the start of 2001 in UTC, so this is 00:16:40 on that day, and it
    // prints as 1000.000.
    const QDateTime date = tw::dateWithTimeIntervalSinceReferenceDate(1000);
    EXPECT_EQ(Predicate::comparison(QStringLiteral("k"), Op::Like, date).predicateFormat(),
              QStringLiteral("k LIKE CAST(1000.000, \"NSDate\")"));
    // Single quotes are accepted on input but the printer uses double quotes, inside which the
    // apostrophe needs no escape.
    EXPECT_EQ(Predicate::fromFormat(QStringLiteral("file_name ==[cd] 'x\\'y'")).predicateFormat(),
              QStringLiteral("file_name ==[cd] \"x'y\""));
    EXPECT_EQ(Predicate::fromFormat(QStringLiteral("(a == 1 OR b == 2) AND c == 3")).predicateFormat(),
              QStringLiteral("(a == 1 OR b == 2) AND c == 3"));
    // AND binds tighter than OR; chains read as one compound.
    const Predicate mixed = Predicate::fromFormat(QStringLiteral("a == 1 or b == 2 && c == 3 OR d == 4"));
    // The text mixes a lower-case or with && to show that both spellings are read. It groups as a,
    // then b with c, then d, which makes three parts under one OR.
    ASSERT_EQ(mixed.type(), Predicate::Type::Or);
    EXPECT_EQ(mixed.subpredicates().size(), 3);
    // The printer adds parentheses around the inner AND even though the input had none.
    EXPECT_EQ(mixed.predicateFormat(), QStringLiteral("a == 1 OR (b == 2 AND c == 3) OR d == 4"));
    EXPECT_EQ(Predicate::fromFormat(QStringLiteral("a beginswith[c] \"x\"")).op(), Op::BeginsWith);
}

// Bad text must be answered with an invalid predicate and a filled error, not with a crash or a
// partly parsed result.
TEST(PredicateTest, BadTextGivesAnErrorValue)
{
    // The last text is balanced and would be fine with one pair of parentheses; it is refused for
    // its 500 levels of nesting. A bare word on the right, as in a == b, is refused too, and so is
    // a date of 1e300 seconds.
    const QStringList bad = {
        QString(),
        QStringLiteral("file_name =="),
        QStringLiteral("file_name == \"unterminated"),
        QStringLiteral("file_name ==[x] \"a\""),
        QStringLiteral("== \"a\""),
        QStringLiteral("a == 1 AND"),
        QStringLiteral("(a == 1"),
        QStringLiteral("a == 1)"),
        QStringLiteral("a ~ 1"),
        QStringLiteral("a == CAST(1, \"NSString\")"),
        QStringLiteral("a == CAST(1e300, \"NSDate\")"),
        QStringLiteral("a == b"),
        QString(QStringLiteral("(")).repeated(500) + QStringLiteral("a == 1") + QString(QStringLiteral(")")).repeated(500),
    };
    for (const QString &text : bad) {
        // The cut to 60 characters keeps the trace of the deeply nested text readable.
        SCOPED_TRACE(text.left(60).toStdString());
        tw::Error error;
        EXPECT_FALSE(Predicate::fromFormat(text, &error).isValid());
        EXPECT_FALSE(error.localizedDescription.isEmpty());
    }
}

} // namespace

namespace {

TEST(PredicateTest, Evaluation)
{
    const QDateTime date(QDate(2024, 5, 6), QTime(7, 8), Qt::UTC);
    // The name holds a plain e followed by a combining accent, while the rows below use the single
    // accented letter, so a match needs the two forms treated as equal.
    const QVariantMap object = {
        {QStringLiteral("name"), QStringLiteral("Cafe\u0301 Notes.TXT")},
        {QStringLiteral("size"), QVariant::fromValue<quint64>(500000000)},
        {QStringLiteral("used"), date},
        {QStringLiteral("types"), QStringList{QStringLiteral("public.mpeg-4"), QStringLiteral("public.movie")}},
    };
    // IN holds here when the key's text contains the literal. MATCHES must cover the whole text,
    // so TXT alone fails. On a list, == asks for one equal element and != is its opposite. A
    // missing key fails even !=, and so does comparing a number with text or a date with a number.
    // The date row brackets 736672080, which is 8526 days, 7 hours and 8 minutes after the
    // reference date.
    const QList<std::pair<const char *, bool>> rows = {
        {"name BEGINSWITH \"Caf\u00e9\"", true},
        {"name BEGINSWITH \"caf\u00e9\"", false},
        {"name BEGINSWITH[c] \"caf\u00e9\"", true},
        {"name BEGINSWITH[cd] \"cafe\"", true},
        {"name BEGINSWITH \"Cafe \"", false},
        {"name IN[cd] \"notes\"", true},
        {"name CONTAINS \"notes\"", false},
        {"name ENDSWITH[c] \".txt\"", true},
        {"name ==[cd] \"cafe notes.txt\"", true},
        {"name !=[cd] \"\"", true},
        {"name LIKE[c] \"caf* ?otes.txt\"", true},
        {"name LIKE \"*.doc\"", false},
        {"name MATCHES \".*TXT\"", true},
        {"name MATCHES \"TXT\"", false},
        {"size > 500000000", false},
        {"size >= 500000000", true},
        {"size < 500000000.5", true},
        {"size == \"500000000\"", false},
        {"types == \"public.movie\"", true},
        {"types != \"public.movie\"", false},
        {"types != \"public.audio\"", true},
        {"missing == \"x\" OR size > 1", true},
        {"missing != \"x\"", false},
        {"used > CAST(736672000, \"NSDate\") AND used < CAST(736672100, \"NSDate\")", true},
        {"used > 5", false},
    };
    for (const auto &[text, expected] : rows) {
        SCOPED_TRACE(text);
        const Predicate predicate = Predicate::fromFormat(QString::fromUtf8(text));
        ASSERT_TRUE(predicate.isValid());
        // QVariantMap::value gives an invalid QVariant for an absent key, which is how the rows
        // with "missing" reach the predicate.
        EXPECT_EQ(predicate.evaluate([&object](const QString &key) { return object.value(key); }), expected);
    }
    // A default-constructed predicate rejects everything, even when the lookup has a value for any
    // key.
    EXPECT_FALSE(Predicate().evaluate([](const QString &) { return QVariant(1); }));
}

} // namespace
