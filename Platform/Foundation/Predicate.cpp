/*
 * Turns predicate text into a tree of comparisons joined by AND and OR, evaluates such a tree
 * against values fetched by key, and writes it back as text. Parsing splits the whole text into
 * tokens first, then a recursive-descent parser builds the tree, and the first failure becomes the
 * reported error. Evaluation walks the tree and picks a comparison rule from the types of the
 * attribute and the constant; types that don't go together give false. The writer uses the same
 * operator table, string escapes and date form that the parser reads, so the two sides must change
 * together.
 */
#include "Platform/Foundation/Predicate.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

#include <cmath>
#include <optional>

namespace tw {

namespace {

constexpr double kReferenceDateOffset = 978307200.0; // 2001-01-01 UTC in Unix seconds
// The top level has depth 0 and each '(' adds one, so 64 nested parentheses are accepted and the
// 65th fails. The limit bounds the recursion, which would otherwise grow with the input and could
// exhaust the stack.
constexpr int kMaxNesting = 64;

const QString kPredicateErrorDomain = QStringLiteral("NSCocoaErrorDomain");
constexpr qint64 kPredicateParseError = 2048; // the format-parse error code

// One spelling per word operator, shared by Parser::parseOperator() and Predicate::operatorText(),
// so that what is written can be read again.
struct OperatorName {
    Predicate::Operator op;
    const char *text;
};

// Word operators, as written and as read (case-insensitive).
constexpr OperatorName kWordOperators[] = {
    {Predicate::Operator::BeginsWith, "BEGINSWITH"}, {Predicate::Operator::Contains, "CONTAINS"},
    {Predicate::Operator::EndsWith, "ENDSWITH"},     {Predicate::Operator::Like, "LIKE"},
    {Predicate::Operator::Matches, "MATCHES"},       {Predicate::Operator::In, "IN"},
};

enum class TokenKind { End, Word, String, Number, Symbol, LeftParen, RightParen, Comma, Options };

// For a String, text holds the content with quotes removed and escapes resolved; for Options, what
// stood between the brackets. Parentheses, commas and End leave it empty. The position is an index
// into the source text and is used in error messages.
struct Token {
    TokenKind kind = TokenKind::End;
    QString text;
    int position = 0;
};

// Digits and dots can't start a word, which leaves them to the number branch of tokenize().
bool isWordStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('$') || c == QLatin1Char('@');
}

// The dot belongs to the word, so a key path such as a.b arrives as a single token.
bool isWordPart(QChar c)
{
    return isWordStart(c) || c.isDigit() || c == QLatin1Char('.');
}

// Good for one parse() call: the token list and the index are not reset. The grammar, loosest
// binding first, is parseOr, parseAnd, parsePrimary, parseComparison. Methods report trouble
// through m_failure, not through their return value, so a returned predicate means nothing until
// m_failure has been checked.
class Parser {
public:
    explicit Parser(const QString &text) : m_text(text) {}

    Predicate parse(Error *error)
    {
        if (!tokenize())
            return fail(error);
        Predicate result = parseOr(0);
        if (!m_failure.isEmpty())
            return fail(error);
        // The grammar stops at the first token it can't continue with, so leftovers have to be
        // refused here. In "a == 1 b == 2" the first comparison parses and the error is reported
        // at 7, where b stands.
        if (peek().kind != TokenKind::End) {
            setFailure(QStringLiteral("Unexpected text"), peek().position);
            return fail(error);
        }
        return result;
    }

private:
    Predicate fail(Error *error)
    {
        // The caller may pass null when it doesn't need the reason. Both texts go into one arg()
        // call, which substitutes in a single pass, so a "%2" inside the user's text is left as it
        // is.
        if (error)
            *error = Error(kPredicateErrorDomain, kPredicateParseError,
                           QStringLiteral("Unable to parse the format string \"%1\": %2").arg(m_text, m_failure));
        return {};
    }

    void setFailure(const QString &what, int position)
    {
        // The first failure wins. Callers that unwind after it often see an unexpected token too
        // and report that, which would hide the real cause.
        if (m_failure.isEmpty())
            m_failure = QStringLiteral("%1 at %2").arg(what).arg(position);
    }

