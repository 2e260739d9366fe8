#pragma once
// One node of an uninstaller tab's tree: a file or folder (by URL), or, in the
// plug-ins tree, a titled category without a file of its own.
//
// A node with children takes its check state from them on every read (1 when
// all read 1, 0 when all read 0, -1 otherwise); a node without children reads
// the value last set on it. Setting a state sets it on the whole subtree.
// Removal deletes nodes through their parent; a parent left without children
// deletes itself from its own parent, and so on upwards (plug-in categories
// stop that chain).
//
// Ownership: a parent owns its children (shared pointers in display order);
// `parent()` is a plain back pointer, cleared when the node is taken out or
// the parent goes. Threads: a scan builds new nodes on its worker; once a
// tree is handed to the main thread only the main thread reads or changes it.
// Views find a node's icon by its path, or by iconName() when that is set.

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupItem.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QVFileSystemNode : public OPXQuickCleanupItem {
public:
    using Ptr = std::shared_ptr<QVFileSystemNode>;

    // Check state 0, no children.
    explicit QVFileSystemNode(const QUrl &url = {});
    ~QVFileSystemNode() override;

    static Ptr nodeWithURL(const QUrl &url) { return std::make_shared<QVFileSystemNode>(url); }

    // The last path component of the URL.
    virtual QString stringValue() const;
    QString displayName() const { return stringValue(); }
    // Whether a browser may open it: the base asks the file system.
    virtual bool isDirectory() const;
    // A themed icon's name standing for the node, or empty for the file's own icon.
    virtual QString iconName() const { return {}; }

    // What a scan lists of the node's entry, in one walk (lun_listedSize):
    // its size, its identity and, for a folder, what the walk saw inside, so
    // that a removal takes only that. False when the entry cannot be read or
    // `cancelled` answered true (the node then carries nothing, and the
    // helper refuses to remove it).
    bool recordListedSize(qint64 scanStarted, const std::function<bool()> &cancelled = {});

    qint64 checkState() const override;
    void setCheckState(qint64 state) override;
    qint64 calculateCheckState() const;

    QVFileSystemNode *parent() const { return m_parent; }
    const QList<Ptr> &childObjects() const { return m_children; }
    // Appends the child and makes this node its parent.
    void addChild(const Ptr &child);
    // Replaces the children as a whole; each new child gets this node as parent.
    void setChildObjects(const QList<Ptr> &children);
    // Inserts at an index (clamped), making this node its parent.
    void insertChild(qsizetype index, const Ptr &child);

    int countChildren() const { return int(m_children.size()); }
    int countCheckedChildren() const { return counChildrenWithState(Checked); }
    int countUncheckedChildren() const { return counChildrenWithState(Unchecked); }
    int counChildrenWithState(qint64 state) const;
    // At least one child reads 1 or -1.
    bool isCheckedOneOfChildItems() const;
    // The direct children that read `state`, in child order.
    QList<Ptr> nodesWithState(qint64 state) const;
    // Every checked node below this one: the checked children, then child by
    // child each child's own list. The node itself is never in it.
    QList<Ptr> listOfCheckedNodes() const;

    // Takes every child equal to one of `nodes` out (clearing the given
    // nodes' parents); a node left without children then asks its parent to
    // delete it. The call may destroy this node: touch nothing of it after.
    virtual void deleteChildNodes(const QList<QVFileSystemNode *> &nodes);

    // Same class as this one (or derived from it) and an equal URL; nodes
    // without a URL are never equal.
    bool isEqualNode(const QVFileSystemNode &other) const;

protected:
    // Whether `other` is of this node's class or of a class derived from it.
    virtual bool isOfKind(const QVFileSystemNode &other) const;
    // Removes equal children only (the first half of deleteChildNodes).
    void removeChildNodes(const QList<QVFileSystemNode *> &nodes);

private:
    QList<Ptr> m_children;
    QVFileSystemNode *m_parent = nullptr;
};

// "Foo.app" → "Foo", "a.b.c" → "a.b", ".hidden" → ".hidden".
QString QVDeletingPathExtension(const QString &name);
// The last path component of a URL's path ("/" for the root).
QString QVLastPathComponent(const QUrl &url);
