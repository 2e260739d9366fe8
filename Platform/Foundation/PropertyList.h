#pragma once
// Property lists as QVariant values, read and written in the XML and binary
// formats (libplist underneath).
//
// Mapping: dict <-> QVariantMap, array <-> QVariantList, string <-> QString,
// bool <-> bool, integer <-> qint64 (quint64 only for values above INT64_MAX;
// int, uint, long long, short … are accepted on input), real <-> double,
// date <-> QDateTime (UTC), data <-> QByteArray, uid <-> PlistUID.
// QStringList and QVariantHash are accepted on input as array and dict.
//
// Values that have no property-list form (a QUrl, a QObject pointer, a date
// outside the format's range …) are left out of the dictionaries and arrays
// that hold them; only an unconvertible root is an error.
//
// Reentrant: every function works on its own data and may run on any thread.
// Failures come back as an invalid QVariant / empty QByteArray / false with
// *error filled in (Cocoa domain codes); malformed input never crashes.
//
// Reading is bounded (nesting depth, object count, expanded size, total
// size). A list refused only for one of these bounds, which otherwise looks
// well-formed, fails with the same code as a malformed one but carries
// kPropertyListBeyondLimitsKey in its error's userInfo
// (isPropertyListBeyondLimits), so that a caller can tell a list we do not
// read from a broken one.

#include "Platform/Foundation/Error.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <optional>

namespace tw {

enum class PropertyListFormat { Xml, Binary };

// A keyed archive's object reference.
struct PlistUID {
    quint64 value = 0;
    bool operator==(const PlistUID &) const = default;
};

// Cocoa error codes used by the property-list and file functions.
enum PropertyListErrorCode : qint64 {
    kFileNoSuchFileError = 4,
    kFileReadUnknownError = 256,
    kFileReadNoSuchFileError = 260,
    kFileWriteUnknownError = 512,
    kPropertyListReadCorruptError = 3840,
    kPropertyListWriteInvalidError = 3852,
};

// Set (true) in the userInfo of a read error when the list was refused for a
// bound of the reader's own, not for a fault of its own.
inline const QString kPropertyListBeyondLimitsKey = QStringLiteral("TWPropertyListBeyondLimits");
inline bool isPropertyListBeyondLimits(const Error &error)
{
    return error.userInfo.value(kPropertyListBeyondLimitsKey).toBool();
}

// XML or binary, told apart by the content. XML in any Unicode form is read
// (xmlPropertyListAsUtf8), through the same bounds.
QVariant propertyListFromData(const QByteArray &data, Error *error = nullptr);
// An XML list written in UTF-16 or UTF-32 (told by its byte-order mark or,
// without one, by how its first character is written) or in UTF-8 after a
// byte-order mark, as UTF-8 without a mark, its declaration's encoding made
// "UTF-8"; any other data as it is (binary lists, UTF-8 XML, text that is no
// XML). Nothing for data in one of those forms that does not decode.
std::optional<QByteArray> xmlPropertyListAsUtf8(const QByteArray &data);
QByteArray dataFromPropertyList(const QVariant &plist, PropertyListFormat format, Error *error = nullptr);

QVariant readPropertyListFile(const QString &path, Error *error = nullptr);
// Atomic: the data goes to a temporary file in the same folder, which is then
// renamed over the target. The folder must exist.
bool writePropertyListFile(const QString &path, const QVariant &plist, PropertyListFormat format,
                           Error *error = nullptr);

// The value as it reads back from a property list: integers as qint64 (or
// quint64 above INT64_MAX), float as double, QStringList and QVariantHash as
// QVariantList and QVariantMap, unconvertible members left out. An invalid
// QVariant when the root itself has no property-list form.
QVariant normalizedPropertyList(const QVariant &value);

// Writes data atomically (temporary file in the same folder + rename).
bool writeFileAtomically(const QString &path, const QByteArray &data, Error *error = nullptr);

} // namespace tw

Q_DECLARE_METATYPE(tw::PlistUID)
