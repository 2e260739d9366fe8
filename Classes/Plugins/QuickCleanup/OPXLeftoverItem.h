#pragma once
// A found item that stands for everything a removed application left behind
// under one bundle identifier. Its URL names no real file; the absolute paths
// in items() are what a removal takes away, one by one. Archives like its
// base class (under its own class name); the paths are not archived.
//
// Threads: as OPXQuickCleanupItem; the path set is guarded, so a scan may keep
// adding paths after the item was handed over.

#include "OPXQuickCleanupItem.h"

#include <QHash>
#include <QSet>

class OPXLeftoverItem : public OPXQuickCleanupItem {
public:
    using Ptr = std::shared_ptr<OPXLeftoverItem>;

    OPXLeftoverItem();
    ~OPXLeftoverItem() override;

    QSet<QString> items() const;
    // What the scan showed of each path (as removalEntry() does for one):
    // recorded when the scan hands the item over (each path as it stands
    // then, a folder listed whole), for the removal to take a path only while
    // it is still that entry; a path the scan recorded already (with what its
    // sizing walk saw, setListedEntry) keeps that.
    void recordListedEntries(qint64 scanStarted);
    void setListedEntry(const QString &path, const tw::ListedEntry &listed);
    std::optional<tw::ListedEntry> listedEntryFor(const QString &path) const;
    // What the scan sized each path at (0 for a path it did not size).
    quint64 pathSize(const QString &path) const;
    void setPathSize(const QString &path, quint64 size);
    void setItems(const QSet<QString> &paths);
    void addItem(const QString &path);

    QString className() const override;
    QStringList classHierarchy() const override;
    static void registerArchiveClasses();

private:
    explicit OPXLeftoverItem(PlainInit);

    mutable QMutex m_itemsMutex;
    QSet<QString> m_items;
    QHash<QString, tw::ListedEntry> m_listed; // by path, under m_itemsMutex
    QHash<QString, quint64> m_sizes;          // by path, under m_itemsMutex
};
