/*
 * Gathers machine facts and computes box and field positions without touching a widget. The fact
 * functions turn a failed reading into 0 or an empty string, and factText() turns a missing or
 * empty text into a visible word. The two layout functions depend on their arguments alone and
 * answer positions in the order the caller passed or expects.
 */
#include "Classes/Plugins/Status/QVStatusFacts.h"

#include "Common/LUNByteCountFormatter.h"
#include "Common/LUNSystemVersion.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/Hardware/OperatingSystemRelease.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace QVStatusFacts {

quint64 physicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf answers -1 when it cannot tell, which must not reach the unsigned product. For
    // example, 4194304 pages of 4096 bytes make 17179869184 bytes.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return quint64(pages) * quint64(pageSize);
}

QString memoryText(quint64 bytes)
{
    return LUNByteCountFormatter::stringFromByteCount(qint64(bytes), 1);
}

QString operatingSystemVersion()
{
    if (const std::optional<QString> mac = LUNSystemVersion::productVersion())
        return *mac;
    return tw::operatingSystemPrettyName().value_or(QString());
}

QString factText(const std::optional<QString> &value)
{
    if (!value || value->isEmpty())
        return tw::localizedString(QStringLiteral("Unknown"));
    return *value;
}

QString twoPartText(const QString &firstPart, const QString &secondPart)
{
    // Both parts go into one arg() call, so a "%2" inside the first part is not taken for a
    // placeholder.
    return QStringLiteral("<b>%1:</b> %2").arg(firstPart.toHtmlEscaped(), secondPart.toHtmlEscaped());
}

QList<Placement> bottomRow(bool antiTheftShown, bool batteryShown, double containerWidth, double antiTheftMaxWidth,
                           double batteryMaxWidth)
{
    QList<Placement> row;
    if (antiTheftShown && batteryShown) {
        // Both boxes get the wider width, rounded up: 300.2 and 280 in a container of 1000 give w
        // = 301, and the summary starts at 602 with the remaining 398.
        const double w = std::max(std::ceil(antiTheftMaxWidth), std::ceil(batteryMaxWidth));
        row = {{0, 0, w}, {1, w, w}, {2, 2 * w, containerWidth - 2 * w}};
    } else if (antiTheftShown || batteryShown) {
        const double half = containerWidth * 0.5;
        row = {{0, 0, half}, {1, half, half}};
    } else {
        row = {{0, 0, std::nullopt}};
    }
    return row;
}

QList<double> topBarPositions(double superviewWidth, const QList<double> &widths)
{
    QList<double> xs;
    // The 8 added here cancels the gap subtracted in the first round. With a width of 800 and
    // fields of 100 and 16, the first x is 778 - 8 - 100 = 670, ending 30 from the edge, and the
    // second is 670 - 8 - 16 = 646.
    double right = superviewWidth - 30 + 8; // the first field keeps 30 to the edge
    for (double width : widths) {
        const double x = right - 8 - width;
        xs.append(x);
        right = x;
    }
    return xs;
}

} // namespace QVStatusFacts
