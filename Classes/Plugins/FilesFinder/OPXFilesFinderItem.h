#pragma once
// One result of a files finder search: a Quick Cleanup item with the date the
// file was last used (see accessDateForFileUrl), by which the old-file
// presets filter and several presets sort their results.
//
// A new item is checked and has size 0; a search sets every found item
// unchecked and fills name, URL, size and date. Threads as the base class.
//
// Archive keys: the base's, then "lastAccessDate" (a date). The class decodes
// under "OPXFilesFinderItem" from the first use of this file on.

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupItem.h"

#include <QDateTime>

class OPXFilesFinderItem : public OPXQuickCleanupItem {
public:
    using Ptr = std::shared_ptr<OPXFilesFinderItem>;

    OPXFilesFinderItem();

    static Ptr item() { return std::make_shared<OPXFilesFinderItem>(); }

    // Invalid when unknown.
    QDateTime lastAccessDate() const;
    void setLastAccessDate(const QDateTime &date);

    // "<name> - <path>".
    QString description() const;

    QString className() const override;
    QStringList classHierarchy() const override;
    void encode(tw::KeyedArchiver &archiver) const override;
    static void registerArchiveClasses();

private:
    explicit OPXFilesFinderItem(PlainInit);

    mutable QMutex m_dateMutex;
    QDateTime m_lastAccessDate;
};