    // Fills m_tokens from the whole text, or sets the failure and returns false. On success the
    // list ends with an End token, which peek() and next() rely on to stay within the list.
    bool tokenize()
    {
        int i = 0;
        const int n = int(m_text.size());
        while (i < n) {
            const QChar c = m_text.at(i);
            if (c.isSpace()) {
                ++i;
                continue;
            }
            Token token;
            token.position = i;
            // Either quote opens a string and only the same one closes it, so "it's" needs no
            // escape.
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                const QChar quote = c;
                QString value;
                ++i;
                bool closed = false;
                while (i < n) {
                    const QChar d = m_text.at(i);
                    if (d == quote) {
                        closed = true;
                        ++i;
                        break;
                    }
                    if (d == QLatin1Char('\\')) {
                        // A backslash as the very last character has nothing to escape; leaving
                        // the loop with closed still false reports the string as unterminated.
                        if (i + 1 >= n)
                            break;
                        // Only n, t and r have a special meaning; any other escaped character
                        // stands for itself. One level of backslashes is used up here, so a LIKE
                        // pattern that needs \* must be written "\\*" in the format text.
                        const QChar e = m_text.at(i + 1);
                        if (e == QLatin1Char('n'))
                            value.append(QLatin1Char('\n'));
                        else if (e == QLatin1Char('t'))
                            value.append(QLatin1Char('\t'));
                        else if (e == QLatin1Char('r'))
                            value.append(QLatin1Char('\r'));
                        else
                            value.append(e);
                        i += 2;
                        continue;
                    }
                    value.append(d);
                    ++i;
                }
                if (!closed) {
                    setFailure(QStringLiteral("Unterminated string"), token.position);
                    return false;
                }
                token.kind = TokenKind::String;
                token.text = value;
            } else if (c.isDigit() || ((c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('.'))
                                       && i + 1 < n && (m_text.at(i + 1).isDigit() || m_text.at(i + 1) == QLatin1Char('.')))) {
                // The scan is loose and leaves validation to parseNumber(): "1.2.3" becomes one
                // token and is refused there. A sign continues the number only straight after e or
                // E, so "1e-5" is one token while "1-5" gives 1 and -5.
                int j = i + 1;
                while (j < n && (m_text.at(j).isDigit() || m_text.at(j) == QLatin1Char('.')
                                 || m_text.at(j) == QLatin1Char('e') || m_text.at(j) == QLatin1Char('E')
                                 || ((m_text.at(j) == QLatin1Char('-') || m_text.at(j) == QLatin1Char('+'))
                                     && (m_text.at(j - 1) == QLatin1Char('e') || m_text.at(j - 1) == QLatin1Char('E')))))
                    ++j;
                token.kind = TokenKind::Number;
                token.text = m_text.mid(i, j - i);
                i = j;
            } else if (isWordStart(c)) {
                int j = i + 1;
                while (j < n && isWordPart(m_text.at(j)))
                    ++j;
                token.kind = TokenKind::Word;
                token.text = m_text.mid(i, j - i);
                i = j;
            } else if (c == QLatin1Char('(')) {
                token.kind = TokenKind::LeftParen;
                ++i;
            } else if (c == QLatin1Char(')')) {
                token.kind = TokenKind::RightParen;
                ++i;
            } else if (c == QLatin1Char(',')) {
                token.kind = TokenKind::Comma;
                ++i;
            } else if (c == QLatin1Char('[')) {
                // The letters between the brackets are not checked here; parseComparison() does
                // that, as it knows what they may mean.
                const int close = int(m_text.indexOf(QLatin1Char(']'), i));
                if (close < 0) {
                    setFailure(QStringLiteral("Unterminated options"), i);
                    return false;
                }
                token.kind = TokenKind::Options;
                token.text = m_text.mid(i + 1, close - i - 1);
                i = close + 1;
            } else {
                // The first entry that fits is taken, so the two-character symbols must come
                // before the one-character ones; otherwise "<=" would be read as "<" followed by
                // "=".
                static const QStringList symbols = {
                    QStringLiteral("=="), QStringLiteral("!="), QStringLiteral("<>"), QStringLiteral("<="),
                    QStringLiteral(">="), QStringLiteral("=<"), QStringLiteral("=>"), QStringLiteral("&&"),
                    QStringLiteral("||"), QStringLiteral("="),  QStringLiteral("<"),  QStringLiteral(">"),
                };
                bool matched = false;
                for (const QString &symbol : symbols) {
                    if (QStringView(m_text).mid(i).startsWith(symbol)) {
                        token.kind = TokenKind::Symbol;
                        token.text = symbol;
                        i += int(symbol.size());
                        matched = true;
                        break;
                    }
                }
                if (!matched) {
                    setFailure(QStringLiteral("Unexpected character '%1'").arg(c), i);
                    return false;
                }
            }
            m_tokens.append(token);
        }
        Token end;
        // An error at the end of the input thus points just behind the last character.
        end.position = n;
        m_tokens.append(end);
        return true;
    }

