#pragma once
// One file, folder or link of a disk-usage tree. A folder's size grows by
// atomic additions that reach every ancestor while listings run on several
// threads; a listing publishes a folder's children once, whole (readers get
// a complete list, old or new). The check state starts at 0, is set down a
// subtree and recomputed upwards; the scanning state (0 not yet, 1 scanned)
// rolls up under locks taken from a node towards the root only.
//
// Ownership: a folder owns its children; `parrent` is a plain back pointer.
// The root's name is the scanned folder's path; other nodes' names are
// entry names, kept also as the file system's bytes (nativePath), so the
// path removed is the path listed. Thread-safe as described; check states
// change on the main thread.

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupItem.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <atomic>
#include <memory>

class QVDiskUsageFileNode : public OPXQuickCleanupItem {
public:
    using Ptr = std::shared_ptr<QVDiskUsageFileNode>;

    QVDiskUsageFileNode();
    static Ptr node() { return std::make_shared<QVDiskUsageFileNode>(); }

    QByteArray nativeName() const;
    // Sets name() and its bytes.
    void setNativeName(const QByteArray &name);
    // The same with the name already decoded (QFile::decodeName of the bytes).
    void setNames(const QByteArray &nativeName, const QString &name);

    QVDiskUsageFileNode *parrent() const { return m_parent.load(); }
    QList<Ptr> childObjects() const;
    void setChildObjects(const QList<Ptr> &children);
    int countChildren() const { return int(childObjects().size()); }
    // Replaces the children by a copy sorted by size, larger first (equal
    // sizes keep their order), in one step under the children's lock, so a
    // listing publishing the same list meanwhile is never lost.
    void sortChildrenBySize();

    bool isDirectory() const { return m_isDirectory.load(); }
    void setIsDirectory(bool directory) { m_isDirectory.store(directory); }

    quint64 size() const override { return m_ownSize.load(); }
    // A folder adds the value, anything else takes it; the parent adds it too.
    void setSize(quint64 size) override;
    // The node's own size alone; the ancestors are left as they are.
    void setOwnSize(quint64 size) { m_ownSize.store(size); }
    // Adds to this node and every ancestor (one atomic addition each).
    void addToSize(quint64 value);
    // Takes a removed child's size off this node and every ancestor.
    void subtractFromSize(quint64 value);

    qint64 checkState() const override { return m_check.load(); }
    void setCheckState(qint64 state) override { m_check.store(state); }
    void updateCheckState(bool checked);
    void updateChildStateTo(bool checked);
    void updateCheckState();
    qint64 calculateCheckState() const;
    void countChecked(int &checked, int &unchecked) const;

    qint64 scaningState() const { return m_scanning.load(); }
    void setScaningState(qint64 state) { m_scanning.store(state); }
    void updateScanState();

    // Links the child (its parent, and checked when this node is checked);
    // does not add it to childObjects.
    void addChild(const Ptr &child);
    // Drops the child (by path) from childObjects, recomputes the check state
    // and takes its size off this node and the ancestors.
    void removeNode(const QVDiskUsageFileNode *child);

    QString appendParrentPathToString(const QString &relative) const;
    QString path() const;
    QByteArray nativePath() const;
    QUrl URL() const;
    // A file URL of nativePath(): bytes that are not UTF-8 stay percent-encoded,
    // so whoever decodes the URL's encoded path gets the listed bytes back.
    QUrl nativeURL() const;
    // Links followed: a folder is a leaf only when it is a package; a file,
    // a link to a file or a missing path is a leaf.
    bool isLeafItem() const;

    // The topmost checked nodes below this one, in tree order. A folder that
    // is not scanned is never taken whole (its checked children are), and
    // neither the support folder, anything in it, nor the application bundle
    // is taken; a checked ancestor of them gives its other checked nodes.
    QList<Ptr> nodesToRemove() const;

    // What the scan listed below this folder, at any depth, for a removal of
    // it whole to take only that: every node below with the identity its
    // listing read (a node listed without one is left out, so it stays).
    // Made from the tree alone, without a look at the disk.
    std::shared_ptr<const tw::FolderListing> listingBelow() const;

private:
    mutable QMutex m_childrenMutex;
    QList<Ptr> m_children;
    mutable QMutex m_scanMutex;
    std::atomic<QVDiskUsageFileNode *> m_parent{nullptr};
    std::atomic<bool> m_isDirectory{false};
    std::atomic<quint64> m_ownSize{0};
    std::atomic<qint64> m_check{0};
    std::atomic<qint64> m_scanning{0};
    QByteArray m_nativeName; // only when the name does not give the bytes back
};
