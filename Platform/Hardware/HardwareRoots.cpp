#include "Platform/Hardware/HardwareRoots.h"

#include <QFile>

#include <mutex>

namespace tw {
namespace {
std::mutex g_mutex;
HardwareRoots &roots()
{
    static HardwareRoots value;
    return value;
}
} // namespace

HardwareRoots HardwareRoots::current()
{
    std::lock_guard lock(g_mutex);
    return roots();
}

void HardwareRoots::setCurrent(const HardwareRoots &value)
{
    std::lock_guard lock(g_mutex);
    roots() = value;
}

void HardwareRoots::reset()
{
    setCurrent(HardwareRoots{});
}

QString readTrimmedTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Fact files are small; a cap keeps a wrong path from reading a huge file.
    return QString::fromUtf8(file.read(64 * 1024)).trimmed();
}

} // namespace tw