    const Token &peek() const { return m_tokens.at(m_index); }
    // Stays on the End token once it is reached, so callers may take several tokens in a row and
    // check them afterwards.
    Token next() { return m_tokens.at(m_index < m_tokens.size() - 1 ? m_index++ : m_index); }

    // Only Word tokens qualify, so the quoted string "AND" remains an ordinary value.
    bool isKeyword(const Token &token, const char *word) const
    {
        return token.kind == TokenKind::Word && token.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    bool isAnd(const Token &t) const { return isKeyword(t, "AND") || (t.kind == TokenKind::Symbol && t.text == QLatin1String("&&")); }
    bool isOr(const Token &t) const { return isKeyword(t, "OR") || (t.kind == TokenKind::Symbol && t.text == QLatin1String("||")); }

    // AND binds tighter than OR because each part is a complete parseAnd(): "a == 1 OR b == 2 AND
    // c == 3" becomes OR(a, AND(b, c)). A chain of ORs gives one flat node, and a single part is
    // returned without a wrapper.
    Predicate parseOr(int depth)
    {
        QList<Predicate> parts{parseAnd(depth)};
        while (m_failure.isEmpty() && isOr(peek())) {
            next();
            parts.append(parseAnd(depth));
        }
        return parts.size() == 1 ? parts.first() : Predicate::orPredicate(parts);
    }

    Predicate parseAnd(int depth)
    {
        QList<Predicate> parts{parsePrimary(depth)};
        // Checking m_failure stops the loop at the first error instead of parsing on from a
        // position that no longer makes sense.
        while (m_failure.isEmpty() && isAnd(peek())) {
            next();
            parts.append(parsePrimary(depth));
        }
        return parts.size() == 1 ? parts.first() : Predicate::andPredicate(parts);
    }

    Predicate parsePrimary(int depth)
    {
        if (!m_failure.isEmpty())
            return {};
        if (depth > kMaxNesting) {
            setFailure(QStringLiteral("Nesting too deep"), peek().position);
            return {};
        }
        if (isKeyword(peek(), "TRUEPREDICATE") || isKeyword(peek(), "FALSEPREDICATE")) {
            // The constants are compounds without parts: evaluate() finds an empty AND true and an
            // empty OR false, and predicateFormat() turns them back into these two words.
            const bool truePredicate = isKeyword(next(), "TRUEPREDICATE");
            return truePredicate ? Predicate::andPredicate({}) : Predicate::orPredicate({});
        }
        if (peek().kind == TokenKind::LeftParen) {
            next();
            Predicate inner = parseOr(depth + 1);
            // If the inner part failed, the parser may stand on any token and this message may not
            // apply; setFailure() then keeps the earlier one.
            if (peek().kind != TokenKind::RightParen) {
                setFailure(QStringLiteral("Missing ')'"), peek().position);
                return {};
            }
            next();
            return inner;
        }
        return parseComparison();
    }

    // Alternative spellings collapse into one operator, for instance "=" and "==" or "=<" and
    // "<=". The symbols && and || are not comparisons and give nullopt, which the caller reports
    // as a missing operator.
    std::optional<Predicate::Operator> parseOperator(const Token &token) const
    {
        using Op = Predicate::Operator;
        if (token.kind == TokenKind::Symbol) {
            const QString &s = token.text;
            if (s == QLatin1String("==") || s == QLatin1String("="))
                return Op::Equal;
            if (s == QLatin1String("!=") || s == QLatin1String("<>"))
                return Op::NotEqual;
            if (s == QLatin1String("<"))
                return Op::Less;
            if (s == QLatin1String(">"))
                return Op::Greater;
            if (s == QLatin1String("<=") || s == QLatin1String("=<"))
                return Op::LessOrEqual;
            if (s == QLatin1String(">=") || s == QLatin1String("=>"))
                return Op::GreaterOrEqual;
            return std::nullopt;
        }
        for (const OperatorName &name : kWordOperators) {
            if (isKeyword(token, name.text))
                return name.op;
        }
        return std::nullopt;
    }

    // Reads key path, operator, optional [options] and value, in that order. The key path must be
    // on the left; a constant there is an error.
    Predicate parseComparison()
    {
        const Token key = next();
        // AND and OR are words too, so without this check "a == 1 AND AND b == 2" would take the
        // second AND for a key path and complain about b instead.
        if (key.kind != TokenKind::Word || isAnd(key) || isOr(key)) {
            setFailure(QStringLiteral("Expected a key path"), key.position);
            return {};
        }
        const Token opToken = next();
        const std::optional<Predicate::Operator> op = parseOperator(opToken);
        if (!op) {
            setFailure(QStringLiteral("Expected an operator"), opToken.position);
            return {};
        }
        int options = 0;
        if (peek().kind == TokenKind::Options) {
            const Token optionToken = next();
            // Letters may come in any order and repeat, but only in lower case; "[]" means no
            // options. They are accepted after any operator, although only string comparisons use
            // them.
            for (const QChar c : optionToken.text) {
                if (c == QLatin1Char('c'))
                    options |= Predicate::CaseInsensitive;
                else if (c == QLatin1Char('d'))
                    options |= Predicate::DiacriticInsensitive;
                else {
                    setFailure(QStringLiteral("Unknown option '%1'").arg(c), optionToken.position);
                    return {};
                }
            }
        }
        const QVariant value = parseValue();
        if (!m_failure.isEmpty())
            return {};
        return Predicate::comparison(key.text, *op, value, options);
    }

    // Text without a dot or exponent stays a 64-bit integer, because a double can't hold every
    // integer above 2^53. An integer too large for that, such as 9223372036854775808, falls
    // through and becomes a double.
    QVariant parseNumber(const Token &token)
    {
        bool ok = false;
        if (!token.text.contains(QLatin1Char('.')) && !token.text.contains(QLatin1Char('e'))
            && !token.text.contains(QLatin1Char('E'))) {
            const qlonglong integer = token.text.toLongLong(&ok);
            if (ok)
                return QVariant::fromValue<qint64>(integer);
        }
        const double number = token.text.toDouble(&ok);
        // Catches malformed text such as "1.2.3" and values beyond the range of a double such as
        // 1e999.
        if (!ok || !std::isfinite(number)) {
            setFailure(QStringLiteral("Bad number"), token.position);
            return {};
        }
        return number;
    }

    // Accepts a string, a number or a CAST to a date. Any other word fails, so a comparison can't
    // have a second key path on its right.
    QVariant parseValue()
    {
        const Token token = next();
        switch (token.kind) {
        case TokenKind::String:
            return token.text;
        case TokenKind::Number:
            return parseNumber(token);
        case TokenKind::Word:
            if (isKeyword(token, "CAST")) {
                if (next().kind != TokenKind::LeftParen) {
                    setFailure(QStringLiteral("Expected '(' after CAST"), token.position);
                    return {};
                }
                const Token seconds = next();
                if (seconds.kind != TokenKind::Number) {
                    setFailure(QStringLiteral("Expected a number in CAST"), seconds.position);
                    return {};
                }
                const QVariant interval = parseNumber(seconds);
                // All three tokens are taken before the check. That works on short input as well,
                // since next() keeps returning End.
                const Token comma = next();
                const Token type = next();
                const Token close = next();
                if (comma.kind != TokenKind::Comma || type.kind != TokenKind::String
                    || type.text != QLatin1String("NSDate") || close.kind != TokenKind::RightParen) {
                    setFailure(QStringLiteral("Only CAST(<number>, \"NSDate\") is understood"), token.position);
                    return {};
                }
                // parseNumber() has already set the failure.
                if (!interval.isValid())
                    return {};
                // The number counts seconds from the reference date, so CAST(0, "NSDate") is
                // 2001-01-01 00:00 UTC.
                const QDateTime date = dateWithTimeIntervalSinceReferenceDate(interval.toDouble());
                if (!date.isValid()) {
                    setFailure(QStringLiteral("Date out of range"), seconds.position);
                    return {};
                }
                return date;
            }
            break;
        default:
            break;
        }
        setFailure(QStringLiteral("Expected a value"), token.position);
        return {};
    }

    QString m_text;
    QList<Token> m_tokens;
    int m_index = 0;
    // Empty means that nothing has failed; the text doubles as the error flag.
    QString m_failure;
};

// Counterpart of the string branch in tokenize(): each escape written here is resolved there to
// the same character, so a new escape has to be added in both places.
QString quoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out.append(QLatin1Char('"'));
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out.append(QLatin1Char('\\')).append(c);
        else if (c == QLatin1Char('\n'))
            out.append(QLatin1String("\\n"));
        else if (c == QLatin1Char('\t'))
            out.append(QLatin1String("\\t"));
        else if (c == QLatin1Char('\r'))
            out.append(QLatin1String("\\r"));
        else
            out.append(c);
    }
    out.append(QLatin1Char('"'));
    return out;
}

