#pragma once
// One file or folder that a Quick Cleanup scan found: a row of the results,
// what the user marks or unmarks, and what a removal takes away.
//
// Identity is the URL alone: two items are equal when their URLs are equal,
// whatever their names, sizes, marks or classes; an item without a URL equals
// nothing, itself included. Items are shared (Ptr) and travel in QVariants
// (notification user-info, request user-info) as Ptr.
//
// Threads: a scan creates and fills an item on its worker thread and hands it
// to the main thread; from then on the main thread reads and changes it. Every
// accessor is safe from any thread.
//
// Archive keys: "name", "url", "size" (unsigned 64-bit number), "checkState".
// The class decodes under its own name once registerArchiveClasses() has run
// (it runs when this file's object is linked in, and may be called again).

#include "Platform/Foundation/Archivable.h"
#include "Platform/Foundation/ListedEntry.h"

#include <QMetaType>
#include <QMutex>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <atomic>
#include <memory>
#include <optional>

namespace tw {
class KeyedUnarchiver;
}

class OPXQuickCleanupItem : public tw::Archivable {
public:
    using Ptr = std::shared_ptr<OPXQuickCleanupItem>;

    enum CheckState : qint64 { Mixed = -1, Unchecked = 0, Checked = 1 };

    // A new item is marked (checkState 1), with no URL, no name and size 0.
    OPXQuickCleanupItem();
    ~OPXQuickCleanupItem() override;

    static Ptr item() { return std::make_shared<OPXQuickCleanupItem>(); }
    static Ptr itemWithURL(const QUrl &url, const QString &name, quint64 size);

    // Overridable: an item may make its URL and name from a store of its own
    // when asked for (the duplicates search's members do).
    virtual QUrl URL() const;
    void setURL(const QUrl &url);
    virtual QString name() const;
    void setName(const QString &name);
    // 1 checked (marked for removal), 0 unchecked, -1 mixed (group rows only).
    // Overridable: tree nodes derive theirs from their children, and readers
    // that hold a node as an item (previews) see the node's own answer.
    virtual qint64 checkState() const { return m_checkState.load(); }
    virtual void setCheckState(qint64 state) { m_checkState.store(state); }
    virtual quint64 size() const { return m_size.load(); }
    virtual void setSize(quint64 size) { m_size.store(size); }

    // The local path of URL(); empty without a URL.
    QString path() const;

    // What the scan that listed the item showed of it (its entry's identity,
    // for a folder what the scan saw inside it, and when the scan began), for
    // the removal to take the item only while it is still that entry, and of
    // a folder only what was seen inside; nothing when the scan recorded
    // none. Items that stand for something else than their URL's entry
    // override it.
    virtual std::optional<tw::ListedEntry> removalEntry() const;
    // Records the item's entry as it stands now (links not followed), a
    // folder listed whole as it stands now (tw::ListedEntry::observe), as
    // listed by a scan begun at `scanStarted`; false when it cannot be read.
    // A scan that walked the folder to size it records what that walk saw
    // instead (setListedEntry with its listing), at no second walk's cost.
    bool recordListedEntry(qint64 scanStarted);
    void setListedEntry(const tw::ListedEntry &listed);
    // The identity alone: enough for a file or link; a folder recorded so
    // carries nothing of what is inside, and the helper refuses to remove it.
    void setListedEntry(const tw::EntryIdentity &identity, qint64 scanStarted);
    // The identity alone (no path is made).
    std::optional<tw::EntryIdentity> listedIdentity() const;
    // What the last removal of the item did, as the helper told it: what
    // went and what stayed, and whether the item itself stayed (refused).
    // Nothing when the removal carried no listing.
    std::optional<tw::RemovalOutcome> removalOutcome() const;
    void setRemovalOutcome(const std::optional<tw::RemovalOutcome> &outcome);
    // The bytes its removal freed: the size listed, or, when part of it
    // stayed, what the helper counted as gone.
    quint64 removedSize() const;
    // The item itself stayed: it was no longer what the scan listed.
    bool removalRefused() const;

    bool isEqual(const OPXQuickCleanupItem &other) const;
    size_t hash() const;

    // Archiving.
    QString className() const override;
    QStringList classHierarchy() const override;
    void encode(tw::KeyedArchiver &archiver) const override;
    static void registerArchiveClasses();

    // The item held by a QVariant (as Ptr or as an archivable pointer); null
    // when the variant holds no item.
    static Ptr fromVariant(const QVariant &value);
    static QVariant toVariant(const Ptr &item) { return QVariant::fromValue(item); }

protected:
    struct PlainInit {};
    // The decoding start: unmarked (checkState 0) instead of marked.
    explicit OPXQuickCleanupItem(PlainInit);
    // Reads the archive keys of the unarchiver's current object into this item.
    void decodeFrom(tw::KeyedUnarchiver &unarchiver);

private:
    mutable QMutex m_mutex; // guards the object values
    QUrl m_url;
    QString m_name;
    std::atomic<qint64> m_checkState{Checked};
    std::atomic<quint64> m_size{0};
    // See removalEntry(): the identity listed (type 0 while none is) and when
    // its scan began.
    tw::EntryIdentity m_listed;
    qint64 m_scanStarted = 0;
    // What only some items keep, apart so that the others do not pay for it
    // (the duplicates search and Disk Usage make hundreds of thousands): a
    // folder's listing, and what its removal did (see removalOutcome()).
    struct Beside {
        std::shared_ptr<const tw::FolderListing> inside;
        std::shared_ptr<const tw::RemovalOutcome> outcome;
    };
    std::unique_ptr<Beside> m_beside;
    Beside &beside();
};

inline bool operator==(const OPXQuickCleanupItem &a, const OPXQuickCleanupItem &b)
{
    return a.isEqual(b);
}

Q_DECLARE_METATYPE(OPXQuickCleanupItem::Ptr)
