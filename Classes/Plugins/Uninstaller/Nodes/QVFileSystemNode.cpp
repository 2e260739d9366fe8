/*
 * Keeps the tree of files and folders behind an uninstaller tab, with its check states and
 * removals. Reads go downwards: a node with children asks them for its state each time, so a
 * change below shows above without any notice being sent. Removal goes upwards: a node emptied by
 * deleteChildNodes has its parent delete it. Equality by class and URL lets a caller name a child
 * through a different object for the same file.
 */
#include "Classes/Plugins/Uninstaller/Nodes/QVFileSystemNode.h"

#include "core/Extensions/LUNURLResource.h"

QString QVDeletingPathExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString QVLastPathComponent(const QUrl &url)
{
    // Trailing slashes go first, or "/Apps/Foo.app/" would give an empty name instead of
    // "Foo.app". A path without a slash comes back whole, as lastIndexOf gives -1 and the cut
    // starts at 0.
    QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path == QStringLiteral("/"))
        return path;
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QVFileSystemNode::QVFileSystemNode(const QUrl &url)
{
    setURL(url);
    OPXQuickCleanupItem::setCheckState(Unchecked);
}

QVFileSystemNode::~QVFileSystemNode()
{
    // Children held elsewhere by a shared pointer outlive this node, so their back pointer is
    // cleared. One that has since been given to another parent keeps that parent.
    for (const Ptr &child : std::as_const(m_children)) {
        if (child->m_parent == this)
            child->m_parent = nullptr;
    }
}

QString QVFileSystemNode::stringValue() const
{
    return QVLastPathComponent(URL());
}

bool QVFileSystemNode::isDirectory() const
{
    return !URL().isEmpty() && lun_isDirectory(URL());
}

bool QVFileSystemNode::recordListedSize(qint64 scanStarted, const std::function<bool()> &cancelled)
{
    const std::optional<LUNListedSize> listed = lun_listedSize(path(), scanStarted, cancelled);
    if (!listed)
        return false;
    setSize(listed->size);
    setListedEntry(listed->listed);
    return true;
}

qint64 QVFileSystemNode::checkState() const
{
    return m_children.isEmpty() ? OPXQuickCleanupItem::checkState() : calculateCheckState();
}

void QVFileSystemNode::setCheckState(qint64 state)
{
    for (const Ptr &child : std::as_const(m_children))
        child->setCheckState(state);
    // Stored here too, so the node has a state of its own to read once its last child is gone.
    OPXQuickCleanupItem::setCheckState(state);
}

qint64 QVFileSystemNode::calculateCheckState() const
{
    // Without children this would answer Checked, since 0 equals 0; checkState() therefore asks it
    // only when there are some. With 3 children, 2 checked and 1 not, neither count reaches 3 and
    // the result is Mixed.
    const int count = countChildren();
    if (count == countCheckedChildren())
        return Checked;
    if (count == countUncheckedChildren())
        return Unchecked;
    return Mixed;
}

void QVFileSystemNode::addChild(const Ptr &child)
{
    insertChild(m_children.size(), child);
}

void QVFileSystemNode::insertChild(qsizetype index, const Ptr &child)
{
    if (!child)
        return;
    child->m_parent = this;
    m_children.insert(std::clamp<qsizetype>(index, 0, m_children.size()), child);
}

void QVFileSystemNode::setChildObjects(const QList<Ptr> &children)
{
    for (const Ptr &child : std::as_const(m_children)) {
        if (child->m_parent == this)
            child->m_parent = nullptr;
    }
    m_children.clear();
    for (const Ptr &child : children)
        addChild(child);
}

int QVFileSystemNode::counChildrenWithState(qint64 state) const
{
    int count = 0;
    for (const Ptr &child : m_children)
        count += child->checkState() == state ? 1 : 0;
    return count;
}

bool QVFileSystemNode::isCheckedOneOfChildItems() const
{
    for (const Ptr &child : m_children) {
        const qint64 state = child->checkState();
        if (state == Checked || state == Mixed)
            return true;
    }
    return false;
}

QList<QVFileSystemNode::Ptr> QVFileSystemNode::nodesWithState(qint64 state) const
{
    QList<Ptr> nodes;
    for (const Ptr &child : m_children) {
        if (child->checkState() == state)
            nodes.append(child);
    }
    return nodes;
}

QList<QVFileSystemNode::Ptr> QVFileSystemNode::listOfCheckedNodes() const
{
    // A checked folder and its checked descendants are both listed. A mixed child is left out
    // itself, but its checked descendants still come in through its own list.
    QList<Ptr> list = nodesWithState(Checked);
    for (const Ptr &child : m_children)
        list.append(child->listOfCheckedNodes());
    return list;
}

void QVFileSystemNode::removeChildNodes(const QList<QVFileSystemNode *> &nodes)
{
    for (QVFileSystemNode *node : nodes) {
        if (!node)
            continue;
        node->m_parent = nullptr;
        for (qsizetype i = m_children.size() - 1; i >= 0; --i) {
            // Nodes without a URL never compare equal, so only the pointer test can find a
            // category.
            if (m_children.at(i)->isEqualNode(*node) || m_children.at(i).get() == node) {
                if (m_children.at(i)->m_parent == this)
                    m_children.at(i)->m_parent = nullptr;
                m_children.removeAt(i);
            }
        }
    }
}

void QVFileSystemNode::deleteChildNodes(const QList<QVFileSystemNode *> &nodes)
{
    removeChildNodes(nodes);
    QVFileSystemNode *parent = m_parent;
    // The call is virtual on the parent, so a plug-in category above only drops this node and the
    // chain ends there; it also ends at a node without a parent.
    if (m_children.isEmpty() && parent)
        parent->deleteChildNodes({this}); // may destroy this node
}

bool QVFileSystemNode::isOfKind(const QVFileSystemNode &) const
{
    return true; // every node is a file-system node
}

bool QVFileSystemNode::isEqualNode(const QVFileSystemNode &other) const
{
    // Not symmetric: a base node can equal a derived one with the same URL, but not the other way
    // round.
    return !URL().isEmpty() && isOfKind(other) && other.URL() == URL();
}
