#pragma once
// The facts of the mounted volume that holds a path, gathered once when the
// object is made: names, total and free size, the bus protocol and UUID of
// its device and the device's medium type ("Solid State" or "Rotational").
//
// A fact that cannot be read stays empty (or 0); making a volume never fails.
// Network, memory and virtual file systems have no device, hence no UUID,
// protocol or medium type, and such a volume equals no other. Two volumes are
// equal when their UUIDs are. Made on any thread (it blocks on the mount
// table and statvfs); mediumType is read and written under a lock.

#include "LUNCommonExport.h"

#include <QString>
#include <QUrl>
#include <mutex>
#include <optional>

LUNCOMMON_EXPORT extern const QString LUNDeviceProtocolPCI;               // "PCI"
LUNCOMMON_EXPORT extern const QString LUNDeviceProtocolUSB;               // "USB"
LUNCOMMON_EXPORT extern const QString LUNDeviceProtocolSATA;              // "SATA"
LUNCOMMON_EXPORT extern const QString LUNDeviceProtocolVirtualInterface;  // "Virtual Interface"

class LUNCOMMON_EXPORT LUNDiskVolume {
public:
    // Every field empty.
    LUNDiskVolume();
    explicit LUNDiskVolume(const QUrl &url);
    explicit LUNDiskVolume(const QString &path);
    LUNDiskVolume(const LUNDiskVolume &other);
    LUNDiskVolume &operator=(const LUNDiskVolume &other);

    QUrl URL() const { return m_url; }
    QString name() const { return m_name; }
    QString localizedName() const { return m_localizedName; }
    QString deviceProtocol() const { return m_deviceProtocol; }
    QString UUID() const { return m_uuid; }
    quint64 size() const { return m_size; }
    quint64 freeSize() const { return m_freeSize; }
    // The space kept for root: neither used nor available to the user
    // (size - df's "Used" - df's "Avail").
    quint64 reservedSize() const { return m_reservedSize; }
    QString mediumType() const;
    void setMediumType(const QString &mediumType);

    bool isSolidState() const;
    bool isEqualToVolume(const LUNDiskVolume *other) const;
    bool operator==(const LUNDiskVolume &other) const { return this == &other || isEqualToVolume(&other); }
    size_t hash() const;
    QString description() const;

    // The medium type of a block device given by its sysfs folder, or nullopt.
    static std::optional<QString> deviceMediumType(const QString &devicePath);

private:
    QUrl m_url;
    QString m_name;
    QString m_localizedName;
    QString m_deviceProtocol;
    QString m_uuid;
    quint64 m_size = 0;
    quint64 m_freeSize = 0;
    quint64 m_reservedSize = 0;
    mutable std::mutex m_mediumMutex;
    QString m_mediumType;
};

LUNCOMMON_EXPORT size_t qHash(const LUNDiskVolume &volume, size_t seed = 0);
