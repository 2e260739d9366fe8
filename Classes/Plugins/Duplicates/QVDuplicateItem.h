#pragma once
// One row of a duplicate group: a group head (isParent) standing for the set
// of equal files, or a member standing for one file. A head carries its first
// member's URL and name and the sum of its members' sizes; each member knows
// its head (weakly) and keeps its file's identity from the search (device,
// inode, type, size, modification and status-change times) so that a removal
// can tell a file that changed since. A search makes one item per file in a
// group, so an item keeps nothing twice: its identity is the item's listed
// entry, its state and size the item's own.
//
// Check rules (setCheckState): a member asked for 1 or -1 becomes 1, asked for
// anything else 0, and then asks its head for 1 when every member is checked,
// for 0 when none is, else for -1. A head asked for 1 becomes 1 when all its
// members are checked, otherwise 0 with every member unchecked; asked for -1
// it becomes -1 and, when no member is checked, checks every member but the
// first; asked for anything else it becomes 0 with every member unchecked.
// Setting the state an item already has does nothing.
//
// Identity is the URL (as for every result item). Items are shared and used
// on the main thread once the search has handed them over.
//
// The search keeps each name of its walk once (FileNames); a member or head
// it makes names its file by a key into them (setFile) and makes its URL and
// name from them when asked for, so that a row costs no strings of its own
// until it is shown. The names stay as long as an item refers to them. A
// member costs about 210 bytes; a head about 50 more, for its member list.

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupItem.h"
#include "Platform/Foundation/ListedEntry.h"

#include <QList>
#include <memory>

class QVDuplicateItem : public OPXQuickCleanupItem {
public:
    using Ptr = std::shared_ptr<QVDuplicateItem>;
    using List = QList<Ptr>;

    // The names of a search's files, each kept once; read-only once the
    // search has handed its items over (from any thread).
    class FileNames {
    public:
        struct Key {
            quint32 folder = 0;
            quint32 nameLength = 0;
            quint64 nameOffset = 0;
        };
        virtual ~FileNames() = default;
        virtual QString path(const Key &file) const = 0;
        virtual QString name(const Key &file) const = 0;
    };

    // Unchecked, not a head, no URL: a member.
    QVDuplicateItem();
    // A new head, without members: the only kind of item that takes members.
    static Ptr head();

    bool isParent() const { return m_group != nullptr; }
    Ptr parent() const { return m_parent.lock(); }

    // The URL and name of `file` in `names`, made when asked for; setURL and
    // setName are not consulted while a file is set.
    void setFile(std::shared_ptr<const FileNames> names, const FileNames::Key &file);
    // Shares this item's file (or copies its URL and name when it has none).
    void setFileOf(const QVDuplicateItem &other);
    QUrl URL() const override;
    QString name() const override;

    void setCheckState(qint64 state) override;
    // Sets the state without the rules.
    void setCheckStateDirectly(qint64 state) { OPXQuickCleanupItem::setCheckState(state); }

    // A head's members (a member has none).
    List childObjects() const { return m_group ? m_group->members : List(); }
    // A head's (made by head()) alone: the members name it as their head.
    void setChildObjects(const List &children);
    void addChild(const Ptr &child);
    // Takes the member out (its head cleared) and sets this head's state from
    // those left: 1 when none is unchecked (also when none remain), 0 when none
    // is checked, else -1.
    void removeChild(const Ptr &child);

    void checkChildrenExceptFirst();
    void uncheckAllChildren();
    bool allChildAreChecked() const;
    bool allChildAreUnchecked() const;
    bool parentHasCheckedAllItems() const;
    bool parentHasUncheckedAllItems() const;

    // A new item of the same kind, with a copy of the member list (whose
    // members then name the copy as their head), state, size and name; no URL.
    Ptr copy() const;

    // A member's file as the search compared it (read without following a
    // link): what a removal checks it and its group's kept copies against.
    // Kept once, as the item's listed entry (setListedEntry); all zeros until
    // set.
    tw::EntryIdentity identity() const;
    void setIdentity(const tw::EntryIdentity &identity);
    // A member the search made (its file set): its path and identity, so that
    // the remover takes the file only while it is still the one compared. A
    // file is judged by its identity alone, so the scan's start is left at 0
    // (were it a folder, everything in it would count as changed since).
    // Nothing for a head, or for a member without a file or identity.
    std::optional<tw::ListedEntry> removalEntry() const override;

private:
    // What only a head keeps, apart so that a member (most of a search's
    // items) does not pay for it: the head itself, for its members to name
    // it, and its members.
    struct Group {
        std::weak_ptr<QVDuplicateItem> self;
        List members;
    };
    List &members();

    std::shared_ptr<const FileNames> m_names;
    FileNames::Key m_file;
    std::weak_ptr<QVDuplicateItem> m_parent;
    std::unique_ptr<Group> m_group; // a head's
};
