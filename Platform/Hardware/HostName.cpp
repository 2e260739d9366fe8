/*
 * Scans machine-info for a non-empty pretty name and falls back to the hostname file, following
 * HardwareRoots for both.
 */
#include "Platform/Hardware/HostName.h"

#include "Platform/Hardware/HardwareRoots.h"

#include <QStringList>

namespace tw {

QString computerName()
{
    const QString etc = HardwareRoots::current().etc;
    const QString info = readTrimmedTextFile(etc + QStringLiteral("/machine-info"));
    for (const QString &line : info.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(QLatin1String("PRETTY_HOSTNAME=")))
            continue;
        // 16 is the length of "PRETTY_HOSTNAME=".
        QString value = trimmed.mid(16).trimmed();
        // Strips one matching pair of quotes; the size check keeps a lone quote from counting as
        // both ends.
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
            && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        // An empty value does not end the search.
        if (!value.isEmpty())
            return value;
    }
    return readTrimmedTextFile(etc + QStringLiteral("/hostname")).section(QLatin1Char('\n'), 0, 0);
}

} // namespace tw
