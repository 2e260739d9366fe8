/*
 * Finds the processor's name in cpuinfo text; processorName() reads the file and leaves the search
 * to processorNameFromCpuInfo().
 */
#include "Platform/Hardware/ProcessorInfo.h"

#include "Platform/Hardware/HardwareRoots.h"

#include <QFile>
#include <QStringList>

namespace tw {

std::optional<QString> processorNameFromCpuInfo(const QString &cpuinfo)
{
    static const char *const keys[] = {"model name", "Processor", "cpu model"};
    const QStringList lines = cpuinfo.split(QLatin1Char('\n'));
    // The keys form the outer loop, so a "model name" line wins even below a "Processor" line. The
    // comparison respects case, which keeps "processor : 0", a core's number, from matching
    // "Processor".
    for (const char *key : keys) {
        for (const QString &line : lines) {
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            if (colon < 0 || line.left(colon).trimmed() != QLatin1String(key))
                continue;
            const QString value = line.mid(colon + 1).simplified();
            // An empty value does not end the search; later lines and the remaining keys are still
            // tried.
            if (!value.isEmpty())
                return value;
        }
    }
    return std::nullopt;
}

std::optional<QString> processorName()
{
    QFile file(HardwareRoots::current().proc + QStringLiteral("/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // /proc files report size 0; read until the end.
    return processorNameFromCpuInfo(QString::fromUtf8(file.readAll()));
}

} // namespace tw