// Writes a constant in a form parseValue() reads. Dates get three decimals, which matches the
// millisecond resolution of QDateTime.
QString valueText(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return quoted(value.toString());
    case QMetaType::QDateTime:
        return QStringLiteral("CAST(%1, \"NSDate\")")
            .arg(QString::number(timeIntervalSinceReferenceDate(value.toDateTime()), 'f', 3));
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest digits that read back as the same double, so 0.1 stays "0.1". A whole value
        // such as 3.0 is written "3" and read back as an integer; sameValue() treats the two as
        // equal.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
        return QString::number(value.toULongLong());
    default:
        return quoted(value.toString());
    }
}

// Equality of constants for Predicate::operator==. A string equals only a string and a date only a
// date; without these checks the QVariant conversions would make "5" equal to 5. An integer and a
// double with the same value are equal.
bool sameValue(const QVariant &a, const QVariant &b)
{
    const int ta = a.metaType().id();
    const int tb = b.metaType().id();
    if (ta == QMetaType::QString || tb == QMetaType::QString)
        return ta == tb && a.toString() == b.toString();
    if (ta == QMetaType::QDateTime || tb == QMetaType::QDateTime)
        return ta == tb && a.toDateTime() == b.toDateTime();
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    if (ta == QMetaType::Double || tb == QMetaType::Double)
        return a.toDouble() == b.toDouble();
    return a.toLongLong() == b.toLongLong();
}

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Gives both sides of a string comparison a common form, so the plain QString operations can be
// used on the result.
QString foldedText(const QString &text, int options)
{
    // ASCII text is its own decomposed form and carries no marks; its case
    // folding is its lower case. Most names are ASCII, and a query compares
    // every entry it walks.
    if (isAscii(text))
        return options & Predicate::CaseInsensitive ? text.toLower() : text;
    // Done even without options, so that a precomposed é and an e followed by a combining accent
    // compare equal. It also splits the accent off the letter, which the removal of marks below
    // depends on: é becomes e plus a mark, then e.
    QString folded = text.normalized(QString::NormalizationForm_D);
    if (options & Predicate::DiacriticInsensitive) {
        QString stripped;
        stripped.reserve(folded.size());
        for (const QChar c : folded) {
            if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_SpacingCombining
                && c.category() != QChar::Mark_Enclosing)
                stripped.append(c);
        }
        folded = stripped;
    }
    if (options & Predicate::CaseInsensitive)
        folded = folded.toCaseFolded();
    return folded;
}

