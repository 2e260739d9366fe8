#include "OPXLeftoverItem.h"

#include "Platform/Foundation/KeyedUnarchiver.h"

namespace {
[[maybe_unused]] const bool kRegistered = (OPXLeftoverItem::registerArchiveClasses(), true);
}

OPXLeftoverItem::OPXLeftoverItem() = default;

OPXLeftoverItem::OPXLeftoverItem(PlainInit tag) : OPXQuickCleanupItem(tag) {}

OPXLeftoverItem::~OPXLeftoverItem() = default;

QSet<QString> OPXLeftoverItem::items() const
{
    QMutexLocker lock(&m_itemsMutex);
    return m_items;
}

void OPXLeftoverItem::setItems(const QSet<QString> &paths)
{
    QMutexLocker lock(&m_itemsMutex);
    m_items = paths;
}

void OPXLeftoverItem::addItem(const QString &path)
{
    QMutexLocker lock(&m_itemsMutex);
    m_items.insert(path);
}

QString OPXLeftoverItem::className() const
{
    return QStringLiteral("OPXLeftoverItem");
}

QStringList OPXLeftoverItem::classHierarchy() const
{
    return {QStringLiteral("OPXLeftoverItem"), QStringLiteral("OPXQuickCleanupItem"), QStringLiteral("NSObject")};
}

void OPXLeftoverItem::registerArchiveClasses()
{
    tw::KeyedUnarchiver::registerClass(QStringLiteral("OPXLeftoverItem"), [](tw::KeyedUnarchiver &unarchiver) {
        auto decoded = std::shared_ptr<OPXLeftoverItem>(new OPXLeftoverItem(PlainInit{}));
        decoded->decodeFrom(unarchiver);
        return tw::ArchivablePtr(decoded);
    });
}
