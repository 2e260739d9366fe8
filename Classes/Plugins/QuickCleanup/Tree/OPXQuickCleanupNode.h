#pragma once
// One node of the Quick Cleanup results tree: a group for a cleaner that
// found something, or a leaf for one found item.
//
// A leaf mirrors the mark of its item: setCheckState() writes both, so a mark
// set on a row is the mark the cleaner's removal reads, and the leaf shows
// the item's mark when its cleaner changes it. A group stores no mark
// of its own; it derives a three-state mark and its sizes from its leaves and
// passes a mark it is given down to every leaf (a mixed request marks all).
//
// Equality serves searches in children lists: leaves compare by URL, groups
// by their cleaners' names.
//
// Main thread only. Nodes are shared (Ptr); a group owns its children list; a
// leaf shares its item with the cleaner; a group's cleaner is held weakly
// (the driver owns the cleaners for longer than any screen holds nodes).

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupItem.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

class OPXQuickCleanupPlugin;

class OPXQuickCleanupNode {
public:
    using Ptr = std::shared_ptr<OPXQuickCleanupNode>;

    explicit OPXQuickCleanupNode(bool leaf = false);

    static Ptr node() { return std::make_shared<OPXQuickCleanupNode>(false); }
    static Ptr nodeWithItem(const OPXQuickCleanupItem::Ptr &item);
    static Ptr nodeWithPlugin(OPXQuickCleanupPlugin *plugin);
    // A new node with the leaf flag, the shared item, URL, icon name, title,
    // size, mark (written into the item again) and the same children. The
    // subtitle, info and cleaner are not copied.
    Ptr copy() const;

    bool isLeaf() const { return m_leaf; }
    // YES also empties the children; NO keeps them.
    void setLeaf(bool leaf);

    // A leaf's stored mark; a group's mark computed from its children:
    // 0 when every child is unchecked (also without children), 1 when every
    // child is checked, -1 otherwise.
    qint64 checkState() const;
    // -1 becomes 1. A leaf stores the value and sets it on its item; a group
    // passes it to each child.
    void setCheckState(qint64 state);

    // A leaf's stored size; a group's sum over all its children.
    quint64 size() const;
    void setSize(quint64 size) { m_size = size; }
    // A group: the sum over its checked children; a leaf: its own size.
    quint64 sizeCheckedChildren() const;

    QList<Ptr> childrenWithCheckState(qint64 state) const;
    QList<Ptr> checkedChildren() const { return childrenWithCheckState(1); }
    QList<Ptr> uncheckedChildren() const { return childrenWithCheckState(0); }
    quint64 countCheckedChildren() const { return quint64(checkedChildren().size()); }
    quint64 countUncheckedChildren() const { return quint64(uncheckedChildren().size()); }

    QUrl URL() const { return m_url; }
    void setURL(const QUrl &url) { m_url = url; }
    // The local path of URL(); empty for a group.
    QString path() const;
    // The files the node stands for: a leaf's path, every path of a leftover
    // item or the applications' folders of a language (in name order); a
    // group's, those of all its leaves.
    QStringList filePaths() const;
    // filePaths() as a row shows them: one a line, the first kPathsListed of
    // them followed by how many more there are.
    static constexpr qsizetype kPathsListed = 5;
    QString filePathsText() const { return pathsText(filePaths()); }
    static QString pathsText(const QStringList &paths);
    QString iconName() const { return m_iconName; }
    void setIconName(const QString &name) { m_iconName = name; }
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QString subtitle() const { return m_subtitle; }
    void setSubtitle(const QString &subtitle) { m_subtitle = subtitle; }
    QString info() const { return m_info; }
    void setInfo(const QString &info) { m_info = info; }
    OPXQuickCleanupPlugin *plugin() const;
    void setPlugin(OPXQuickCleanupPlugin *plugin);
    OPXQuickCleanupItem::Ptr item() const { return m_item; }

    QList<Ptr> &children() { return m_children; }
    const QList<Ptr> &children() const { return m_children; }
    // Guards changes of the children list made while others may read it.
    QMutex &childrenLock() { return m_childrenLock; }
    // The index in children() of the first child equal to `node`; -1 when none.
    qsizetype indexOfChild(const OPXQuickCleanupNode &node) const;

    bool isEqual(const OPXQuickCleanupNode &other) const;

private:
    bool m_leaf = false;
    qint64 m_checkState = 0;
    QUrl m_url;
    QString m_iconName;
    QString m_title;
    QString m_subtitle;
    QString m_info;
    quint64 m_size = 0;
    QPointer<QObject> m_plugin;
    QList<Ptr> m_children;
    OPXQuickCleanupItem::Ptr m_item;
    QMutex m_childrenLock;
};

inline bool operator==(const OPXQuickCleanupNode &a, const OPXQuickCleanupNode &b)
{
    return a.isEqual(b);
}