// Bool counts as a number, so a true attribute equals the constant 1.
bool isNumber(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// Needs only == and < from T. Operators without an ordering meaning give false, so CONTAINS on a
// number or a date never matches.
template <class T>
bool compareOrdered(const T &a, const T &b, Predicate::Operator op)
{
    using O = Predicate::Operator;
    switch (op) {
    case O::Equal: return a == b;
    case O::NotEqual: return !(a == b);
    case O::Less: return a < b;
    case O::Greater: return b < a;
    case O::LessOrEqual: return !(b < a);
    case O::GreaterOrEqual: return !(a < b);
    default: return false;
    }
}

bool compareNumbers(const QVariant &a, const QVariant &b, Predicate::Operator op)
{
    // Integers are compared as integers, since 9007199254740993 and 9007199254740992 would become
    // the same double.
    const bool integers = a.metaType().id() != QMetaType::Double && a.metaType().id() != QMetaType::Float
        && b.metaType().id() != QMetaType::Double && b.metaType().id() != QMetaType::Float;
    if (integers) {
        const bool aUnsigned = a.metaType().id() == QMetaType::ULongLong || a.metaType().id() == QMetaType::ULong;
        const bool bUnsigned = b.metaType().id() == QMetaType::ULongLong || b.metaType().id() == QMetaType::ULong;
        // Narrower unsigned types fit into a signed 64-bit integer. When just one side is a 64-bit
        // unsigned type, the comparison falls through to double, so that -1 isn't turned into a
        // huge unsigned number.
        if (!aUnsigned && !bUnsigned)
            return compareOrdered(a.toLongLong(), b.toLongLong(), op);
        if (aUnsigned && bUnsigned)
            return compareOrdered(a.toULongLong(), b.toULongLong(), op);
    }
    return compareOrdered(a.toDouble(), b.toDouble(), op);
}

bool likeMatches(const QString &text, const QString &pattern)
{
    // Wildcard match with backtracking to the last star: * any run, ? one
    // character, a backslash takes the next character literally.
    const qsizetype n = text.size(), m = pattern.size();
    // starP is the position of the last star in the pattern, or -1, and starT is where the text
    // after its run begins. For "abcbd" and "a*bd" the star first takes nothing, "bd" fails at c,
    // and the star grows to "b" and then "bc", after which "bd" matches to the end.
    qsizetype t = 0, p = 0, starP = -1, starT = 0;
    while (t < n) {
        if (p < m) {
            const QChar pc = pattern.at(p);
            if (pc == QLatin1Char('*')) {
                starP = p++;
                starT = t;
                continue;
            }
            // A backslash at the end of the pattern has nothing to escape and is compared as an
            // ordinary character below. An escaped character that doesn't match goes on to the
            // backtracking step.
            if (pc == QLatin1Char('\\') && p + 1 < m) {
                if (pattern.at(p + 1) == text.at(t)) {
                    p += 2;
                    ++t;
                    continue;
                }
            } else if (pc == QLatin1Char('?') || pc == text.at(t)) {
                ++p;
                ++t;
                continue;
            }
        }
        if (starP < 0)
            return false;
        // Let the last star take one more character and try the rest of the pattern again. Earlier
        // stars need no second try, because the last one can absorb whatever they would.
        p = starP + 1;
        t = ++starT;
    }
    // The text is used up, and only stars can match the empty remainder.
    while (p < m && pattern.at(p) == QLatin1Char('*'))
        ++p;
    return p == m;
}

bool compareStrings(const QString &attribute, const QString &constant, Predicate::Operator op, int options)
{
    using O = Predicate::Operator;
    // The options are applied to both sides here, so the operators below need no variants for case
    // or marks.
    const QString a = foldedText(attribute, options);
    const QString b = foldedText(constant, options);
    switch (op) {
    case O::BeginsWith: return a.startsWith(b);
    case O::EndsWith: return a.endsWith(b);
    case O::Contains:
    case O::In: return a.contains(b);
    case O::Like: return likeMatches(a, b);
    case O::Matches: {
        // The pattern must match the whole text: "b" doesn't match "abc", but ".*b.*" does. An
        // invalid expression gives false rather than an error. The expression is built on each
        // call, which counts when many entries are compared.
        const QRegularExpression expression(QRegularExpression::anchoredPattern(b));
        return expression.isValid() && expression.match(a).hasMatch();
    }
    default: return compareOrdered(a, b, op);
    }
}

// Chooses the comparison from the types of both sides. A missing attribute gives false for every
// operator, != included, and so do types that don't go together.
bool compareValues(const QVariant &attribute, const Predicate &comparison)
{
    const QVariant constant = comparison.value();
    if (!attribute.isValid() || !constant.isValid())
        return false;
    const int type = attribute.metaType().id();
    if (type == QMetaType::QStringList || type == QMetaType::QVariantList) {
        const QVariantList entries = attribute.toList();
        const bool negative = comparison.op() == Predicate::Operator::NotEqual;
        // "!=" on a list: no entry equals the constant.
        if (negative) {
            // Negating the whole any-match needs a copy with the opposite operator: for the list
            // (a, b), != "a" is false, although b on its own differs from "a". An empty list gives
            // true.
            Predicate equal = comparison;
            equal.setOp(Predicate::Operator::Equal);
            return std::none_of(entries.begin(), entries.end(), [&](const QVariant &e) { return compareValues(e, equal); });
        }
        // One matching entry is enough, so an empty list gives false.
        return std::any_of(entries.begin(), entries.end(), [&](const QVariant &e) { return compareValues(e, comparison); });
    }
    if (type == QMetaType::QDateTime || constant.metaType().id() == QMetaType::QDateTime) {
        // A date is never converted to or from a number or string, so even != is false against
        // them.
        if (type != QMetaType::QDateTime || constant.metaType().id() != QMetaType::QDateTime)
            return false;
        return compareOrdered(attribute.toDateTime(), constant.toDateTime(), comparison.op());
    }
    if (isNumber(attribute) && isNumber(constant))
        return compareNumbers(attribute, constant, comparison.op());
    if (type == QMetaType::QString && constant.metaType().id() == QMetaType::QString)
        return compareStrings(attribute.toString(), constant.toString(), comparison.op(), comparison.options());
    return false;
}

} // namespace

