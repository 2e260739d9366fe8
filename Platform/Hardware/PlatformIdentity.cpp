/*
 * Reads the machine's identity values and derives a keyed identifier from them.
 * platformIdentifier() takes the identity from machineIdentity(), runs it through HMAC-SHA256 and
 * shapes the first 16 bytes as a UUID; platformSerialNumber() returns its value as read. Changing
 * the spelling of the identity or the order of its sources changes the identifiers of the machines
 * concerned.
 */
#include "Platform/Hardware/PlatformIdentity.h"

#include "Platform/Hardware/HardwareRoots.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>

namespace tw {
namespace {

QString dmiValue(const char *name)
{
    return readTrimmedTextFile(HardwareRoots::current().sys + QStringLiteral("/class/dmi/id/")
                               + QLatin1String(name));
}

// 32 hexadecimal digits as an upper-case UUID.
QString uuidForm(const QByteArray &hex)
{
    // Expects exactly 32 digits, since mid() would return short groups without complaint. The
    // callers ensure it: one has matched the pattern, the other passes 16 bytes in hexadecimal.
    const QString up = QString::fromLatin1(hex).toUpper();
    return up.mid(0, 8) + QLatin1Char('-') + up.mid(8, 4) + QLatin1Char('-') + up.mid(12, 4)
        + QLatin1Char('-') + up.mid(16, 4) + QLatin1Char('-') + up.mid(20, 12);
}

// The machine's own identity, in one spelling whatever the source's case:
// the firmware's UUID, else the machine ID in UUID form. Never sent, shown or
// logged; only platformIdentifier's hash of it is.
std::optional<QString> machineIdentity()
{
    static const QRegularExpression firmwareForm(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    static const QRegularExpression machineIdForm(QStringLiteral("^[0-9a-fA-F]{32}$"));
    const QString firmware = dmiValue("product_uuid");
    // An empty or malformed firmware value fails the match, and the machine ID is tried instead.
    if (firmwareForm.match(firmware).hasMatch())
        return firmware.toUpper();
    const QString machineId = readTrimmedTextFile(HardwareRoots::current().etc + QStringLiteral("/machine-id"));
    if (machineIdForm.match(machineId).hasMatch())
        return uuidForm(machineId.toLatin1());
    return std::nullopt;
}

} // namespace

std::optional<QString> platformSerialNumber()
{
    const QString serial = dmiValue("product_serial");
    if (serial.isEmpty())
        return std::nullopt;
    return serial;
}

std::optional<QString> platformIdentifier(const QByteArray &applicationKey)
{
    const std::optional<QString> identity = machineIdentity();
    if (!identity)
        return std::nullopt;
    // Qt takes the message first and the key second: the identity is the message, the
    // application's key the HMAC key.
    QByteArray bits = QMessageAuthenticationCode::hash(identity->toLatin1(), applicationKey,
                                                       QCryptographicHash::Sha256)
                          .left(16);
    // Keeps the low four bits and sets the high four to 8, the UUID version: 0x5c becomes 0x8c.
    bits[6] = char((bits[6] & 0x0f) | 0x80);
    // Sets the top two bits to binary 10, the UUID variant: 0xff becomes 0xbf.
    bits[8] = char((bits[8] & 0x3f) | 0x80);
    return uuidForm(bits.toHex());
}

} // namespace tw
