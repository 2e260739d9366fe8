/*
 * Turns old-style property list text into QVariant values with a recursive descent parser that
 * reads the text once, left to right. parseValue looks at one character and hands over to the
 * routine for a string, array, dictionary or data, and the containers call it again for their
 * contents. An invalid QVariant passes a failure up through the callers, while the first message
 * stays in the parser. The two public functions each use a fresh parser and ask failed() before
 * they trust a result.
 */
#include "Platform/Foundation/OpenStepPropertyList.h"

#include "Platform/Foundation/PropertyList.h"

namespace tw {

namespace {

// Deeper nesting than this is refused rather than risking the stack.
constexpr int kMaxDepth = 512;

class Parser {
public:
    explicit Parser(const QString &text) : m_text(text) {}

    // Reads exactly one value; only white space and comments may stand around it. Empty text is an
    // error, since parseValue finds nothing to read.
    QVariant parseDocument()
    {
        skipSpace();
        QVariant value = parseValue(0);
        if (!value.isValid())
            return {};
        skipSpace();
        if (!atEnd())
            return fail(QStringLiteral("unexpected text after the value"));
        return value;
    }

    // Without braces the body runs to the end of the text, so empty text gives an empty table, not
    // an error. A failed parse also gives an empty map, so the caller has to ask failed() to tell
    // them apart.
    QVariantMap parseStringTable()
    {
        skipSpace();
        // A table may also be written as an ordinary braced dictionary.
        if (peek() == QLatin1Char('{')) {
            const QVariant value = parseDocument();
            return value.toMap();
        }
        QVariantMap map;
        if (!parseDictionaryBody(map, QChar(), 0))
            return {};
        return map;
    }

    bool failed() const { return m_failed; }
    QString message() const { return m_message; }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // The null character returned at the end matches none of the syntax characters, so callers can
    // test peek() without checking atEnd() first.
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_pos); }

    QVariant fail(const QString &what)
    {
        if (!m_failed) {
            m_failed = true;
            const int line = int(m_text.left(m_pos).count(QLatin1Char('\n'))) + 1;
            m_message = QStringLiteral("Parse error on line %1: %2").arg(line).arg(what);
        }
        return {};
    }

    void skipSpace()
    {
        while (!atEnd()) {
            const QChar c = peek();
            if (c.isSpace()) {
                ++m_pos;
            } else if (c == QLatin1Char('/') && m_pos + 1 < m_text.size() && m_text.at(m_pos + 1) == QLatin1Char('/')) {
                while (!atEnd() && peek() != QLatin1Char('\n') && peek() != QLatin1Char('\r'))
                    ++m_pos;
            } else if (c == QLatin1Char('/') && m_pos + 1 < m_text.size() && m_text.at(m_pos + 1) == QLatin1Char('*')) {
                const qsizetype end = m_text.indexOf(QLatin1String("*/"), m_pos + 2);
                if (end < 0) {
                    // Fail before moving to the end, so that the message names the line where the
                    // comment starts.
                    fail(QStringLiteral("unterminated comment"));
                    m_pos = m_text.size();
                    return;
                }
                m_pos = end + 2;
            } else {
                return;
            }
        }
    }

    // A slash is a bare character, so a comment directly after a bare word is taken as part of it:
    // a//b is one string. Comments are seen only where skipSpace runs. Characters outside ASCII
    // must be quoted.
    static bool isBareChar(QChar c)
    {
        if (c.unicode() > 127)
            return false;
        const char a = char(c.unicode());
        return (a >= 'a' && a <= 'z') || (a >= 'A' && a <= 'Z') || (a >= '0' && a <= '9') || a == '_' || a == '$'
            || a == '+' || a == '/' || a == ':' || a == '.' || a == '-';
    }

    // Expects the caller to have skipped leading space. An invalid result always means failure,
    // because an empty string, array or dictionary is still a valid QVariant. The outermost value
    // has depth 0, and each container passes its contents depth + 1.
    QVariant parseValue(int depth)
    {
        if (m_failed)
            return {};
        if (depth > kMaxDepth)
            return fail(QStringLiteral("nesting too deep"));
        const QChar c = peek();
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            return parseQuoted();
        if (c == QLatin1Char('('))
            return parseArray(depth);
        if (c == QLatin1Char('{'))
            return parseDictionary(depth);
        if (c == QLatin1Char('<'))
            return parseData();
        if (isBareChar(c)) {
            const qsizetype start = m_pos;
            while (!atEnd() && isBareChar(peek()))
                ++m_pos;
            return m_text.mid(start, m_pos - start);
        }
        return fail(atEnd() ? QStringLiteral("unexpected end of text") : QStringLiteral("unexpected character"));
    }

    static int hexValue(QChar c)
    {
        const ushort u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        return -1;
    }

