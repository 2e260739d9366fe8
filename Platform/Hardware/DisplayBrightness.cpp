/*
 * Turns a display identifier into a backlight folder and converts between its raw integer levels
 * and the 0 to 1 scale. The Linux class lists the folder again on each call, so an identifier
 * holds only while the set of devices stays the same. Writing tries logind first and the sysfs
 * file second. The fake answers from a mutex-guarded map with per-display switches for making
 * reads and writes fail.
 */
#include "Platform/Hardware/DisplayBrightness.h"

#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/Hardware/SystemBusService.h"

#include <QDBusMessage>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tw {
namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");

// Sorting by name is what gives an index its meaning across calls. A missing folder gives an empty
// list, hence no displays.
QStringList backlightDevices()
{
    const QDir root(HardwareRoots::current().sys + QStringLiteral("/class/backlight"));
    return root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

// A missing or empty file yields an empty string, which toLongLong() rejects, so it ends as
// nullopt just like text that is no number.
std::optional<qint64> readInteger(const QString &path)
{
    bool ok = false;
    const qint64 value = readTrimmedTextFile(path).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

QString DisplayBrightnessLinux::devicePath(quint32 display) const
{
    const QStringList devices = backlightDevices();
    // This also covers a machine without backlights, where the size is 0 and display 0 is already
    // out of range.
    if (display >= quint32(devices.size()))
        return {};
    return HardwareRoots::current().sys + QStringLiteral("/class/backlight/") + devices.at(int(display));
}

int DisplayBrightnessLinux::activeDisplays(int maxDisplays, QList<quint32> *displays) const
{
    displays->clear();
    // A negative limit counts as 0. With three devices and a limit of 2 the list is 0, 1.
    const qsizetype count = std::min<qsizetype>(backlightDevices().size(), std::max(0, maxDisplays));
    for (qsizetype i = 0; i < count; ++i)
        displays->append(quint32(i));
    return 0;
}

bool DisplayBrightnessLinux::hasCurrentMode(quint32 display) const
{
    return !devicePath(display).isEmpty();
}

int DisplayBrightnessLinux::brightness(quint32 display, float *value) const
{
    const QString path = devicePath(display);
    if (path.isEmpty())
        return kDisplayErrorIllegalArgument;
    const auto current = readInteger(path + QStringLiteral("/brightness"));
    const auto maximum = readInteger(path + QStringLiteral("/max_brightness"));
    // Rejecting a maximum of 0 prevents a division by zero, and *value is left untouched on
    // failure. A level of 300 with a maximum of 1200 gives 0.25.
    if (!current || !maximum || *maximum <= 0)
        return kDisplayErrorFailure;
    *value = std::clamp(float(double(*current) / double(*maximum)), 0.0f, 1.0f);
    return 0;
}

int DisplayBrightnessLinux::setBrightness(quint32 display, float value)
{
    const QString path = devicePath(display);
    if (path.isEmpty())
        return kDisplayErrorIllegalArgument;
    const auto maximum = readInteger(path + QStringLiteral("/max_brightness"));
    if (!maximum || *maximum <= 0)
        return kDisplayErrorFailure;
    // Clamping comes before scaling, so the level cannot leave 0 to the maximum. For 0.5 and a
    // maximum of 255 the product 127.5 rounds to 128, which reads back as about 0.502.
    const quint32 level = quint32(std::llround(double(std::clamp(value, 0.0f, 1.0f)) * double(*maximum)));
    if (m_useSystemBus && systemBusHasService(kLogin)) {
        // The "auto" session path stands for the caller's own session. logind does the write
        // itself, so the caller needs no write permission on the sysfs file.
        QDBusMessage call = QDBusMessage::createMethodCall(kLogin, QStringLiteral("/org/freedesktop/login1/session/auto"),
                                                           QStringLiteral("org.freedesktop.login1.Session"),
                                                           QStringLiteral("SetBrightness"));
        // SetBrightness expects subsystem, device name and an unsigned 32-bit level, so the type
        // of level matters here. dirName() gives the last part of the path, the device's name.
        call << QStringLiteral("backlight") << QDir(path).dirName() << level;
        if (QDBusConnection::systemBus().call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage)
            return 0;
    }
    QFile file(path + QStringLiteral("/brightness"));
    // ExistingOnly makes the open fail if the device has gone, instead of trying to create the
    // file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::ExistingOnly))
        return kDisplayErrorFailure;
    const QByteArray text = QByteArray::number(level) + '\n';
    // QFile buffers writes; the flush hands the text to the kernel here, so a refused level is
    // reported as a failure.
    return file.write(text) == text.size() && file.flush() ? 0 : kDisplayErrorFailure;
}

int DisplayBrightnessFake::activeDisplays(int maxDisplays, QList<quint32> *displays) const
{
    QMutexLocker lock(&m_mutex);
    displays->clear();
    // The list is already cleared, so a caller that gets the error also sees no displays.
    if (m_listError != 0)
        return m_listError;
    for (auto it = m_displays.cbegin(); it != m_displays.cend() && displays->size() < maxDisplays; ++it)
        displays->append(it.key());
    return 0;
}

bool DisplayBrightnessFake::hasCurrentMode(quint32 display) const
{
    QMutexLocker lock(&m_mutex);
    return m_displays.value(display).hasMode;
}

int DisplayBrightnessFake::brightness(quint32 display, float *value) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_displays.constFind(display);
    // An unknown display and one marked unreadable give the same error.
    if (it == m_displays.cend() || !it->readable)
        return kDisplayErrorFailure;
    *value = it->brightness;
    return 0;
}

int DisplayBrightnessFake::setBrightness(quint32 display, float value)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_displays.find(display);
    if (it == m_displays.end() || !it->writable)
        return kDisplayErrorFailure;
    // Stored as passed, without the clamp of the Linux class, so displays() shows exactly what the
    // caller asked for.
    it->brightness = value;
    return 0;
}

void DisplayBrightnessFake::setDisplays(const QMap<quint32, Display> &displays)
{
    QMutexLocker lock(&m_mutex);
    m_displays = displays;
}

QMap<quint32, DisplayBrightnessFake::Display> DisplayBrightnessFake::displays() const
{
    QMutexLocker lock(&m_mutex);
    return m_displays;
}

void DisplayBrightnessFake::setListError(int error)
{
    QMutexLocker lock(&m_mutex);
    m_listError = error;
}

} // namespace tw
