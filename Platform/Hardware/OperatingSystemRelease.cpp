/*
 * Loads the release file and picks one value out of its text. operatingSystemPrettyName() does the
 * reading; prettyNameFromOsRelease() finds the line, cuts off the key and has unquote() strip the
 * shell quoting.
 */
#include "Platform/Hardware/OperatingSystemRelease.h"

#include "Platform/Hardware/HardwareRoots.h"

#include <QFile>
#include <QStringList>

namespace tw {

namespace {

// Undoes the quoting of one os-release value: "…" or '…', with \" \\ \$ \`
// escapes inside double quotes.
QString unquote(const QString &raw)
{
    // Text in single quotes is literal, as in a shell, so backslashes stay. The size test keeps a
    // lone quote from counting as both the opening and the closing one.
    if (raw.size() >= 2 && raw.front() == QLatin1Char('\'') && raw.back() == QLatin1Char('\''))
        return raw.mid(1, raw.size() - 2);
    if (raw.size() < 2 || raw.front() != QLatin1Char('"') || raw.back() != QLatin1Char('"'))
        return raw;
    QString value;
    const QString inner = raw.mid(1, raw.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        // Steps over the backslash so that the next character is taken as it is. A backslash at
        // the very end escapes nothing and is kept.
        if (inner.at(i) == QLatin1Char('\\') && i + 1 < inner.size())
            ++i;
        value += inner.at(i);
    }
    return value;
}

} // namespace

std::optional<QString> prettyNameFromOsRelease(const QString &text)
{
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(QLatin1String("PRETTY_NAME=")))
            continue;
        // 12 is the length of "PRETTY_NAME=". The first such line decides: if its value is empty
        // the answer is nullopt, even when another follows.
        const QString value = unquote(trimmed.mid(12)).trimmed();
        return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    }
    return std::nullopt;
}

std::optional<QString> operatingSystemPrettyName()
{
    QFile file(HardwareRoots::current().etc + QStringLiteral("/os-release"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return prettyNameFromOsRelease(QString::fromUtf8(file.read(64 * 1024)));
}

} // namespace tw