// Stops at the first part that settles the result, so valueForKey may not be called for each key.
// It is called once for each comparison reached, also when a key repeats.
bool Predicate::evaluate(const std::function<QVariant(const QString &key)> &valueForKey) const
{
    switch (m_type) {
    case Type::Invalid:
        return false;
    case Type::Comparison:
        return compareValues(valueForKey(m_keyPath), *this);
    case Type::And:
        return std::all_of(m_subpredicates.begin(), m_subpredicates.end(),
                           [&](const Predicate &p) { return p.evaluate(valueForKey); });
    case Type::Or:
        return std::any_of(m_subpredicates.begin(), m_subpredicates.end(),
                           [&](const Predicate &p) { return p.evaluate(valueForKey); });
    }
    return false;
}

double timeIntervalSinceReferenceDate(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset;
}

QDateTime dateWithTimeIntervalSinceReferenceDate(double seconds)
{
    // Rounding, not truncating, absorbs the small error of the floating-point sum, so a date
    // written with three decimals comes back as the same millisecond.
    const double msecs = std::round((seconds + kReferenceDateOffset) * 1000.0);
    // Converting a NaN or a value outside the 64-bit range to an integer is undefined, so these
    // are refused first. The invalid date returned here makes parseValue() report "Date out of
    // range".
    if (!std::isfinite(msecs) || std::fabs(msecs) > 8.0e15)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(msecs), Qt::UTC);
}

