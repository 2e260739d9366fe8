#include "Platform/Foundation/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

namespace tw {

namespace {

// Seconds between the Unix epoch and 2001-01-01T00:00:00Z, the format's epoch.
constexpr qint64 kReferenceDateOffset = 978307200;

struct PlistFree {
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

void setError(Error *error, qint64 code, const QString &text)
{
    if (error)
        *error = Error(kCocoaErrorDomain, code, text);
}

// An integer node that must keep its unsigned value above INT64_MAX. The C
// API only makes 64-bit nodes, which the writers print as signed; the parser
// marks such values as 128-bit, which the writers keep unsigned.
plist_t newUnsignedNode(quint64 value)
{
    if (value <= quint64(std::numeric_limits<qint64>::max()))
        return plist_new_uint(value);
    const QByteArray xml = "<plist version=\"1.0\"><integer>" + QByteArray::number(value) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &node);
    return node ? node : plist_new_uint(value);
}

// Whether an integer node whose 64 bits exceed INT64_MAX is a negative number
// or an unsigned one; the C API does not say, its XML form does.
bool integerNodeIsNegative(plist_t node)
{
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    if (!xml)
        return false;
    const bool negative = QByteArray::fromRawData(xml, int(length)).contains("<integer>-");
    plist_to_xml_free(xml);
    return negative;
}

plist_t toNode(const QVariant &value);

plist_t dictNode(const QVariantMap &map)
{
    plist_t dict = plist_new_dict();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (plist_t child = toNode(it.value()))
            plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
    }
    return dict;
}

plist_t dictNode(const QVariantHash &hash)
{
    plist_t dict = plist_new_dict();
    for (auto it = hash.constBegin(); it != hash.constEnd(); ++it) {
        if (plist_t child = toNode(it.value()))
            plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
    }
    return dict;
}

plist_t arrayNode(const QVariantList &list)
{
    plist_t array = plist_new_array();
    for (const QVariant &item : list) {
        if (plist_t child = toNode(item))
            plist_array_append_item(array, child);
    }
    return array;
}

plist_t dateNode(const QDateTime &date)
{
    if (!date.isValid())
        return nullptr;
    const qint64 ms = date.toMSecsSinceEpoch() - kReferenceDateOffset * 1000;
    qint64 sec = ms / 1000;
    qint64 rem = ms % 1000;
    if (rem < 0) {
        rem += 1000;
        sec -= 1;
    }
    if (sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max())
        return nullptr;
    return plist_new_date(int32_t(sec), int32_t(rem * 1000));
}

plist_t toNode(const QVariant &value)
{
    if (!value.isValid())
        return nullptr;
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return newUnsignedNode(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime:
        return dateNode(value.toDateTime());
    case QMetaType::QVariantMap:
        return dictNode(value.toMap());
    case QMetaType::QVariantHash:
        return dictNode(value.toHash());
    case QMetaType::QVariantList:
        return arrayNode(value.toList());
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString &s : value.toStringList())
            list.append(s);
        return arrayNode(list);
    }
    default:
        break;
    }
    if (value.metaType() == QMetaType::fromType<PlistUID>())
        return plist_new_uid(value.value<PlistUID>().value);
    return nullptr;
}

// Containers nest at most this deep when converted; deeper lists are refused
// instead of recursing further.
constexpr int kMaximumConversionDepth = 512;

