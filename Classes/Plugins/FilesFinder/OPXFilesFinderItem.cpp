/*
 * Adds a mutex-guarded date to the base item and carries it through the archive. encode() lets the
 * base write its keys first; the factory in registerArchiveClasses() rebuilds an item by way of
 * decodeFrom() and then reads the date.
 */
#include "Classes/Plugins/FilesFinder/OPXFilesFinderItem.h"

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"

namespace {

const QString kLastAccessDateKey = QStringLiteral("lastAccessDate");

// Runs the registration during static initialization, so no explicit call is needed.
[[maybe_unused]] const bool kRegistered = (OPXFilesFinderItem::registerArchiveClasses(), true);

} // namespace

OPXFilesFinderItem::OPXFilesFinderItem()
{
    setSize(0);
    setCheckState(Checked);
}

OPXFilesFinderItem::OPXFilesFinderItem(PlainInit plain) : OPXQuickCleanupItem(plain) {}

QDateTime OPXFilesFinderItem::lastAccessDate() const
{
    QMutexLocker lock(&m_dateMutex);
    return m_lastAccessDate;
}

void OPXFilesFinderItem::setLastAccessDate(const QDateTime &date)
{
    QMutexLocker lock(&m_dateMutex);
    m_lastAccessDate = date;
}

QString OPXFilesFinderItem::description() const
{
    // Both arguments are filled in at once, so a "%2" inside the name stays as it is.
    return QStringLiteral("%1 - %2").arg(name(), URL().path());
}

QString OPXFilesFinderItem::className() const
{
    return QStringLiteral("OPXFilesFinderItem");
}

QStringList OPXFilesFinderItem::classHierarchy() const
{
    return {QStringLiteral("OPXFilesFinderItem"), QStringLiteral("OPXQuickCleanupItem"), QStringLiteral("NSObject")};
}

void OPXFilesFinderItem::encode(tw::KeyedArchiver &archiver) const
{
    OPXQuickCleanupItem::encode(archiver);
    const QDateTime date = lastAccessDate();
    archiver.encodeObject(date.isValid() ? QVariant(date) : QVariant(), kLastAccessDateKey);
}

void OPXFilesFinderItem::registerArchiveClasses()
{
    tw::KeyedUnarchiver::registerClass(QStringLiteral("OPXFilesFinderItem"), [](tw::KeyedUnarchiver &unarchiver) {
        // make_shared cannot reach the private constructor; PlainInit passes over the defaults set
        // by the public one.
        auto decoded = std::shared_ptr<OPXFilesFinderItem>(new OPXFilesFinderItem(PlainInit{}));
        decoded->decodeFrom(unarchiver);
        const QVariant date = unarchiver.decodeObjectForKey(kLastAccessDateKey);
        // A missing value or one of another type leaves the date invalid.
        if (date.typeId() == QMetaType::QDateTime)
            decoded->setLastAccessDate(date.toDateTime());
        return tw::ArchivablePtr(decoded);
    });
}