    // Either quote character may open a string and only the same one closes it, so the other can
    // appear inside unescaped. Raw line breaks are kept.
    QVariant parseQuoted()
    {
        const QChar quote = peek();
        ++m_pos;
        QString out;
        while (!atEnd()) {
            QChar c = m_text.at(m_pos++);
            if (c == quote)
                return out;
            if (c != QLatin1Char('\\')) {
                out.append(c);
                continue;
            }
            if (atEnd())
                break;
            c = m_text.at(m_pos++);
            switch (c.unicode()) {
            case 'n': out.append(QLatin1Char('\n')); break;
            case 't': out.append(QLatin1Char('\t')); break;
            case 'r': out.append(QLatin1Char('\r')); break;
            case 'a': out.append(QChar(7)); break;
            case 'b': out.append(QChar(8)); break;
            case 'f': out.append(QChar(12)); break;
            case 'v': out.append(QChar(11)); break;
            case 'U':
            case 'u': {
                ushort code = 0;
                int digits = 0;
                while (digits < 4 && !atEnd() && hexValue(peek()) >= 0) {
                    code = ushort(code * 16 + hexValue(peek()));
                    ++m_pos;
                    ++digits;
                }
                if (digits == 0)
                    out.append(c);
                else
                    out.append(QChar(code));
                break;
            }
            default:
                if (c.unicode() >= '0' && c.unicode() <= '7') {
                    int code = c.unicode() - '0';
                    // Up to two more octal digits follow the first: \101 goes 1, 8, 65, which is
                    // "A". The largest, \777, is 511 and fits one UTF-16 unit.
                    for (int i = 0; i < 2 && !atEnd() && peek().unicode() >= '0' && peek().unicode() <= '7'; ++i)
                        code = code * 8 + (m_text.at(m_pos++).unicode() - '0');
                    out.append(QChar(ushort(code)));
                } else {
                    // \" \' \\ and any other escaped character stand for themselves.
                    out.append(c);
                }
            }
        }
        return fail(QStringLiteral("unterminated string"));
    }

    QVariant parseArray(int depth)
    {
        ++m_pos; // (
        QVariantList list;
        skipSpace();
        while (!m_failed) {
            if (peek() == QLatin1Char(')')) {
                ++m_pos;
                return list;
            }
            QVariant item = parseValue(depth + 1);
            if (!item.isValid())
                return {};
            list.append(item);
            skipSpace();
            // After a comma the loop tests for the closing bracket again, so a trailing comma as
            // in (a, b,) is accepted and adds no item.
            if (peek() == QLatin1Char(',')) {
                ++m_pos;
                skipSpace();
            } else if (peek() != QLatin1Char(')')) {
                return fail(QStringLiteral("expected ',' or ')' in array"));
            }
        }
        return {};
    }

    // Entries up to the closing character (none: the end of the text).
    bool parseDictionaryBody(QVariantMap &map, QChar close, int depth)
    {
        for (;;) {
            skipSpace();
            if (m_failed)
                return false;
            // With a null close character the end of the text ends the entries; otherwise reaching
            // the end first is an error. The closing character is consumed here, not by the
            // caller.
            if (close.isNull() ? atEnd() : peek() == close) {
                if (!close.isNull())
                    ++m_pos;
                return true;
            }
            if (atEnd()) {
                fail(QStringLiteral("unterminated dictionary"));
                return false;
            }
            const QVariant key = parseValue(depth + 1);
            if (!key.isValid())
                return false;
            // Bare and quoted strings both arrive as QString; arrays, dictionaries and data are
            // refused as keys.
            if (key.metaType().id() != QMetaType::QString) {
                fail(QStringLiteral("dictionary key is not a string"));
                return false;
            }
            skipSpace();
            if (peek() == QLatin1Char(';')) {
                // "key"; is short for "key" = "key";
                ++m_pos;
                map.insert(key.toString(), key);
                continue;
            }
            if (peek() != QLatin1Char('=')) {
                fail(QStringLiteral("expected '=' after key"));
                return false;
            }
            ++m_pos;
            skipSpace();
            const QVariant value = parseValue(depth + 1);
            if (!value.isValid())
                return false;
            skipSpace();
            if (peek() != QLatin1Char(';')) {
                fail(QStringLiteral("expected ';' after value"));
                return false;
            }
            ++m_pos;
            // insert replaces an earlier value, so the last of several equal keys wins. The
            // semicolon is required even after the last entry.
            map.insert(key.toString(), value);
        }
    }

    QVariant parseDictionary(int depth)
    {
        ++m_pos; // {
        QVariantMap map;
        if (!parseDictionaryBody(map, QLatin1Char('}'), depth))
            return {};
        return map;
    }

    QVariant parseData()
    {
        ++m_pos; // <
        QByteArray bytes;
        // Holds the first digit of a pair, or -1 between pairs. White space may fall anywhere,
        // even within a pair: <4 8> gives the single byte 4 * 16 + 8 = 72. A digit still held at
        // the closing bracket is an error.
        int high = -1;
        while (!atEnd()) {
            const QChar c = m_text.at(m_pos++);
            if (c == QLatin1Char('>')) {
                if (high >= 0)
                    return fail(QStringLiteral("odd number of hex digits in data"));
                return bytes;
            }
            if (c.isSpace())
                continue;
            const int v = hexValue(c);
            if (v < 0)
                return fail(QStringLiteral("invalid character in data"));
            if (high < 0) {
                high = v;
            } else {
                bytes.append(char(high * 16 + v));
                high = -1;
            }
        }
        return fail(QStringLiteral("unterminated data"));
    }

    // A reference, not a copy: the text has to outlive the parser.
    const QString &m_text;
    qsizetype m_pos = 0;
    bool m_failed = false;
    QString m_message;
};

void setParseError(Error *error, const QString &message)
{
    if (error)
        *error = Error(kCocoaErrorDomain, kPropertyListReadCorruptError, message);
}

} // namespace

QVariant propertyListFromOpenStepText(const QString &text, Error *error)
{
    Parser parser(text);
    QVariant value = parser.parseDocument();
    // Testing the value alone would not do: an unterminated comment after a complete value sets
    // the failure, yet parseDocument still returns that value.
    if (parser.failed()) {
        setParseError(error, parser.message());
        return {};
    }
    return value;
}

QVariantMap stringTableFromText(const QString &text, Error *error)
{
    Parser parser(text);
    QVariantMap map = parser.parseStringTable();
    if (parser.failed()) {
        setParseError(error, parser.message());
        return {};
    }
    return map;
}

} // namespace tw
