/*
 * Holds the search settings in memory and turns them into a keyed archive and back. Archiving goes
 * from archivedData through the archiver to encode; reading goes from fromArchivedData through the
 * registered class function to decode, which builds a new record. The two numbers are atomics and
 * the list with its m_hasList flag sits under m_mutex, so a reader gets each value whole, but not
 * necessarily all of them from the same moment.
 */
#include "QVDuplicatesPreferencesData.h"

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"

#include <cmath>
#include <limits>

namespace {

const QString kClassName = QStringLiteral("QVDuplicatesPreferencesData");
const QString kMinFileSizeKey = QStringLiteral("minFileSizeInBytes");
const QString kUnitIndexKey = QStringLiteral("fileSizeUnitIndex");
const QString kListKey = QStringLiteral("listOfFoldersForIgnoringWhilSearchFiles");

// A double truncated toward zero, kept inside the signed 64-bit range.
qint64 truncatedSize(double value)
{
    if (std::isnan(value))
        return 0;
    // This bound is 2^63, the first double above the qint64 range; converting it would be
    // undefined.
    if (value >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (value <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(value));
}

} // namespace

QVDuplicatesPreferencesData::QVDuplicatesPreferencesData()
    : m_list{QStringLiteral(".DS_Store"), QStringLiteral("/System"), QStringLiteral("/Library")}
{
}

QStringList QVDuplicatesPreferencesData::listOfFoldersForIgnoringWhilSearchFiles() const
{
    QMutexLocker lock(&m_mutex);
    return m_list;
}

void QVDuplicatesPreferencesData::setListOfFoldersForIgnoringWhilSearchFiles(const QStringList &list)
{
    QMutexLocker lock(&m_mutex);
    m_list = list;
    m_hasList = true;
}

bool QVDuplicatesPreferencesData::hasIgnoreList() const
{
    QMutexLocker lock(&m_mutex);
    return m_hasList;
}

void QVDuplicatesPreferencesData::clearIgnoreList()
{
    QMutexLocker lock(&m_mutex);
    m_list.clear();
    m_hasList = false;
}

const QStringList &QVDuplicatesPreferencesData::strippedNames()
{
    static const QStringList names{QStringLiteral(".svn"), QStringLiteral(".bzr"), QStringLiteral(".git"),
                                   QStringLiteral(".hg"),  QStringLiteral("CVS"),  QStringLiteral("CVSROOT")};
    return names;
}

void QVDuplicatesPreferencesData::encode(tw::KeyedArchiver &archiver) const
{
    // Doubles are exact for whole numbers up to 2^53; a size of the qint64 maximum is rounded to
    // 2^63, and truncatedSize brings it back to the maximum.
    archiver.encodeDouble(double(minFileSizeInBytes()), kMinFileSizeKey);
    archiver.encodeInt64(qint64(fileSizeUnitIndex()), kUnitIndexKey);
    // Flag and list are read under one lock. The list's getter would lock m_mutex again, and a
    // QMutex is not recursive, so m_list is used directly.
    QMutexLocker lock(&m_mutex);
    if (m_hasList)
        archiver.encodeObject(QVariant(m_list), kListKey);
}

QVDuplicatesPreferencesData::Ptr QVDuplicatesPreferencesData::decode(tw::KeyedUnarchiver &unarchiver)
{
    auto record = std::make_shared<QVDuplicatesPreferencesData>();
    record->setMinFileSizeInBytes(truncatedSize(unarchiver.decodeDoubleForKey(kMinFileSizeKey)));
    record->setFileSizeUnitIndex(quint64(unarchiver.decodeInt64ForKey(kUnitIndexKey)));
    if (!unarchiver.containsValueForKey(kListKey)) {
        // A new record starts with the default list, which has to go, or a missing list would read
        // as those three entries.
        record->clearIgnoreList();
        return record;
    }
    QStringList list;
    for (const QVariant &entry : unarchiver.decodeObjectForKey(kListKey).toList()) {
        if (entry.typeId() == QMetaType::QString && !strippedNames().contains(entry.toString()))
            list.append(entry.toString());
    }
    // Set even when nothing is left, so an empty stored list stays distinct from a missing one.
    record->setListOfFoldersForIgnoringWhilSearchFiles(list);
    return record;
}

QByteArray QVDuplicatesPreferencesData::archivedData() const
{
    // The archiver only reads the record; the pointer does not own it.
    const tw::ArchivablePtr self(const_cast<QVDuplicatesPreferencesData *>(this), [](tw::Archivable *) {});
    return tw::KeyedArchiver::archivedData(QVariant::fromValue(self));
}

QVDuplicatesPreferencesData::Ptr QVDuplicatesPreferencesData::fromArchivedData(const QByteArray &data)
{
    if (data.isEmpty())
        return nullptr;
    tw::KeyedUnarchiver unarchiver(data);
    unarchiver.setClass(kClassName, [](tw::KeyedUnarchiver &reader) -> tw::ArchivablePtr { return decode(reader); });
    const QVariant root = unarchiver.decodeObjectForKey(QStringLiteral("root"));
    if (unarchiver.failed())
        return nullptr;
    // Null also when the root is no object of this class.
    return std::dynamic_pointer_cast<QVDuplicatesPreferencesData>(root.value<tw::ArchivablePtr>());
}
