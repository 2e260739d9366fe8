/*
 * Takes a machine name from the override or from uname() and looks it up in a fixed table of CPU
 * types. hostCPUType() chains the two steps, so an override changes its answer as well.
 */
#include "Platform/Hardware/HostArchitecture.h"

#include <QHash>
#include <QMutex>

#include <sys/utsname.h>

namespace tw {

namespace {

// Guards machineOverride, which can be set on one thread while another reads it.
QMutex overrideMutex;
QString machineOverride;

} // namespace

QString hostMachineName()
{
    {
        // The lock covers only the override and is released before uname() is called.
        QMutexLocker lock(&overrideMutex);
        if (!machineOverride.isEmpty())
            return machineOverride;
    }
    struct utsname names {};
    if (uname(&names) != 0)
        return {};
    return QString::fromLatin1(names.machine);
}

int32_t cpuTypeForArchitectureName(const QString &name)
{
    // Built once on first use and only read afterwards, so lookups need no lock. Matching is exact
    // and case-sensitive: "armv7l" is found, "ARMV7L" is not.
    static const QHash<QString, int32_t> types{
        {QStringLiteral("x86_64"), kCPUTypeX86_64}, {QStringLiteral("x86_64h"), kCPUTypeX86_64},
        {QStringLiteral("amd64"), kCPUTypeX86_64},  {QStringLiteral("i386"), kCPUTypeX86},
        {QStringLiteral("i486"), kCPUTypeX86},      {QStringLiteral("i586"), kCPUTypeX86},
        {QStringLiteral("i686"), kCPUTypeX86},      {QStringLiteral("x86"), kCPUTypeX86},
        {QStringLiteral("arm64"), kCPUTypeARM64},   {QStringLiteral("arm64e"), kCPUTypeARM64},
        {QStringLiteral("aarch64"), kCPUTypeARM64}, {QStringLiteral("arm"), kCPUTypeARM},
        {QStringLiteral("armv6"), kCPUTypeARM},     {QStringLiteral("armv7"), kCPUTypeARM},
        {QStringLiteral("armv7l"), kCPUTypeARM},    {QStringLiteral("ppc"), kCPUTypePowerPC},
        {QStringLiteral("ppc750"), kCPUTypePowerPC}, {QStringLiteral("ppc970"), kCPUTypePowerPC},
        {QStringLiteral("ppc64"), kCPUTypePowerPC64}, {QStringLiteral("ppc64le"), kCPUTypePowerPC64},
    };
    // The empty name of a failed uname() is not in the table either and ends as -1.
    return types.value(name, -1);
}

int32_t hostCPUType()
{
    return cpuTypeForArchitectureName(hostMachineName());
}

void setMachineNameOverride(const QString &name)
{
    QMutexLocker lock(&overrideMutex);
    machineOverride = name;
}

} // namespace tw
