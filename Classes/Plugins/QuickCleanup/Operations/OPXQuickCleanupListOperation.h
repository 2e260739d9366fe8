#pragma once
// The ready-made scan of cleaners that report the direct entries of a few
// folders: every entry (hidden ones and packages included) becomes one marked
// item named after the entry and sized by its own size, or, when that is 0
// (folders, empty files), by the sum of the sizes of everything below it
// (a file with several hard links in the entry counts once). The walk that
// sizes a folder also lists what it holds (lun_listedSize), and the item
// keeps that listing for its removal: a folder is walked once. Entries are
// sized a few at a time on helper threads, one entry per task, and reported
// in order.
//
// Folders are listed in the order given, each one's entries sorted by name; a
// folder that is missing or unreadable adds nothing and reports no error. The
// progress's total is the number of entries; each reported entry adds one to
// the completed count, so entries the checkState() hook rejects leave the
// progress short of 1. Cancellation is tested between folders, between
// entries and at every descendant of a walk: an entry whose walk was cut short
// is sized 0 and not reported.

#include "OPXQuickCleanupOperation.h"
#include "core/Extensions/LUNURLResource.h"

#include <QList>
#include <QUrl>

class OPXQuickCleanupListOperation : public OPXQuickCleanupOperation {
public:
    OPXQuickCleanupListOperation();
    explicit OPXQuickCleanupListOperation(const QList<QUrl> &urls);
    ~OPXQuickCleanupListOperation() override;

    QList<QUrl> URLs() const;

    // Whether an entry is reported: 1 yes, anything else no. Base: 1.
    virtual qint64 checkState(const QUrl &entry) const;

protected:
    void run() override;

    // The direct entries of every folder, in order; empty when cancelled.
    QList<QUrl> p_contents() const;
    void p_list(const QList<QUrl> &entries);
    // The entry's size and listing (lun_listedSize); nothing for no URL, an
    // entry that cannot be read, or when cancelled during the walk.
    std::optional<LUNListedSize> p_listedSizeAtURL(const QUrl &entry) const;
    // Its size alone; 0 where p_listedSizeAtURL answers nothing.
    quint64 p_itemSizeAtURL(const QUrl &entry) const;
    OPXQuickCleanupItem::Ptr p_itemWithURL(const QUrl &entry, quint64 size) const;

private:
    const QList<QUrl> m_urls;
};