Predicate Predicate::comparison(const QString &keyPath, Operator op, const QVariant &value, int options)
{
    Predicate p;
    p.m_type = Type::Comparison;
    p.m_keyPath = keyPath;
    p.m_op = op;
    // Bits other than the two known options are dropped, so they can't make otherwise equal
    // predicates differ in operator==.
    p.m_options = options & (CaseInsensitive | DiacriticInsensitive);
    p.m_value = value;
    return p;
}

// An empty list is allowed and makes a predicate that is true for everything.
Predicate Predicate::andPredicate(const QList<Predicate> &subpredicates)
{
    Predicate p;
    p.m_type = Type::And;
    p.m_subpredicates = subpredicates;
    return p;
}

// An empty list is allowed and makes a predicate that is false for everything.
Predicate Predicate::orPredicate(const QList<Predicate> &subpredicates)
{
    Predicate p;
    p.m_type = Type::Or;
    p.m_subpredicates = subpredicates;
    return p;
}

Predicate Predicate::fromFormat(const QString &text, Error *error)
{
    Parser parser(text);
    return parser.parse(error);
}

// Gives one spelling per operator, so a predicate read with "=" is written with "==".
QString Predicate::operatorText(Operator op)
{
    switch (op) {
    case Operator::Equal: return QStringLiteral("==");
    case Operator::NotEqual: return QStringLiteral("!=");
    case Operator::Less: return QStringLiteral("<");
    case Operator::Greater: return QStringLiteral(">");
    case Operator::LessOrEqual: return QStringLiteral("<=");
    case Operator::GreaterOrEqual: return QStringLiteral(">=");
    default: break;
    }
    for (const OperatorName &name : kWordOperators) {
        if (name.op == op)
            return QString::fromLatin1(name.text);
    }
    return {};
}

