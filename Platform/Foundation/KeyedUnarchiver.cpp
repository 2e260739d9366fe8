/*
 * Turns a keyed archive back into Qt values and Archivable objects. The constructor parses and
 * checks the outer layout; decodeObjectForKey then follows a UID through decodeReference and
 * decodeUid to decodeClassInstance, which recurses for the members and calls a factory for classes
 * it does not know itself. While a factory runs, its object's map lies on m_stack, so the same
 * decode calls read that object instead of $top. The first error is kept in the instance and stops
 * further object decoding, so callers check failed() once they are done.
 */
#include "Platform/Foundation/KeyedUnarchiver.h"

#include "Platform/Foundation/PropertyList.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

#include <cmath>

namespace tw {

namespace {

// The counterpart of the constant in KeyedArchiver.cpp; a different value would shift every
// archived date.
constexpr double kReferenceDateOffset = 978307200.0;
// Deeper object graphs are refused rather than risking the stack.
constexpr int kMaxDepth = 256;

// The process-wide factories. Several threads may each run an unarchiver, so the table is touched
// only with the mutex held.
struct ClassRegistry {
    QMutex mutex;
    QHash<QString, ArchivableFactory> factories;
};

// Created on first use and not destroyed, so classes can be registered from static initialisers
// and looked up while the process exits.
ClassRegistry &classRegistry()
{
    static auto *registry = new ClassRegistry;
    return *registry;
}

bool isUid(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<PlistUID>();
}

// Only these types count as numbers. In an archive handed over as a map, an int must be stored as
// a qint64, or the scalar readers answer 0 or false for it.
bool isNumber(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// Sets decode to lists as well: items keep their archived order and duplicates are not removed.
const QStringList kArrayClasses{QStringLiteral("NSArray"), QStringLiteral("NSMutableArray"),
                                QStringLiteral("NSSet"), QStringLiteral("NSMutableSet"),
                                QStringLiteral("NSOrderedSet"), QStringLiteral("NSMutableOrderedSet")};
const QStringList kDictionaryClasses{QStringLiteral("NSDictionary"), QStringLiteral("NSMutableDictionary")};
const QStringList kStringClasses{QStringLiteral("NSString"), QStringLiteral("NSMutableString")};
const QStringList kDataClasses{QStringLiteral("NSData"), QStringLiteral("NSMutableData")};

} // namespace

// Bad data does not throw: the parser's error is stored and the instance stays usable, with every
// lookup finding nothing.
KeyedUnarchiver::KeyedUnarchiver(const QByteArray &data)
{
    Error error;
    const QVariant plist = propertyListFromData(data, &error);
    if (!plist.isValid()) {
        m_failed = true;
        m_error = error;
        return;
    }
    m_archive = plist.toMap();
    // toMap() also converts other types; only a real map may pass, so anything else is emptied and
    // validate() refuses it.
    if (plist.metaType().id() != QMetaType::QVariantMap)
        m_archive.clear();
    validate();
}

KeyedUnarchiver::KeyedUnarchiver(const QVariantMap &archive) : m_archive(archive)
{
    validate();
}

// Both constructors end here. m_objects and m_top are filled only when all three checks pass;
// $version is not looked at.
void KeyedUnarchiver::validate()
{
    const QVariant archiver = m_archive.value(QStringLiteral("$archiver"));
    const QVariant objects = m_archive.value(QStringLiteral("$objects"));
    const QVariant top = m_archive.value(QStringLiteral("$top"));
    if (archiver.toString() != QLatin1String("NSKeyedArchiver") || objects.metaType().id() != QMetaType::QVariantList
        || top.metaType().id() != QMetaType::QVariantMap) {
        failWithError(QStringLiteral("The data is not a keyed archive."));
        return;
    }
    m_objects = objects.toList();
    m_top = top.toMap();
}

// A missing or null root is not an error: the result is invalid and *error stays untouched. To
// tell that from a failure, the caller needs an error that was clear beforehand.
QVariant KeyedUnarchiver::unarchiveObject(const QByteArray &data, Error *error)
{
    KeyedUnarchiver unarchiver(data);
    QVariant root = unarchiver.decodeObjectForKey(QStringLiteral("root"));
    if (unarchiver.failed()) {
        if (error)
            *error = unarchiver.error();
        return {};
    }
    return root;
}

// Registering a name again replaces its factory.
void KeyedUnarchiver::registerClass(const QString &className, ArchivableFactory factory)
{
    ClassRegistry &registry = classRegistry();
    QMutexLocker lock(&registry.mutex);
    registry.factories.insert(className, std::move(factory));
}

void KeyedUnarchiver::unregisterClass(const QString &className)
{
    ClassRegistry &registry = classRegistry();
    QMutexLocker lock(&registry.mutex);
    registry.factories.remove(className);
}

void KeyedUnarchiver::setClass(const QString &className, ArchivableFactory factory)
{
    m_classes.insert(className, std::move(factory));
}

// The unarchiver's own factories come before the process-wide ones. The factory is returned as a
// copy and the lock ends here, so a factory can decode nested objects or register classes without
// blocking on the mutex.
ArchivableFactory KeyedUnarchiver::factoryFor(const QString &className) const
{
    auto it = m_classes.constFind(className);
    if (it != m_classes.constEnd())
        return it.value();
    ClassRegistry &registry = classRegistry();
    QMutexLocker lock(&registry.mutex);
    return registry.factories.value(className);
}

void KeyedUnarchiver::failWithError(const QString &message)
{
    // Later errors are mostly results of the first, so only the first is kept.
    if (m_failed)
        return;
    m_failed = true;
    m_error = Error(kCocoaErrorDomain, kPropertyListReadCorruptError, message);
}

const QVariantMap &KeyedUnarchiver::current() const
{
    return m_stack.empty() ? m_top : m_stack.back();
}

bool KeyedUnarchiver::containsValueForKey(const QString &key) const
{
    return current().contains(key);
}

QVariant KeyedUnarchiver::decodeObjectForKey(const QString &key)
{
    if (m_failed)
        return {};
    // A copy, because decoding pushes onto m_stack and could move the map the value lies in. An
    // absent key gives an invalid value without failing; a factory that needs the key has to
    // check.
    const QVariant reference = current().value(key);
    if (!reference.isValid())
        return {};
    return decodeReference(reference);
}

// Any number other than zero is true; a missing key or another type is false, without an error.
bool KeyedUnarchiver::decodeBoolForKey(const QString &key)
{
    const QVariant v = current().value(key);
    return isNumber(v) ? v.toDouble() != 0.0 : false;
}

qint64 KeyedUnarchiver::decodeInt64ForKey(const QString &key)
{
    const QVariant v = current().value(key);
    if (v.metaType().id() == QMetaType::Double) {
        const double d = v.toDouble();
        // A double loses its fraction. The bound lies just under 2^63 (about 9.22e18), because
        // converting a larger double to qint64 is undefined.
        return std::isfinite(d) && std::fabs(d) < 9.2e18 ? qint64(d) : 0;
    }
    // The way through the unsigned type keeps the bits: -1 comes back as -1, while an unsigned
    // value of 2^63 or more turns negative.
    return isNumber(v) ? qint64(v.toULongLong()) : 0;
}

double KeyedUnarchiver::decodeDoubleForKey(const QString &key)
{
    const QVariant v = current().value(key);
    return isNumber(v) ? v.toDouble() : 0.0;
}

QVariant KeyedUnarchiver::decodeReference(const QVariant &reference)
{
    // An inline value where an object reference belongs makes the decode fail instead of being
    // accepted.
    if (!isUid(reference)) {
        failWithError(QStringLiteral("An object reference of the archive is not a UID."));
        return {};
    }
    return decodeUid(reference.value<PlistUID>().value);
}

// Decodes each object once and caches it, so two references to one UID yield the same instance.
// UID 0 is null and gives an invalid value without an error.
QVariant KeyedUnarchiver::decodeUid(quint64 uid)
{
    if (m_failed || uid == 0)
        return {};
    if (uid >= quint64(m_objects.size())) {
        failWithError(QStringLiteral("The archive refers to object %1, which does not exist.").arg(uid));
        return {};
    }
    auto cached = m_decoded.constFind(uid);
    if (cached != m_decoded.constEnd())
        return cached.value();
    // Reached again while its own members are being decoded. KeyedArchiver can write such a graph,
    // but here it is refused, since the object to refer to does not exist yet.
    if (m_inProgress.contains(uid)) {
        failWithError(QStringLiteral("The archive's object %1 contains itself.").arg(uid));
        return {};
    }
    // Only dictionaries in $objects add depth, but the check meets every object not yet decoded:
    // with 256 arrays open inside each other, even a string in the innermost is refused.
    if (m_depth >= kMaxDepth) {
        failWithError(QStringLiteral("The archive's objects are nested too deeply."));
        return {};
    }

    const QVariant object = m_objects.at(qsizetype(uid));
    QVariant result;
    if (object.metaType().id() == QMetaType::QVariantMap) {
        // Decoding the instance may come back to decodeUid, so the mark and the depth have to be
        // in place before the call and be undone after it, whether or not it failed.
        m_inProgress.insert(uid);
        ++m_depth;
        result = decodeClassInstance(uid, object.toMap());
        --m_depth;
        m_inProgress.remove(uid);
    } else if (isUid(object) || object.metaType().id() == QMetaType::QVariantList) {
        failWithError(QStringLiteral("The archive's object %1 is malformed.").arg(uid));
    } else {
        result = object; // strings, numbers, Booleans, data
    }
    // A result reached through a failure is not cached.
    if (m_failed)
        return {};
    m_decoded.insert(uid, result);
    return result;
}

QVariant KeyedUnarchiver::decodeClassInstance(quint64 uid, const QVariantMap &object)
{
    const QVariant classRef = object.value(QStringLiteral("$class"));
    // Index 0 is $null and cannot be a class, so it also serves for a missing or wrong $class.
    const quint64 classIndex = isUid(classRef) ? classRef.value<PlistUID>().value : 0;
    if (classIndex == 0 || classIndex >= quint64(m_objects.size())) {
        failWithError(QStringLiteral("The archive's object %1 has no class.").arg(uid));
        return {};
    }
    // Read straight from the list and not through decodeUid, because a class entry has no $class
    // of its own and would be refused there.
    const QVariantMap classInfo = m_objects.at(qsizetype(classIndex)).toMap();
    const QString className = classInfo.value(QStringLiteral("$classname")).toString();
    if (className.isEmpty()) {
        failWithError(QStringLiteral("The archive's object %1 has no class name.").arg(uid));
        return {};
    }

    // Decodes a list of UIDs in order and stops at the first failure. Null items are kept as
    // invalid values, so keys and values still match by position.
    auto references = [&](const QString &key, QVariantList &out) {
        const QVariant list = object.value(key);
        if (list.metaType().id() != QMetaType::QVariantList) {
            failWithError(QStringLiteral("The %1 of a %2 are missing.").arg(key, className));
            return false;
        }
        for (const QVariant &ref : list.toList()) {
            QVariant value = decodeReference(ref);
            if (m_failed)
                return false;
            out.append(value);
        }
        return true;
    };
    // Accepts a member stored inline as well as one stored by reference; an absent member gives an
    // invalid value, which the type checks below catch.
    auto member = [&](const QString &key) {
        const QVariant v = object.value(key);
        return isUid(v) ? decodeReference(v) : v;
    };

    if (kArrayClasses.contains(className)) {
        QVariantList items;
        return references(QStringLiteral("NS.objects"), items) ? QVariant(items) : QVariant();
    }
    if (kDictionaryClasses.contains(className)) {
        QVariantList keys, values;
        if (!references(QStringLiteral("NS.keys"), keys) || !references(QStringLiteral("NS.objects"), values))
            return {};
        // Checked before pairing, since the loop indexes both lists by the same position.
        if (keys.size() != values.size()) {
            failWithError(QStringLiteral("A dictionary of the archive has %1 keys for %2 values.")
                              .arg(keys.size()).arg(values.size()));
            return {};
        }
        QVariantMap map;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            // A null key fails here too. When a key occurs twice, the later value replaces the
            // earlier one.
            if (keys.at(i).metaType().id() != QMetaType::QString) {
                failWithError(QStringLiteral("A dictionary of the archive has a key that is not a string."));
                return {};
            }
            map.insert(keys.at(i).toString(), values.at(i));
        }
        return map;
    }
    if (kStringClasses.contains(className)) {
        const QVariant s = member(QStringLiteral("NS.string"));
        if (s.metaType().id() != QMetaType::QString) {
            failWithError(QStringLiteral("A string of the archive has no text."));
            return {};
        }
        return s;
    }
    if (kDataClasses.contains(className)) {
        const QVariant d = member(QStringLiteral("NS.data"));
        if (d.metaType().id() != QMetaType::QByteArray) {
            failWithError(QStringLiteral("A data object of the archive has no bytes."));
            return {};
        }
        return d;
    }
    if (className == QLatin1String("NSDate")) {
        const QVariant time = object.value(QStringLiteral("NS.time"));
        const double seconds = time.toDouble();
        // The limit keeps the conversion in range: 1e14 seconds is about 1e17 ms, well inside a
        // qint64. For a normal date, 1.5 becomes 978307201500 ms.
        if (!isNumber(time) || !std::isfinite(seconds) || std::fabs(seconds) > 1e14) {
            failWithError(QStringLiteral("A date of the archive has no valid time."));
            return {};
        }
        return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((seconds + kReferenceDateOffset) * 1000.0)), Qt::UTC);
    }
    if (className == QLatin1String("NSURL")) {
        const QVariant relative = member(QStringLiteral("NS.relative"));
        const QVariant base = member(QStringLiteral("NS.base"));
        if (m_failed)
            return {};
        if (relative.metaType().id() != QMetaType::QString) {
            failWithError(QStringLiteral("A URL of the archive has no address."));
            return {};
        }
        const QUrl url(relative.toString());
        // A null base, which is what KeyedArchiver writes, leaves the URL as it stands.
        if (base.metaType().id() == QMetaType::QUrl)
            return base.toUrl().resolved(url);
        return url;
    }

    // Asked only after the platform classes above, so a factory registered under one of those
    // names is not called.
    const ArchivableFactory factory = factoryFor(className);
    if (!factory) {
        failWithError(QStringLiteral("The archive holds an object of class \"%1\", which cannot be decoded.").arg(className));
        return {};
    }
    // Makes the object's keys the ones current() answers while the factory runs; nested objects
    // stack on top and are popped before control returns here.
    m_stack.push_back(object);
    ArchivablePtr instance = factory(*this);
    m_stack.pop_back();
    // Tested before the null check, so the factory's own message survives, and an instance it
    // returned despite failing is dropped.
    if (m_failed)
        return {};
    if (!instance) {
        failWithError(QStringLiteral("An object of class \"%1\" could not be decoded.").arg(className));
        return {};
    }
    return QVariant::fromValue(instance);
}

} // namespace tw