QVariant fromNode(plist_t node, int depth, bool &tooDeep)
{
    if (depth > kMaximumConversionDepth) {
        tooDeep = true;
        return {};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        if (v > uint64_t(std::numeric_limits<qint64>::max()) && !integerNodeIsNegative(node))
            return QVariant(quint64(v));
        return QVariant(qint64(v));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return QVariant(d);
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char *s = plist_get_string_ptr(node, &length);
        return QVariant(QString::fromUtf8(s, qsizetype(length)));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char *p = plist_get_data_ptr(node, &length);
        return QVariant(QByteArray(p, qsizetype(length)));
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        const qint64 ms = (qint64(sec) + kReferenceDateOffset) * 1000 + usec / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return QVariant::fromValue(PlistUID{v});
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            QVariant item = fromNode(plist_array_get_item(node, i), depth + 1, tooDeep);
            if (item.isValid())
                list.append(std::move(item));
        }
        return list;
    }
    case PLIST_DICT: {
        // The XML format writes a UID as a dictionary holding only "CF$UID".
        if (plist_dict_get_size(node) == 1) {
            plist_t uid = plist_dict_get_item(node, "CF$UID");
            if (uid && plist_get_node_type(uid) == PLIST_UINT) {
                uint64_t v = 0;
                plist_get_uint_val(uid, &v);
                return QVariant::fromValue(PlistUID{v});
            }
        }
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it)
            return map;
        for (;;) {
            char *key = nullptr;
            plist_t child = nullptr;
            plist_dict_next_item(node, it, &key, &child);
            if (!child) {
                std::free(key);
                break;
            }
            QVariant v = fromNode(child, depth + 1, tooDeep);
            if (key && v.isValid())
                map.insert(QString::fromUtf8(key), std::move(v));
            std::free(key);
        }
        std::free(it);
        return map;
    }
    default:
        return {};
    }
}

} // namespace

QVariant normalizedPropertyList(const QVariant &value)
{
    if (!value.isValid())
        return {};
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Double:
        return value;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
        return QVariant(qint64(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const quint64 v = value.toULongLong();
        if (v > quint64(std::numeric_limits<qint64>::max()))
            return QVariant(v);
        return QVariant(qint64(v));
    }
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::QDateTime: {
        PlistPtr node(dateNode(value.toDateTime()));
        return node ? QVariant(value.toDateTime().toUTC()) : QVariant();
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const QVariantMap in = value.toMap();
        for (auto it = in.constBegin(); it != in.constEnd(); ++it) {
            QVariant v = normalizedPropertyList(it.value());
            if (v.isValid())
                out.insert(it.key(), std::move(v));
        }
        return out;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList out;
        for (const QVariant &item : value.toList()) {
            QVariant v = normalizedPropertyList(item);
            if (v.isValid())
                out.append(std::move(v));
        }
        return out;
    }
    default:
        break;
    }
    if (value.metaType() == QMetaType::fromType<PlistUID>())
        return value;
    return {};
}

namespace {

// libplist stops the process (a failed assertion) when it hands out a string
// or key that holds a NUL character, which the binary format can carry. Such
// a list is refused before it is parsed: the object table is walked and every
// ASCII or UTF-16 string is checked. A table that does not add up is left to
// libplist, which refuses it on its own.
bool binaryListHasStringWithNul(const QByteArray &data)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    const quint64 size = quint64(data.size());
    if (size < 8 + 32 || !data.startsWith("bplist00"))
        return false;
    auto readBE = [&](quint64 at, unsigned width, quint64 &out) {
        if (width == 0 || width > 8 || at > size || width > size - at)
            return false;
        out = 0;
        for (unsigned i = 0; i < width; ++i)
            out = (out << 8) | bytes[at + i];
        return true;
    };
    const quint64 trailer = size - 32;
    const unsigned offsetSize = bytes[trailer + 6];
    quint64 objectCount = 0, tableOffset = 0;
    if (!readBE(trailer + 8, 8, objectCount) || !readBE(trailer + 24, 8, tableOffset))
        return false;
    if (offsetSize == 0 || offsetSize > 8 || tableOffset > trailer || objectCount > (trailer - tableOffset) / offsetSize)
        return false;
    for (quint64 i = 0; i < objectCount; ++i) {
        quint64 at = 0;
        if (!readBE(tableOffset + i * offsetSize, offsetSize, at) || at >= trailer)
            return false;
        const unsigned marker = bytes[at];
        const unsigned kind = marker >> 4;
        if (kind != 0x5 && kind != 0x6)
            continue;
        quint64 count = marker & 0xF;
        quint64 start = at + 1;
        if (count == 0xF) { // the length follows as an integer object
            if (start >= trailer || (bytes[start] >> 4) != 0x1)
                return false;
            const unsigned width = 1u << (bytes[start] & 0xF);
            if (!readBE(start + 1, width, count))
                return false;
            start += 1 + width;
        }
        const quint64 unit = kind == 0x6 ? 2 : 1;
        if (start > trailer || count > (trailer - start) / unit)
            return false;
        for (quint64 c = 0; c < count; ++c) {
            const quint64 p = start + c * unit;
            if (bytes[p] == 0 && (unit == 1 || bytes[p + 1] == 0))
                return true;
        }
    }
    return false;
}

} // namespace

