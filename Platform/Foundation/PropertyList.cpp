#include "Platform/Foundation/PropertyList.h"

#include "Platform/Foundation/BinaryPropertyListBounds.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <QXmlStreamReader>

#include <plist/plist.h>

#include <algorithm>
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

// A list refused for a bound of our own only.
void setBeyondLimitsError(Error *error, const QString &text)
{
    if (error)
        *error = Error(kCocoaErrorDomain, kPropertyListReadCorruptError, text, {{kPropertyListBeyondLimitsKey, true}});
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

// Containers nest at most this deep (the top one is the first); deeper lists
// are refused instead of recursing further.
constexpr int kMaximumConversionDepth = 512;

// depth: the containers around the node.
QVariant fromNode(plist_t node, int depth, bool &tooDeep)
{
    const plist_type type = plist_get_node_type(node);
    if ((type == PLIST_ARRAY || type == PLIST_DICT) && depth >= kMaximumConversionDepth) {
        tooDeep = true;
        return {};
    }
    switch (type) {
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

// What a binary list read from anywhere (a file, a frame, a string table) may
// stand for. The depth is the conversion's own limit; containers may be
// shared (other writers' files), every reference counted against a fixed
// budget (twice the data for a list that large).
PropertyListBounds fileBounds(const QByteArray &data)
{
    PropertyListBounds bounds;
    bounds.maximumDepth = kMaximumConversionDepth;
    bounds.maximumObjects = 1000000;
    bounds.maximumExpandedBytes = std::max<quint64>(64ull * 1024 * 1024, 2 * quint64(data.size()));
    bounds.sharedContainers = true;
    return bounds;
}

bool isDigits(QByteArrayView text, qsizetype from, qsizetype count, int &value)
{
    if (from + count > text.size())
        return false;
    value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// A date as the XML format writes it, "2001-01-01T00:00:00Z", on a day the
// calendar has. libplist's own conversion indexes tables by month and reads
// outside them for month 0 or 13, so every date is checked before it parses.
bool isCalendarDate(QByteArrayView text)
{
    text = text.trimmed();
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (text.size() != 20 || !isDigits(text, 0, 4, year) || text[4] != '-' || !isDigits(text, 5, 2, month)
        || text[7] != '-' || !isDigits(text, 8, 2, day) || text[10] != 'T' || !isDigits(text, 11, 2, hour)
        || text[13] != ':' || !isDigits(text, 14, 2, minute) || text[16] != ':' || !isDigits(text, 17, 2, second)
        || text[19] != 'Z')
        return false;
    return month >= 1 && month <= 12 && day >= 1 && day <= QDate(year, month, 1).daysInMonth() && hour <= 23
        && minute <= 59 && second <= 59;
}

// Every <date> element of an XML list holds a calendar date (an element
// with attributes or an empty one included).
bool xmlDatesAreValid(const QByteArray &data, QString *reason)
{
    static const QByteArray open = QByteArrayLiteral("<date");
    static const QByteArray close = QByteArrayLiteral("</date>");
    qsizetype at = 0;
    while ((at = data.indexOf(open, at)) >= 0) {
        at += open.size();
        if (at < data.size() && data[at] != '>' && data[at] != '/' && !QChar::isSpace(uchar(data[at])))
            continue; // another element whose name starts with "date"
        const qsizetype tagEnd = data.indexOf('>', at);
        const qsizetype end = tagEnd < 0 || data[tagEnd - 1] == '/' ? -1 : data.indexOf(close, tagEnd);
        const QByteArrayView text = end < 0 ? QByteArrayView() : QByteArrayView(data).sliced(tagEnd + 1, end - tagEnd - 1);
        if (end < 0 || !isCalendarDate(text)) {
            *reason = QStringLiteral("a date outside the calendar (\"%1\")")
                          .arg(QString::fromUtf8(text.first(std::min<qsizetype>(text.size(), 40))));
            return false;
        }
        at = end + close.size();
    }
    return true;
}

// Arrays and dictionaries of an XML list nest at most as deep as a binary
// list's: libplist builds and frees the tree recursively, and a file of
// nothing but opening tags would overflow the stack.
bool xmlNestingWithinDepth(const QByteArray &data, QString *reason)
{
    const QByteArrayView view(data);
    int depth = 0;
    qsizetype at = 0;
    while ((at = data.indexOf('<', at)) >= 0) {
        ++at;
        const bool closing = at < view.size() && view[at] == '/';
        if (closing)
            ++at;
        const QByteArrayView name = view.sliced(at);
        const qsizetype length = name.startsWith("array") ? 5 : name.startsWith("dict") ? 4 : 0;
        if (length == 0 || (length < name.size() && name[length] != '>' && name[length] != '/'
                            && !QChar::isSpace(uchar(name[length]))))
            continue;
        if (closing) {
            depth = std::max(0, depth - 1);
            continue;
        }
        const qsizetype tagEnd = data.indexOf('>', at);
        if (tagEnd < 0)
            break;
        if (view[tagEnd - 1] != '/' && ++depth > kMaximumConversionDepth) {
            *reason = QStringLiteral("nested deeper than %1").arg(kMaximumConversionDepth);
            return false;
        }
    }
    return true;
}

// Whether a binary list the bounds refused is sound but for them: looked at
// again with no bound on depth or expanded size, every object of its table is
// well-formed and its references form a tree. A tree keeps that second look
// linear in the data (each container is walked once), and its memory stays
// bounded by a count of objects four times the one we read. A list that
// shares a container (or holds a cycle), or holds more objects than that, is
// not told apart and stays refused as malformed.
bool binaryListSoundBeyondBounds(const QByteArray &data)
{
    PropertyListBounds looser = fileBounds(data);
    looser.maximumDepth = std::numeric_limits<int>::max();
    looser.maximumObjects *= 4;
    looser.maximumExpandedBytes = std::numeric_limits<quint64>::max();
    looser.sharedContainers = false;
    return binaryPropertyListWithinBounds(data, looser);
}

// Whether an XML list nested beyond the depth bound is sound but for it:
// well-formed XML (read without recursion) whose document element is "plist"
// and whose dates are on the calendar.
bool xmlListSoundBeyondDepth(const QByteArray &data)
{
    QXmlStreamReader reader(data);
    bool root = false;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && !root) {
            if (reader.name() != QLatin1String("plist"))
                return false;
            root = true;
        }
    }
    QString unused;
    return root && !reader.hasError() && xmlDatesAreValid(data, &unused);
}

} // namespace

namespace {

// The Unicode form of data that starts with a byte-order mark or, without
// one, with "<" or white space written in UTF-16 or UTF-32; the length of the
// mark in *bom.
std::optional<QStringConverter::Encoding> unicodeFormOf(const QByteArray &data, qsizetype *bom)
{
    const auto starts = [&data](const char *bytes, qsizetype length) {
        return data.size() >= length && std::equal(bytes, bytes + length, data.constData());
    };
    *bom = 0;
    if (starts("\xFF\xFE\x00\x00", 4)) {
        *bom = 4;
        return QStringConverter::Utf32LE;
    }
    if (starts("\x00\x00\xFE\xFF", 4)) {
        *bom = 4;
        return QStringConverter::Utf32BE;
    }
    if (starts("\xFF\xFE", 2)) {
        *bom = 2;
        return QStringConverter::Utf16LE;
    }
    if (starts("\xFE\xFF", 2)) {
        *bom = 2;
        return QStringConverter::Utf16BE;
    }
    if (starts("\xEF\xBB\xBF", 3)) {
        *bom = 3;
        return QStringConverter::Utf8;
    }
    if (data.size() < 4)
        return std::nullopt;
    const auto isStart = [](char c) { return c == '<' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const char *d = data.constData();
    if (d[0] == 0 && d[1] == 0 && d[2] == 0 && isStart(d[3]))
        return QStringConverter::Utf32BE;
    if (isStart(d[0]) && d[1] == 0 && d[2] == 0 && d[3] == 0)
        return QStringConverter::Utf32LE;
    if (d[0] == 0 && isStart(d[1]) && d[2] == 0 && d[3] != 0)
        return QStringConverter::Utf16BE;
    if (isStart(d[0]) && d[1] == 0 && d[2] != 0 && d[3] == 0)
        return QStringConverter::Utf16LE;
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> xmlPropertyListAsUtf8(const QByteArray &data)
{
    qsizetype bom = 0;
    const std::optional<QStringConverter::Encoding> form = unicodeFormOf(data, &bom);
    if (!form)
        return data;
    QStringDecoder decoder(*form, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(data).sliced(bom));
    // The UTF-16 decoder passes a half of a surrogate pair on alone.
    if (decoder.hasError() || !text.isValidUtf16())
        return std::nullopt;
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1Char('<')))
        return data; // not XML: the old text form reads its own encodings
    // The declaration names the encoding the text now has.
    if (text.startsWith(QLatin1String("<?xml"))) {
        static const QRegularExpression encoding(QStringLiteral("(\\sencoding\\s*=\\s*)([\"'])[^\"']*\\2"));
        const qsizetype end = text.indexOf(QLatin1String("?>"));
        if (end > 0) {
            QString declaration = text.left(end);
            declaration.replace(encoding, QStringLiteral("\\1\\2UTF-8\\2"));
            text.replace(0, end, declaration);
        }
    }
    return text.toUtf8();
}

QVariant propertyListFromData(const QByteArray &source, Error *error)
{
    // Every XML list reaches the bounds below as UTF-8.
    const std::optional<QByteArray> utf8 = xmlPropertyListAsUtf8(source);
    if (!utf8) {
        setError(error, kPropertyListReadCorruptError,
                 QStringLiteral("The property list's text is not in the encoding it names."));
        return {};
    }
    const QByteArray &data = *utf8;
    if (data.isEmpty()) {
        setError(error, kPropertyListReadCorruptError, QStringLiteral("The property list is empty."));
        return {};
    }
    if (quint64(data.size()) > std::numeric_limits<uint32_t>::max()) {
        setBeyondLimitsError(error, QStringLiteral("The property list is too large."));
        return {};
    }
    // Nothing reaches libplist unchecked: a binary list stays within the
    // bounds (every object of its table, depth, expansion, NUL strings), an
    // XML list's nesting is bounded and its dates are on the calendar.
    QString refusal;
    const bool binary = data.startsWith("bplist00");
    bool refused = false, beyondLimits = false;
    if (binary) {
        refused = !binaryPropertyListWithinBounds(data, fileBounds(data), &refusal);
        beyondLimits = refused && binaryListSoundBeyondBounds(data);
    } else if (!xmlNestingWithinDepth(data, &refusal)) {
        refused = true;
        beyondLimits = xmlListSoundBeyondDepth(data);
    } else {
        refused = !xmlDatesAreValid(data, &refusal);
    }
    if (refused) {
        const QString text = QStringLiteral("The property list was refused: %1.").arg(refusal);
        if (beyondLimits)
            setBeyondLimitsError(error, text);
        else
            setError(error, kPropertyListReadCorruptError, text);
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
        setBeyondLimitsError(error, QStringLiteral("The property list nests too deeply."));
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
