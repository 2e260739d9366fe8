/*
 * Turns a signed byte count into a number and a unit name. The static entry point sets the style
 * on a formatter of its own and calls the member function, which divides the count until it fits a
 * unit, rounds the quotient on its decimal digits and puts in the locale's decimal and minus
 * signs. A QVariant holding a number takes the same path.
 */
#include "Common/LUNByteCountFormatter.h"

#include "Platform/Foundation/StringTable.h"

#include <QLocale>
#include <QStringList>
#include <array>
#include <charconv>
#include <limits>

namespace {

const QStringList &unitNames()
{
    // Looked up once, on the first call, and kept for the life of the process. A name's position
    // is the number of divisions that lead to it: 0 for bytes, 8 for YB.
    static const QStringList names = [] {
        QStringList out;
        for (const char *key : {"bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"})
            out << tw::localizedString(QString::fromLatin1(key));
        return out;
    }();
    return names;
}

// Rounds the shortest decimal form of `value` to one fraction digit, ties to
// even, and answers it in the C locale without a trailing ".0". Working on
// the decimal digits (not the binary double) makes 1.05 a tie, as it reads.
QString roundedNumber(double value)
{
    std::array<char, 64> buffer{};
    // Without a precision, to_chars writes the fewest digits that read back as the same double.
    // The fixed format rules out an exponent, which the split at the dot could not handle.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    std::string text(buffer.data(), result.ptr);

    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.erase(0, 1);
    }
    std::string integer = text;
    std::string fraction;
    if (const auto dot = text.find('.'); dot != std::string::npos) {
        integer = text.substr(0, dot);
        fraction = text.substr(dot + 1);
    }

    // The whole digits and the first fraction digit are joined without the dot, so that a carry
    // can run through both. 1.25 gives "12", a tie on an even digit, and stays 1.2; 1.35 gives
    // "13" and becomes 1.4.
    std::string kept = integer + (fraction.empty() ? std::string("0") : fraction.substr(0, 1));
    bool roundUp = false;
    if (fraction.size() > 1) {
        const char next = fraction[1];
        const bool restNonZero = fraction.find_first_not_of('0', 2) != std::string::npos;
        if (next > '5' || (next == '5' && restNonZero))
            roundUp = true;
        else if (next == '5')
            roundUp = (kept.back() - '0') % 2 == 1; // a tie: to the even digit
    }
    if (roundUp) {
        // Carries leftwards over nines. 9.96 is kept as "99", turns into "00" and runs off the
        // front, so a 1 is put before it: "100", which reads as 10.0.
        int i = int(kept.size()) - 1;
        for (; i >= 0; --i) {
            if (kept[size_t(i)] == '9') {
                kept[size_t(i)] = '0';
            } else {
                ++kept[size_t(i)];
                break;
            }
        }
        if (i < 0)
            kept.insert(kept.begin(), '1');
    }
    std::string intPart = kept.substr(0, kept.size() - 1);
    const char fractionDigit = kept.back();
    // Drops leading zeros but keeps the last digit, so 0.5 does not lose its 0.
    intPart.erase(0, std::min(intPart.find_first_not_of('0'), intPart.size() - 1));

    QString out = QString::fromLatin1(intPart.data(), qsizetype(intPart.size()));
    if (fractionDigit != '0') {
        out += QLatin1Char('.');
        out += QLatin1Char(fractionDigit);
    }
    if (negative && out != QLatin1String("0"))
        out.prepend(QLatin1Char('-'));
    return out;
}

QString localized(const QString &plain)
{
    const QLocale locale;
    QString out = plain;
    out.replace(QLatin1Char('.'), locale.decimalPoint());
    if (out.startsWith(QLatin1Char('-')))
        out.replace(0, 1, locale.negativeSign());
    return out;
}

} // namespace

QString LUNByteCountFormatter::stringFromByteCount(qint64 byteCount, qint64 countStyle)
{
    LUNByteCountFormatter formatter;
    formatter.setCountStyle(countStyle);
    return formatter.stringFromByteCount(byteCount);
}

QString LUNByteCountFormatter::stringFromByteCount(qint64 byteCount) const
{
    const qint64 style = countStyle();
    // Base 0 marks a style that is not scaled; its threshold is out of reach, so the division by
    // the base never runs.
    const double base = style == 0 ? 1000.0 : style == 1 ? 1024.0 : 0.0;
    // Other styles compare against the largest unsigned 64-bit number: never scaled.
    const double threshold = base == 0.0 ? double(std::numeric_limits<quint64>::max()) : base - 1.0;

    double value = double(byteCount);
    int unit = 0;
    // The limit is one less than the base, so a quotient just below the base moves up a unit: in
    // style 0, 999500 becomes 999.5, then 0.9995, and prints as 1 MB, not 1000 KB. The bound of 8
    // keeps the index within the unit names.
    while (value > threshold && unit < 8) {
        value /= base;
        ++unit;
    }
    // Unscaled counts are whole numbers: print them exactly.
    const QString number = unit == 0 ? QString::number(byteCount) : roundedNumber(value);
    return QStringLiteral("%1 %2").arg(localized(number), unitNames().at(unit));
}

std::optional<QString> LUNByteCountFormatter::stringForObjectValue(const QVariant &value) const
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        return stringFromByteCount(value.toLongLong());
    default:
        return std::nullopt;
    }
}

bool LUNByteCountFormatter::getObjectValue(QVariant *, const QString &, QString *errorDescription) const
{
    if (errorDescription)
        *errorDescription = tw::localizedString(QStringLiteral("Method not implemented."));
    return false;
}
