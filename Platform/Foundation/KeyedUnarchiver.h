#pragma once
// Reads keyed archives (see KeyedArchiver.h). The platform's own classes
// decode to Qt values: NSArray/NSMutableArray/NSSet/NSMutableSet/NSOrderedSet
// → QVariantList, NSDictionary/NSMutableDictionary → QVariantMap,
// NSString/NSMutableString → QString, NSData/NSMutableData → QByteArray,
// NSDate → QDateTime (UTC), NSURL → QUrl; inline values as they stand.
//
// Any other class is instantiated only through a factory registered under
// its $classname (process-wide with registerClass, or for one unarchiver
// with setClass); an unknown class, a dangling UID, a cycle, a malformed
// archive or nesting deeper than a fixed limit make the whole decode fail:
// unarchiveObject answers an invalid QVariant and the error. Nothing in the
// archive can crash the reader.
//
// One unarchiver reads one archive on one thread. Factories run on that
// thread, inside decoding, and read their object with the decode… calls.

#include "Platform/Foundation/Archivable.h"
#include "Platform/Foundation/Error.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QVariant>

#include <functional>
#include <vector>

namespace tw {

class KeyedUnarchiver;

using ArchivableFactory = std::function<ArchivablePtr(KeyedUnarchiver &)>;

class KeyedUnarchiver {
public:
    explicit KeyedUnarchiver(const QByteArray &data);
    explicit KeyedUnarchiver(const QVariantMap &archive);

    // The "root" object of an archive.
    static QVariant unarchiveObject(const QByteArray &data, Error *error = nullptr);

    static void registerClass(const QString &className, ArchivableFactory factory);
    static void unregisterClass(const QString &className);
    void setClass(const QString &className, ArchivableFactory factory);

    // Inside a factory: the keys of the object being decoded; otherwise the
    // keys of $top.
    bool containsValueForKey(const QString &key) const;
    QVariant decodeObjectForKey(const QString &key);
    bool decodeBoolForKey(const QString &key);
    qint64 decodeInt64ForKey(const QString &key);
    qint32 decodeInt32ForKey(const QString &key) { return qint32(decodeInt64ForKey(key)); }
    double decodeDoubleForKey(const QString &key);

    template <class T>
    std::shared_ptr<T> decodeArchivableForKey(const QString &key)
    {
        return std::dynamic_pointer_cast<T>(decodeObjectForKey(key).value<ArchivablePtr>());
    }

    // Factories call this to reject an object they cannot build.
    void failWithError(const QString &message);
    bool failed() const { return m_failed; }
    Error error() const { return m_error; }

private:
    void validate();
    QVariant decodeUid(quint64 uid);
    QVariant decodeClassInstance(quint64 uid, const QVariantMap &object);
    QVariant decodeReference(const QVariant &reference);
    ArchivableFactory factoryFor(const QString &className) const;
    const QVariantMap &current() const;

    QVariantMap m_archive;
    QVariantList m_objects;
    QVariantMap m_top;
    std::vector<QVariantMap> m_stack;
    int m_depth = 0;
    QHash<quint64, QVariant> m_decoded;
    QSet<quint64> m_inProgress;
    QHash<QString, ArchivableFactory> m_classes;
    bool m_failed = false;
    Error m_error;
};

} // namespace tw
