/*
 * Builds a keyed archive by flattening a graph of values into one list of objects that refer to
 * each other by index. The encode calls turn a value into a UID through encodeValue, which
 * recurses into containers and Archivable objects, and store that UID or a plain scalar under a
 * key of the object being encoded. The object list, the stack of open objects and the UID tables
 * are shared by all these calls, so one instance serves one archive. Failures are only recorded
 * while encoding and come out when the archive is asked for.
 */
#include "Platform/Foundation/KeyedArchiver.h"

#include "Platform/Foundation/PropertyList.h"

#include <QDateTime>
#include <QUrl>

namespace tw {

namespace {

// Seconds from 1970-01-01 to 2001-01-01 UTC: 11323 days of 86400 seconds. KeyedUnarchiver adds the
// same number back, so the two must stay equal.
constexpr double kReferenceDateOffset = 978307200.0;

const QString kClassKey = QStringLiteral("$class");

QStringList foundationHierarchy(const QString &name)
{
    return {name, QStringLiteral("NSObject")};
}

} // namespace

KeyedArchiver::KeyedArchiver()
{
    // Takes index 0, so that UID 0 can stand for "no object" wherever encodeValue returns 0.
    m_objects.append(QStringLiteral("$null"));
}

QByteArray KeyedArchiver::archivedData(const QVariant &root, Error *error)
{
    // Nothing is checked between the steps: a value that cannot be archived is remembered and
    // makes encodedData return empty with the error.
    KeyedArchiver archiver;
    archiver.encodeObject(root, QStringLiteral("root"));
    return archiver.encodedData(error);
}

QVariantMap &KeyedArchiver::current()
{
    // The reference points into m_stack and is lost when a nested object is pushed, so fetch it
    // anew after anything that may encode.
    return m_stack.empty() ? m_top : m_stack.back();
}

void KeyedArchiver::fail(const QString &message)
{
    // The first failure is the one reported. Encoding goes on after it, with UID 0 in place of the
    // value, and the result is thrown away at the end.
    if (!m_failed) {
        m_failed = true;
        m_failure = message;
    }
}

void KeyedArchiver::encodeObject(const QVariant &value, const QString &key)
{
    // Encoded before current() is called: encoding may push onto m_stack and move the map that
    // current() refers to.
    const quint64 uid = encodeValue(value);
    current().insert(key, QVariant::fromValue(PlistUID{uid}));
}

void KeyedArchiver::encodeBool(bool value, const QString &key)
{
    current().insert(key, value);
}

void KeyedArchiver::encodeInt64(qint64 value, const QString &key)
{
    current().insert(key, value);
}

void KeyedArchiver::encodeDouble(double value, const QString &key)
{
    current().insert(key, value);
}

quint64 KeyedArchiver::appendObject(const QVariant &object)
{
    m_objects.append(object);
    return quint64(m_objects.size() - 1);
}

// One class entry per name: the hierarchy given with the first object of a class is the one
// stored, and later ones are ignored.
quint64 KeyedArchiver::classUid(const QString &name, const QStringList &hierarchy)
{
    auto it = m_classUids.constFind(name);
    if (it != m_classUids.constEnd())
        return it.value();
    const quint64 uid = appendObject(QVariantMap{
        {QStringLiteral("$classname"), name},
        {QStringLiteral("$classes"), QVariant(hierarchy)},
    });
    m_classUids.insert(name, uid);
    return uid;
}

quint64 KeyedArchiver::encodeValue(const QVariant &value)
{
    if (!value.isValid())
        return 0;

    if (value.metaType() == QMetaType::fromType<ArchivablePtr>()) {
        const ArchivablePtr object = value.value<ArchivablePtr>();
        if (!object)
            return 0;
        // Objects are recognised by address, so each must stay alive until the archive is
        // finished; another object at a reused address would be taken for the first.
        auto it = m_objectUids.constFind(object.get());
        if (it != m_objectUids.constEnd())
            return it.value();
        // The slot is taken before the contents are encoded, so references
        // back to this object (shared children, cycles) find it.
        const quint64 uid = appendObject(QVariant());
        m_objectUids.insert(object.get(), uid);
        // The object's own encode calls write into this fresh map through current(). The push and
        // the pop must stay paired, or later keys would land in the wrong object.
        m_stack.emplace_back();
        object->encode(*this);
        QVariantMap encoded = std::move(m_stack.back());
        m_stack.pop_back();
        // Inserted after encode(), so the class reference wins over a key of the same name the
        // object may have written.
        encoded.insert(kClassKey, QVariant::fromValue(PlistUID{classUid(object->className(), object->classHierarchy())}));
        // Written by index, since encoding the contents may have grown m_objects since the slot
        // was taken.
        m_objects[qsizetype(uid)] = encoded;
        return uid;
    }

    switch (value.metaType().id()) {
    case QMetaType::QString: {
        const QString s = value.toString();
        // Equal strings share one entry, dictionary keys included. Numbers, Booleans and data get
        // a new entry each time.
        auto it = m_stringUids.constFind(s);
        if (it != m_stringUids.constEnd())
            return it.value();
        const quint64 uid = appendObject(s);
        m_stringUids.insert(s, uid);
        return uid;
    }
    case QMetaType::Bool:
    case QMetaType::QByteArray:
    case QMetaType::Double:
        return appendObject(value);
    case QMetaType::Float:
        return appendObject(value.toDouble());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return appendObject(normalizedPropertyList(value));
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        // The items are appended before the array itself. In a fresh archiver ["a", "a"] puts "a"
        // at 1, the NSArray class at 2 and the array at 3, with NS.objects holding UID 1 twice.
        QVariantList uids;
        for (const QVariant &item : value.toList())
            uids.append(QVariant::fromValue(PlistUID{encodeValue(item)}));
        return appendObject(QVariantMap{
            {QStringLiteral("NS.objects"), uids},
            {kClassKey, QVariant::fromValue(PlistUID{classUid(QStringLiteral("NSArray"), foundationHierarchy(QStringLiteral("NSArray")))})},
        });
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // A hash becomes a sorted map first, so its entries are written in key order. Keys and
        // values go into two lists matched by position.
        const QVariantMap map = value.toMap();
        QVariantList keys, objects;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            keys.append(QVariant::fromValue(PlistUID{encodeValue(it.key())}));
            objects.append(QVariant::fromValue(PlistUID{encodeValue(it.value())}));
        }
        return appendObject(QVariantMap{
            {QStringLiteral("NS.keys"), keys},
            {QStringLiteral("NS.objects"), objects},
            {kClassKey, QVariant::fromValue(PlistUID{classUid(QStringLiteral("NSDictionary"), foundationHierarchy(QStringLiteral("NSDictionary")))})},
        });
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        // An invalid date is archived as null and does not fail the archive.
        if (!date.isValid())
            return 0;
        // Milliseconds since 1970 become seconds since 2001: 978307201500 ms gives 978307201.5 -
        // 978307200 = 1.5.
        return appendObject(QVariantMap{
            {QStringLiteral("NS.time"), double(date.toMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset},
            {kClassKey, QVariant::fromValue(PlistUID{classUid(QStringLiteral("NSDate"), foundationHierarchy(QStringLiteral("NSDate")))})},
        });
    }
    case QMetaType::QUrl: {
        const QUrl url = value.toUrl();
        // The whole URL goes into NS.relative as a string entry, so NS.base can refer to null.
        const quint64 relative = encodeValue(url.toString(QUrl::FullyEncoded));
        return appendObject(QVariantMap{
            {QStringLiteral("NS.base"), QVariant::fromValue(PlistUID{0})},
            {QStringLiteral("NS.relative"), QVariant::fromValue(PlistUID{relative})},
            {kClassKey, QVariant::fromValue(PlistUID{classUid(QStringLiteral("NSURL"), foundationHierarchy(QStringLiteral("NSURL")))})},
        });
    }
    default:
        fail(QStringLiteral("A value of type %1 cannot be archived.")
                 .arg(QString::fromLatin1(value.typeName() ? value.typeName() : "?")));
        return 0;
    }
}

QVariantMap KeyedArchiver::archivePropertyList(Error *error) const
{
    if (m_failed) {
        if (error)
            *error = Error(kCocoaErrorDomain, kPropertyListWriteInvalidError, m_failure);
        return {};
    }
    return {
        {QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
        {QStringLiteral("$version"), qint64(100000)},
        {QStringLiteral("$top"), m_top},
        {QStringLiteral("$objects"), m_objects},
    };
}

QByteArray KeyedArchiver::encodedData(Error *error) const
{
    const QVariantMap archive = archivePropertyList(error);
    // A successful archive has its four top keys, so an empty map can only mean a failure, whose
    // error is already set.
    if (archive.isEmpty())
        return {};
    return dataFromPropertyList(archive, PropertyListFormat::Binary, error);
}

} // namespace tw