// The order is fixed, so "[dc]" is written back as "[cd]". Without options the result is empty and
// leaves no gap after the operator.
QString Predicate::optionsText(int options)
{
    QString letters;
    if (options & CaseInsensitive)
        letters.append(QLatin1Char('c'));
    if (options & DiacriticInsensitive)
        letters.append(QLatin1Char('d'));
    return letters.isEmpty() ? QString() : QStringLiteral("[%1]").arg(letters);
}

QString Predicate::predicateFormat() const
{
    switch (m_type) {
    case Type::Invalid:
        return {};
    case Type::Comparison:
        // The single arg() call with all four texts keeps a "%1" inside the value from being
        // replaced.
        return QStringLiteral("%1 %2%3 %4").arg(m_keyPath, operatorText(m_op), optionsText(m_options), valueText(m_value));
    case Type::And:
    case Type::Or: {
        if (m_subpredicates.isEmpty())
            return m_type == Type::And ? QStringLiteral("TRUEPREDICATE") : QStringLiteral("FALSEPREDICATE");
        QStringList parts;
        for (const Predicate &sub : m_subpredicates) {
            const QString text = sub.predicateFormat();
            // Parentheses are needed only around a compound with several parts: AND(a, OR(b, c))
            // becomes "a AND (b OR c)". A compound with one part is written as just that part, so
            // reading the text back gives the same meaning but not always the same tree.
            parts.append(sub.isCompound() && sub.m_subpredicates.size() > 1 ? QStringLiteral("(%1)").arg(text) : text);
        }
        return parts.join(m_type == Type::And ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
    }
    }
    return {};
}

// Visits the comparisons depth first, in the order they appear in the text. TRUEPREDICATE and
// FALSEPREDICATE contain none, so visit isn't called for them.
void Predicate::forEachComparison(const std::function<void(const Predicate &)> &visit) const
{
    if (m_type == Type::Comparison) {
        visit(*this);
        return;
    }
    for (const Predicate &sub : m_subpredicates)
        sub.forEachComparison(visit);
}

// Compares structure, not meaning: the order of the parts counts, so "a == 1 AND b == 2" differs
// from "b == 2 AND a == 1". Lists of parts compare element by element through this same operator.
bool Predicate::operator==(const Predicate &other) const
{
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case Type::Invalid:
        return true;
    case Type::Comparison:
        return m_keyPath == other.m_keyPath && m_op == other.m_op && m_options == other.m_options
            && sameValue(m_value, other.m_value);
    case Type::And:
    case Type::Or:
        return m_subpredicates == other.m_subpredicates;
    }
    return false;
}

} // namespace tw
