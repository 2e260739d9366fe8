/*
 * Converts property-list values to the kinds a service connection carries, descending into arrays
 * and dictionaries. The two functions call each other for nested dictionaries. An invalid QVariant
 * means "no wire form", and the container that receives it leaves that member out, so one
 * unsupported value does not spoil the rest.
 */
#include "Platform/XPC/XPCObject.h"

#include <QDateTime>
#include <QStringList>

namespace tw::xpc {

QVariant objectFromPropertyList(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QVariant(true) : QVariant(0.0);
    // These two keep their type because a double holds integers exactly only up to 2^53. The
    // number types below become doubles: an int 5 travels as 5.0.
    case QMetaType::ULongLong:
        return QVariant::fromValue(value.toULongLong());
    case QMetaType::LongLong:
        return QVariant::fromValue(value.toLongLong());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::Double:
        return QVariant(value.toDouble());
    case QMetaType::QDateTime:
        return value.toDateTime().isValid() ? value : QVariant();
    case QMetaType::QByteArray:
    case QMetaType::QString:
        return value;
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString &s : value.toStringList())
            list.append(s);
        return list;
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant &member : value.toList()) {
            // Leaving a member out closes the gap: when the second of three has no wire form, the
            // third ends up at index 1.
            QVariant converted = objectFromPropertyList(member);
            if (converted.isValid())
                list.append(converted);
        }
        return list;
    }
    case QMetaType::QVariantMap:
        return dictionaryFromPropertyList(value.toMap());
    // Copied into a map first, so that both kinds of dictionary share one conversion.
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        QVariantMap map;
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        return dictionaryFromPropertyList(map);
    }
    default:
        return {};
    }
}

QVariantMap dictionaryFromPropertyList(const QVariantMap &dictionary)
{
    QVariantMap result;
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
        QVariant converted = objectFromPropertyList(it.value());
        if (converted.isValid())
            result.insert(it.key(), converted);
    }
    return result;
}

} // namespace tw::xpc
