#include "Platform/Hardware/PlatformIdentity.h"

#include "Platform/Hardware/HardwareRoots.h"

#include <QRegularExpression>

namespace tw {
namespace {
QString dmiValue(const char *name)
{
    return readTrimmedTextFile(HardwareRoots::current().sys + QStringLiteral("/class/dmi/id/")
                               + QLatin1String(name));
}
} // namespace

std::optional<QString> platformSerialNumber()
{
    const QString serial = dmiValue("product_serial");
    if (serial.isEmpty())
        return std::nullopt;
    return serial;
}

std::optional<QString> uuidFromMachineId(const QString &machineId)
{
    static const QRegularExpression hex32(QStringLiteral("^[0-9a-fA-F]{32}$"));
    const QString id = machineId.trimmed();
    if (!hex32.match(id).hasMatch())
        return std::nullopt;
    const QString up = id.toUpper();
    return up.mid(0, 8) + QLatin1Char('-') + up.mid(8, 4) + QLatin1Char('-') + up.mid(12, 4)
        + QLatin1Char('-') + up.mid(16, 4) + QLatin1Char('-') + up.mid(20, 12);
}

std::optional<QString> platformUUID()
{
    static const QRegularExpression uuidForm(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    const QString dmi = dmiValue("product_uuid");
    if (uuidForm.match(dmi).hasMatch())
        return dmi.toUpper();
    return uuidFromMachineId(readTrimmedTextFile(HardwareRoots::current().etc
                                                 + QStringLiteral("/machine-id")));
}

} // namespace tw
