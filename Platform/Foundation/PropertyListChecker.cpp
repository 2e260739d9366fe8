/*
 * Judges property-list files: whether one parses at all, and whether its root is a dictionary.
 * Both file functions read the whole file and hand the bytes to parse(), which normalises XML to
 * UTF-8, picks a form from the leading bytes and calls the matching reader. The checker object is
 * a thin layer over this, held in one process-wide pointer that is created on first request.
 */
#include "Platform/Foundation/PropertyListChecker.h"

#include "Platform/Foundation/OpenStepPropertyList.h"
#include "Platform/Foundation/PropertyList.h"

#include <QFile>
#include <QMutex>
#include <QStringDecoder>

namespace tw {

namespace {

// Guards only the pointer g_checker. Checks run after the lock is released, so a slow file does
// not hold up other threads.
QMutex g_lock;
std::shared_ptr<PropertyListChecker> g_checker;

enum class Form { Binary, Xml, Text };

// A lone '<' is not enough for XML, because the old text form writes data as <0a0b>. So "  <plist"
// gives i = 2 and Xml, while "<0a0b>" falls through to Text.
Form formOf(const QByteArray &data)
{
    if (data.startsWith("bplist"))
        return Form::Binary;
    qsizetype i = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
        ++i;
    if (i < data.size() && data[i] == '<' && (data.mid(i, 5) == "<?xml" || data.mid(i, 6) == "<plist"
                                              || data.mid(i, 9) == "<!DOCTYPE"))
        return Form::Xml;
    return Form::Text;
}

// The old text form is UTF-8 (optionally with a byte-order mark) or UTF-16
// with a byte-order mark; anything else is not text.
std::optional<QString> decodeText(const QByteArray &data)
{
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        // Utf16 takes the byte order from the mark, so both marks share this branch. Stateless
        // makes a sequence cut off at the end an error instead of holding it for a next call.
        QStringDecoder decoder(QStringDecoder::Utf16, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(data);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Parses any of the three forms; an invalid QVariant and the fault on failure.
QVariant parse(const QByteArray &source, QString *fault)
{
    // An XML list in UTF-16 or UTF-32 is XML, not the old text form.
    const std::optional<QByteArray> utf8 = xmlPropertyListAsUtf8(source);
    if (!utf8) {
        *fault = QStringLiteral("The property list's text is not in the encoding it names.");
        return {};
    }
    const QByteArray &data = *utf8;
    // Has to come before formOf(), which would call empty data Text and send it on to the text
    // reader.
    if (data.isEmpty()) {
        *fault = QStringLiteral("Property List error: Cannot parse a NULL or zero-length data");
        return {};
    }
    Error error;
    QVariant value;
    switch (formOf(data)) {
    case Form::Binary:
    case Form::Xml:
        value = propertyListFromData(data, &error);
        break;
    case Form::Text:
        if (const auto text = decodeText(data))
            value = propertyListFromOpenStepText(*text, &error);
        else
            error.localizedDescription = QStringLiteral("The data is not in a property-list format.");
        break;
    }
    // A reader may fail without a description; the general sentence keeps the fault from being
    // blank.
    if (!value.isValid())
        *fault = error.localizedDescription.isEmpty() ? QStringLiteral("The property list could not be parsed.")
                                                      : error.localizedDescription;
    return value;
}

std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

std::shared_ptr<PropertyListChecker> PropertyListChecker::shared()
{
    QMutexLocker lock(&g_lock);
    if (!g_checker)
        g_checker = std::make_shared<InProcessPropertyListChecker>();
    // The caller gets its own reference, so a checker replaced by setShared() in the meantime
    // lives until its last user is done.
    return g_checker;
}

void PropertyListChecker::setShared(std::shared_ptr<PropertyListChecker> checker)
{
    QMutexLocker lock(&g_lock);
    g_checker = std::move(checker);
}

QString InProcessPropertyListChecker::lint(const QString &path)
{
    return lintPropertyListFile(path);
}

QString lintPropertyListFile(const QString &path)
{
    const std::optional<QByteArray> data = readFile(path);
    if (!data)
        return QStringLiteral("%1: file does not exist or is not readable or is not a regular file").arg(path);
    QString fault;
    if (parse(*data, &fault).isValid())
        return {};
    return QStringLiteral("%1: %2").arg(path, fault);
}

std::optional<QVariantMap> dictionaryWithContentsOfFile(const QString &path)
{
    const std::optional<QByteArray> data = readFile(path);
    if (!data)
        return std::nullopt;
    QString fault;
    const QVariant value = parse(*data, &fault);
    // An invalid value has another type id too, so this one test covers both malformed data and a
    // root that is no dictionary.
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

} // namespace tw
