#include "Classes/Plugins/Battery/OPXHardwareManager.h"

#include "Platform/Hardware/HardwareRoots.h"

#include <QDir>

namespace {

QString readAttribute(const QDir &supply, const QString &name)
{
    return tw::readTrimmedTextFile(supply.filePath(name));
}

} // namespace

OPXHardwareManager::OPXHardwareManager(QString powerSupplyRoot)
    : m_powerSupplyRoot(std::move(powerSupplyRoot))
{
}

OPXHardwareManager &OPXHardwareManager::sharedManager()
{
    static OPXHardwareManager manager;
    return manager;
}

bool OPXHardwareManager::deviceHasBattery() const
{
    const QDir root(m_powerSupplyRoot.isEmpty()
                        ? tw::HardwareRoots::current().sys + QStringLiteral("/class/power_supply")
                        : m_powerSupplyRoot);
    // Entries of the power-supply class are symbolic links to the devices.
    const auto supplies = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &entry : supplies) {
        const QDir supply(root.filePath(entry));
        if (readAttribute(supply, QStringLiteral("type")) != QLatin1String("Battery"))
            continue;
        if (readAttribute(supply, QStringLiteral("scope")) == QLatin1String("Device"))
            continue;
        return true;
    }
    return false;
}
