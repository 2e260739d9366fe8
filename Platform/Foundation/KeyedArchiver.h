#pragma once
// Keyed archives in the platform's layout: a property list
//   { "$archiver": "NSKeyedArchiver", "$version": 100000,
//     "$top": { "root": UID }, "$objects": [ "$null", … ] }
// where every object lives once in $objects and is referred to by UID.
// Strings, numbers, Booleans and data are stored inline; arrays
// ("NS.objects"), dictionaries ("NS.keys" + "NS.objects"), dates ("NS.time",
// seconds since 2001-01-01 UTC), URLs ("NS.base" + "NS.relative") and
// Archivable objects are dictionaries whose "$class" refers to a class entry
// { "$classname": …, "$classes": [ … ] }.
//
// Value mapping: QString, bool, integers, double, QByteArray inline;
// QVariantList/QStringList → NSArray; QVariantMap/QVariantHash → NSDictionary;
// QDateTime → NSDate; QUrl → NSURL; ArchivablePtr → its own class; an invalid
// QVariant → $null. Anything else makes the archive fail.
//
// One archiver builds one archive on one thread. Usage: encode values with
// keys (at the top level they become $top's keys), then encodedData(); or
// archivedData(root) for the usual single root object.

#include "Platform/Foundation/Archivable.h"
#include "Platform/Foundation/Error.h"

#include <QByteArray>
#include <QHash>
#include <QVariant>

#include <vector>

namespace tw {

class KeyedArchiver {
public:
    KeyedArchiver();

    static QByteArray archivedData(const QVariant &root, Error *error = nullptr);

    void encodeObject(const QVariant &value, const QString &key);
    void encodeBool(bool value, const QString &key);
    void encodeInt64(qint64 value, const QString &key);
    void encodeInt32(qint32 value, const QString &key) { encodeInt64(value, key); }
    void encodeDouble(double value, const QString &key);

    // The archive as a property list / as binary property-list data. Empty
    // with *error when a value could not be archived.
    QVariantMap archivePropertyList(Error *error = nullptr) const;
    QByteArray encodedData(Error *error = nullptr) const;

private:
    quint64 encodeValue(const QVariant &value);
    quint64 appendObject(const QVariant &object);
    quint64 classUid(const QString &name, const QStringList &hierarchy);
    QVariantMap &current();
    void fail(const QString &message);

    QVariantList m_objects;
    QVariantMap m_top;
    std::vector<QVariantMap> m_stack; // objects being encoded, innermost last
    QHash<const Archivable *, quint64> m_objectUids;
    QHash<QString, quint64> m_stringUids;
    QHash<QString, quint64> m_classUids;
    bool m_failed = false;
    QString m_failure;
};

} // namespace tw
