/*
 * Collects the facts of the volume that holds a path, all in the URL constructor, to which the
 * path constructor delegates. Names and sizes come first; then the path leads to a mount, the
 * mount to a block device, and the device to the UUID, protocol and medium type. A step that fails
 * ends the chain and leaves what was read before it in place. Equality and hash rest on the UUID
 * alone.
 */
#include "Common/LUNDiskVolume.h"

#include "Platform/Hardware/DiskFigures.h"
#include "Platform/Hardware/Volumes.h"

#include <QFileInfo>
#include <QHash>

const QString LUNDeviceProtocolPCI = QStringLiteral("PCI");
const QString LUNDeviceProtocolUSB = QStringLiteral("USB");
const QString LUNDeviceProtocolSATA = QStringLiteral("SATA");
const QString LUNDeviceProtocolVirtualInterface = QStringLiteral("Virtual Interface");

LUNDiskVolume::LUNDiskVolume() = default;

// An empty path becomes an empty URL, which is not a local file, so the facts keep their defaults.
LUNDiskVolume::LUNDiskVolume(const QString &path)
    : LUNDiskVolume(path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path))
{
}

LUNDiskVolume::LUNDiskVolume(const QUrl &url) : m_url(url)
{
    if (!url.isLocalFile())
        return;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (info.exists()) {
        QString name = info.fileName();
        // The name is the last component of the path; the root has none and is shown as a slash.
        if (name.isEmpty())
            name = QStringLiteral("/");
        m_name = name;
        m_localizedName = name;
    }
    if (const auto sizes = tw::fileSystemSize(path)) {
        m_size = sizes->total;
        m_freeSize = sizes->free;
    }
    if (const auto figures = tw::diskFigures(path))
        m_reservedSize = figures->reserved();
    const auto mount = tw::mountForPath(path);
    if (!mount)
        return;
    const auto device = tw::blockDevicePath(*mount);
    if (!device)
        return;
    m_uuid = tw::blockDeviceFileSystemUUID(*device).value_or(QString());
    m_deviceProtocol = tw::blockDeviceTransport(*device);
    m_mediumType = deviceMediumType(*device).value_or(QString());
}

// A mutex cannot be copied, so both copy operations are written by hand and each object keeps its
// own. A new field has to be added here and in operator=, or copies lose it.
LUNDiskVolume::LUNDiskVolume(const LUNDiskVolume &other)
    : m_url(other.m_url), m_name(other.m_name), m_localizedName(other.m_localizedName),
      m_deviceProtocol(other.m_deviceProtocol), m_uuid(other.m_uuid), m_size(other.m_size),
      m_freeSize(other.m_freeSize), m_reservedSize(other.m_reservedSize), m_mediumType(other.mediumType())
{
}

LUNDiskVolume &LUNDiskVolume::operator=(const LUNDiskVolume &other)
{
    if (this == &other)
        return *this;
    m_url = other.m_url;
    m_name = other.m_name;
    m_localizedName = other.m_localizedName;
    m_deviceProtocol = other.m_deviceProtocol;
    m_uuid = other.m_uuid;
    m_size = other.m_size;
    m_freeSize = other.m_freeSize;
    m_reservedSize = other.m_reservedSize;
    // The getter has released the other volume's lock before the setter takes this one's. The two
    // are never held together, so threads assigning two volumes to each other cannot deadlock.
    setMediumType(other.mediumType());
    return *this;
}

QString LUNDiskVolume::mediumType() const
{
    std::lock_guard lock(m_mediumMutex);
    return m_mediumType;
}

void LUNDiskVolume::setMediumType(const QString &mediumType)
{
    std::lock_guard lock(m_mediumMutex);
    m_mediumType = mediumType;
}

bool LUNDiskVolume::isSolidState() const
{
    return mediumType() == QLatin1String("Solid State");
}

bool LUNDiskVolume::isEqualToVolume(const LUNDiskVolume *other) const
{
    if (!other)
        return false;
    // Without the test for an empty UUID, two volumes that merely lack one would be equal.
    return !m_uuid.isEmpty() && m_uuid == other->m_uuid;
}

size_t LUNDiskVolume::hash() const
{
    // Equal volumes have equal UUIDs and therefore equal hashes; volumes without a UUID share 0.
    return m_uuid.isEmpty() ? 0 : qHash(m_uuid);
}

size_t qHash(const LUNDiskVolume &volume, size_t seed)
{
    return volume.hash() ^ seed;
}

QString LUNDiskVolume::description() const
{
    // One arg call fills the five markers in a single pass. With chained calls, a percent sequence
    // in the URL, such as %20, could be taken for a marker.
    return QStringLiteral("<LUNDiskVolume: %1 localizedName = %2 URL = %3 UUID = %4, isSolidState = %5>")
        .arg(QStringLiteral("0x%1").arg(quintptr(this), 0, 16), m_localizedName,
             m_url.toString(), m_uuid, isSolidState() ? QStringLiteral("YES") : QStringLiteral("NO"));
}

std::optional<QString> LUNDiskVolume::deviceMediumType(const QString &devicePath)
{
    return tw::blockDeviceMediumType(devicePath);
}
