/*
 * Loads string tables into a hash of key to translation and fills in "%@" formats. fromFile()
 * reads the bytes and passes them to fromData(), which sends property lists to one reader and
 * decoded text to another, then keeps the string entries of the resulting map. The free
 * localizedString() functions ask the main bundle instead.
 */
#include "Platform/Foundation/StringTable.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/OpenStepPropertyList.h"
#include "Platform/Foundation/PropertyList.h"

#include <QFile>
#include <QStringDecoder>

namespace tw {

namespace {

// Works on the first 64 bytes only, with a byte-order mark and leading white space removed. A text
// table starting with a quoted key or a comment matches none of the prefixes.
bool looksLikePropertyListData(const QByteArray &data)
{
    if (data.startsWith("bplist"))
        return true;
    QByteArray head = data.left(64);
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.mid(3);
    head = head.trimmed();
    return head.startsWith("<?xml") || head.startsWith("<!DOCTYPE") || head.startsWith("<plist");
}

QString decodeText(const QByteArray &data, Error *error)
{
    QStringDecoder::Encoding encoding = QStringDecoder::Utf8;
    // The mark chooses the encoding and is then cut off, so that it does not end up in front of
    // the first key: FF FE 22 00 is decoded as Utf16LE from the third byte and gives one quote.
    qsizetype skip = 0;
    if (data.startsWith("\xFF\xFE")) {
        encoding = QStringDecoder::Utf16LE;
        skip = 2;
    } else if (data.startsWith("\xFE\xFF")) {
        encoding = QStringDecoder::Utf16BE;
        skip = 2;
    } else if (data.startsWith("\xEF\xBB\xBF")) {
        skip = 3;
    }
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(data).sliced(skip));
    if (decoder.hasError() && error)
        *error = Error(kCocoaErrorDomain, kPropertyListReadCorruptError,
                       QStringLiteral("The string table is not valid text in its encoding."));
    return decoder.hasError() ? QString() : text;
}

} // namespace

StringTable StringTable::fromData(const QByteArray &data, Error *error)
{
    QVariantMap map;
    if (looksLikePropertyListData(data)) {
        const QVariant value = propertyListFromData(data, error);
        if (value.metaType().id() != QMetaType::QVariantMap) {
            // For an invalid value the reader's own error stands; it is replaced only when the
            // list parsed but has another root.
            if (value.isValid() && error)
                *error = Error(kCocoaErrorDomain, kPropertyListReadCorruptError,
                               QStringLiteral("The string table is not a dictionary."));
            return {};
        }
        map = value.toMap();
    } else {
        // A local error is needed because the caller may pass none, and an empty text does not
        // mean failure: an empty file decodes to one too.
        Error decodeError;
        const QString text = decodeText(data, &decodeError);
        if (!decodeError.domain.isEmpty()) {
            if (error)
                *error = decodeError;
            return {};
        }
        map = stringTableFromText(text, error);
    }
    QHash<QString, QString> entries;
    entries.reserve(map.size());
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // Numbers, nested dictionaries and other values are dropped without an error, so looking
        // up such a key acts as if the table lacked it.
        if (it.value().metaType().id() == QMetaType::QString)
            entries.insert(it.key(), it.value().toString());
    }
    return StringTable(std::move(entries));
}

StringTable StringTable::fromFile(const QString &path, Error *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = Error(kCocoaErrorDomain, file.exists() ? kFileReadUnknownError : kFileReadNoSuchFileError,
                           QStringLiteral("The file \"%1\" couldn't be opened.").arg(path));
        return {};
    }
    return fromData(file.readAll(), error);
}

QString localizedString(const QString &key)
{
    return Bundle::mainBundle().localizedString(key);
}

QString localizedString(const QString &key, const QString &table)
{
    return Bundle::mainBundle().localizedString(key, QString(), table);
}

// Values are appended to the result and not scanned again, so a "%@" inside a value stays as it
// is. "%@ of %@" with the single value "3" gives "3 of "; surplus values are ignored.
QString stringWithFormat(const QString &format, const QStringList &values)
{
    QString text;
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.mid(i, 2) == QLatin1String("%@")) {
            text += values.value(next++);
            // Together with the loop's own step this passes both characters of the placeholder.
            ++i;
        } else {
            text += format.at(i);
        }
    }
    return text;
}

} // namespace tw