QVariant propertyListFromData(const QByteArray &data, Error *error)
{
    if (data.isEmpty()) {
        setError(error, kPropertyListReadCorruptError, QStringLiteral("The property list is empty."));
        return {};
    }
    if (quint64(data.size()) > std::numeric_limits<uint32_t>::max()) {
        setError(error, kPropertyListReadCorruptError, QStringLiteral("The property list is too large."));
        return {};
    }
    if (binaryListHasStringWithNul(data)) {
        setError(error, kPropertyListReadCorruptError,
                 QStringLiteral("The property list holds a string with a NUL character."));
        return {};
    }
    plist_t raw = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &raw);
    PlistPtr root(raw);
    if (!root) {
        setError(error, kPropertyListReadCorruptError,
                 QStringLiteral("The data couldn't be read because it isn't in the correct format."));
        return {};
    }
    bool tooDeep = false;
    QVariant value = fromNode(root.get(), 0, tooDeep);
    if (tooDeep) {
        setError(error, kPropertyListReadCorruptError, QStringLiteral("The property list nests too deeply."));
        return {};
    }
    if (!value.isValid())
        setError(error, kPropertyListReadCorruptError, QStringLiteral("The property list holds no value."));
    return value;
}

QByteArray dataFromPropertyList(const QVariant &plist, PropertyListFormat format, Error *error)
{
    PlistPtr root(toNode(plist));
    if (!root) {
        setError(error, kPropertyListWriteInvalidError,
                 QStringLiteral("Property list invalid for format (value of type %1)")
                     .arg(QString::fromLatin1(plist.typeName() ? plist.typeName() : "invalid")));
        return {};
    }
    char *out = nullptr;
    uint32_t length = 0;
    QByteArray result;
    if (format == PropertyListFormat::Xml) {
        plist_to_xml(root.get(), &out, &length);
        if (out)
            result = QByteArray(out, qsizetype(length));
        plist_to_xml_free(out);
    } else {
        plist_to_bin(root.get(), &out, &length);
        if (out)
            result = QByteArray(out, qsizetype(length));
        plist_to_bin_free(out);
    }
    if (result.isEmpty())
        setError(error, kPropertyListWriteInvalidError, QStringLiteral("The property list could not be written."));
    return result;
}

QVariant readPropertyListFile(const QString &path, Error *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const bool missing = !QFileInfo::exists(path);
        setError(error, missing ? kFileReadNoSuchFileError : kFileReadUnknownError,
                 QStringLiteral("The file \"%1\" couldn't be opened: %2").arg(path, file.errorString()));
        return {};
    }
    const QByteArray data = file.readAll();
    Error readError;
    QVariant value = propertyListFromData(data, &readError);
    if (!value.isValid() && error) {
        readError.userInfo.insert(QStringLiteral("NSFilePath"), path);
        *error = readError;
    }
    return value;
}

bool writeFileAtomically(const QString &path, const QByteArray &data, Error *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        setError(error, kFileWriteUnknownError,
                 QStringLiteral("The file \"%1\" couldn't be saved: %2").arg(path, file.errorString()));
        if (error)
            error->userInfo.insert(QStringLiteral("NSFilePath"), path);
        return false;
    }
    return true;
}

bool writePropertyListFile(const QString &path, const QVariant &plist, PropertyListFormat format, Error *error)
{
    const QByteArray data = dataFromPropertyList(plist, format, error);
    if (data.isEmpty())
        return false;
    return writeFileAtomically(path, data, error);
}

} // namespace tw
