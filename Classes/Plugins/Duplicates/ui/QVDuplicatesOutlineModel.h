#pragma once
// The Duplicates Finder's list: group heads as top rows, largest size first,
// with their members below. The content is every head in the order the search
// delivered it (the order in which members are attached at the end of a
// scan); the rows shown are the heads whose name or any member's path holds
// the filter text (letter case ignored), sorted by size, descending, stably.
//
// Columns: name (check box, icon), size, and the folder of a member. Changing
// a row's check box applies the group check rules and announces the whole
// group as changed. Main thread.

#include "Classes/Plugins/Duplicates/QVDuplicateItem.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>

class QVDuplicatesOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { NameColumn, SizeColumn, FolderColumn, ColumnCount };

    explicit QVDuplicatesOutlineModel(QObject *parent = nullptr);

    // The header keys (string-table keys) of the columns.
    static QStringList columnIdentifiers();

    QVDuplicateItem::List content() const { return m_content; }
    void setContent(const QVDuplicateItem::List &heads);
    void appendHeads(const QVDuplicateItem::List &heads);
    void removeHead(const QVDuplicateItem::Ptr &head);
    // Takes a member out of its group (QVDuplicateItem::removeChild), with the
    // head's size reduced by the member's.
    void removeMember(const QVDuplicateItem::Ptr &member);
    // The heads' members were replaced: every row is laid out anew.
    void membersDidChange();
    // The rows shown (arranged objects).
    QVDuplicateItem::List arrangedObjects() const { return m_arranged; }
    void setFilterText(const QString &text);
    QString filterText() const { return m_filter; }
    // Re-sorts and announces every row as changed (after check or size changes).
    void reload();

    QVDuplicateItem::Ptr itemForIndex(const QModelIndex &index) const;
    QModelIndex indexForItem(const QVDuplicateItem::Ptr &item, int column = 0) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // A row's check box was changed by the user.
    void checkStateEdited();

private:
    void arrange();
    bool passesFilter(const QVDuplicateItem::Ptr &head) const;
    QIcon iconForPath(const QString &path) const;

    QVDuplicateItem::List m_content;
    QVDuplicateItem::List m_arranged;
    QHash<const QVDuplicateItem *, int> m_headRows;
    QString m_filter;
    mutable QHash<QString, QIcon> m_icons; // by MIME type
};
