/*
 * Reads the radios' state from sysfs and changes it through the rfkill device. radioPowered()
 * combines the files of the switches of one type, while setRadioPowered() writes a single event
 * for the whole type. That event sets the soft block only, so a radio with a hard block still
 * reads as off after a successful write.
 */
#include "Platform/Hardware/RFKill.h"

#include "Platform/Hardware/HardwareRoots.h"

#include <QDir>
#include <QFile>

#include <linux/rfkill.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tw::rfkill {
namespace {

QString sysfsType(RadioType type)
{
    return type == RadioType::WLAN ? QStringLiteral("wlan") : QStringLiteral("bluetooth");
}

quint8 eventType(RadioType type)
{
    return type == RadioType::WLAN ? RFKILL_TYPE_WLAN : RFKILL_TYPE_BLUETOOTH;
}

} // namespace

std::optional<bool> radioPowered(RadioType type)
{
    const QDir root(HardwareRoots::current().sys + QStringLiteral("/class/rfkill"));
    const auto names = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    // Stays nullopt when no switch has the type, which tells a missing radio from one that is off.
    std::optional<bool> powered;
    for (const QString &name : names) {
        const QDir entry(root.filePath(name));
        if (readTrimmedTextFile(entry.filePath(QStringLiteral("type"))) != sysfsType(type))
            continue;
        const bool soft = readTrimmedTextFile(entry.filePath(QStringLiteral("soft"))) == QLatin1String("1");
        const bool hard = readTrimmedTextFile(entry.filePath(QStringLiteral("hard"))) == QLatin1String("1");
        // One unblocked switch is enough: a blocked adapter next to an unblocked one gives true,
        // whatever their order.
        powered = powered.value_or(false) || (!soft && !hard);
    }
    return powered;
}

bool setRadioPowered(RadioType type, bool on)
{
    const QByteArray path = QFile::encodeName(HardwareRoots::current().dev + QStringLiteral("/rfkill"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct rfkill_event event {};
    event.type = eventType(type);
    // This operation addresses switches by type, so the event's index can stay 0.
    event.op = RFKILL_OP_CHANGE_ALL;
    event.soft = on ? 0 : 1;
    ssize_t written;
    do {
        // Writes just the first version's fields, which kernels with a longer event also accept. A
        // write interrupted by a signal is repeated.
        written = ::write(fd, &event, RFKILL_EVENT_SIZE_V1);
    } while (written < 0 && errno == EINTR);
    ::close(fd);
    return written == RFKILL_EVENT_SIZE_V1;
}

} // namespace tw::rfkill
