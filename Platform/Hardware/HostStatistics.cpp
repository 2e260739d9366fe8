/*
 * Reads two proc files and parses them into counters and byte figures. Reading is kept apart from
 * parsing, so the parsers work on any text and a missing file reaches them as an empty string,
 * which they answer with nullopt.
 */
#include "Platform/Hardware/HostStatistics.h"

#include "Platform/Hardware/HardwareRoots.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

namespace tw {

namespace {
// Reads to the end, without the size cap of readTrimmedTextFile().
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll());
}
} // namespace

std::optional<QMap<int, ProcessorTicks>> parseProcStat(const QString &text)
{
    QMap<int, ProcessorTicks> cpus;
    const auto lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // The summary line "cpu  ..." has a space as its fourth character and is skipped; "cpu0"
        // passes.
        if (!line.startsWith(QLatin1String("cpu")) || line.size() < 4 || !line.at(3).isDigit())
            continue;
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() < 5)
            continue;
        bool ok = false;
        const int number = fields[0].mid(3).toInt(&ok);
        if (!ok)
            continue;
        // Columns up to idle are required by the size check above; later ones count as 0 when
        // absent.
        auto field = [&](int i) -> quint64 { return i < fields.size() ? fields[i].toULongLong() : 0; };
        ProcessorTicks ticks;
        ticks.user = field(1);
        ticks.nice = field(2);
        // For "cpu0 100 5 30 800 20 2 3" system is 30 + 2 + 3 = 35 and idle, on the next line, is
        // 800 + 20 = 820.
        ticks.system = field(3) + field(6) + field(7);
        ticks.idle = field(4) + field(5);
        cpus.insert(number, ticks);
    }
    if (cpus.isEmpty())
        return std::nullopt;
    return cpus;
}

std::optional<QMap<int, ProcessorTicks>> processorLoadInfo()
{
    return parseProcStat(readText(HardwareRoots::current().proc + QStringLiteral("/stat")));
}

std::optional<MemoryFigures> parseMemInfo(const QString &text)
{
    std::optional<quint64> total, available;
    const auto lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() < 2)
            continue;
        bool ok = false;
        // The file counts in units of 1024 bytes, so 2048 becomes 2097152 bytes.
        const quint64 kib = fields[1].toULongLong(&ok);
        if (!ok)
            continue;
        if (fields[0] == QLatin1String("MemTotal:"))
            total = kib * 1024;
        else if (fields[0] == QLatin1String("MemAvailable:"))
            available = kib * 1024;
    }
    if (!total || !available || *total == 0)
        return std::nullopt;
    // Capping free at the total keeps physical - free from wrapping below zero.
    return MemoryFigures{*total, std::min(*available, *total)};
}

std::optional<MemoryFigures> memoryFigures()
{
    return parseMemInfo(readText(HardwareRoots::current().proc + QStringLiteral("/meminfo")));
}

} // namespace tw
