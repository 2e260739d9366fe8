/*
 * Keeps a tree of files and folders that can be read while listings still fill it. Children lists
 * are copied out under a mutex and walked without it; sizes are atomics, added along the parent
 * links, so a folder's total includes what lies below it. A check goes down to the whole subtree,
 * then the states above are worked out again up to the root. Paths are built by climbing the same
 * links, and a removal draws on nodesToRemove() and listingBelow().
 */
#include "Classes/Plugins/DiskUsage/Tree/QVDiskUsageFileNode.h"

#include "Platform/Foundation/DirectoryEnumerator.h"
#include "Platform/Foundation/FolderListing.h"
#include "core/KZPPathController.h"

#include <QFile>
#include <algorithm>
#include <vector>
#include <sys/stat.h>

QVDiskUsageFileNode::QVDiskUsageFileNode()
    : OPXQuickCleanupItem(PlainInit{})
{
}

// m_nativeName is empty for a name in valid UTF-8, which can be encoded again from the shown name.
QByteArray QVDiskUsageFileNode::nativeName() const
{
    return m_nativeName.isEmpty() ? QFile::encodeName(name()) : m_nativeName;
}

void QVDiskUsageFileNode::setNativeName(const QByteArray &name)
{
    setNames(name, QFile::decodeName(name));
}

void QVDiskUsageFileNode::setNames(const QByteArray &nativeName, const QString &name)
{
    // Valid UTF-8 comes back from the name as it was; other bytes are kept.
    m_nativeName = nativeName.isValidUtf8() ? QByteArray() : nativeName;
    setName(name);
}

QList<QVDiskUsageFileNode::Ptr> QVDiskUsageFileNode::childObjects() const
{
    QMutexLocker lock(&m_childrenMutex);
    return m_children;
}

void QVDiskUsageFileNode::setChildObjects(const QList<Ptr> &children)
{
    QMutexLocker lock(&m_childrenMutex);
    m_children = children;
}

void QVDiskUsageFileNode::sortChildrenBySize()
{
    QMutexLocker lock(&m_childrenMutex);
    // Sizes still grow while listings run: sort on one reading of each.
    std::vector<std::pair<quint64, Ptr>> sized;
    sized.reserve(size_t(m_children.size()));
    for (const Ptr &child : std::as_const(m_children))
        sized.emplace_back(child->size(), child);
    // Largest first; equal sizes keep their order, so 5, 9, 5 becomes 9, 5, 5 with the two fives
    // unswapped.
    std::stable_sort(sized.begin(), sized.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (qsizetype i = 0; i < m_children.size(); ++i)
        m_children[i] = sized[size_t(i)].second;
}

void QVDiskUsageFileNode::setSize(quint64 size)
{
    // A folder's total also receives the sizes of entries below it, so its own size is added;
    // storing it would wipe out what they already added.
    if (isDirectory())
        m_ownSize.fetch_add(size);
    else
        m_ownSize.store(size);
    if (QVDiskUsageFileNode *parent = parrent())
        parent->addToSize(size);
}

void QVDiskUsageFileNode::addToSize(quint64 value)
{
    for (QVDiskUsageFileNode *node = this; node; node = node->parrent())
        node->m_ownSize.fetch_add(value);
}

void QVDiskUsageFileNode::subtractFromSize(quint64 value)
{
    for (QVDiskUsageFileNode *node = this; node; node = node->parrent()) {
        quint64 current = node->m_ownSize.load();
        // A failed exchange reloads current, and the difference is worked out again from it. The
        // result stops at 0: taking 50 from 30 gives 0, not a huge wrapped number.
        while (!node->m_ownSize.compare_exchange_weak(current, current >= value ? current - value : 0)) {
        }
    }
}

void QVDiskUsageFileNode::updateCheckState(bool checked)
{
    updateChildStateTo(checked);
    if (QVDiskUsageFileNode *parent = parrent())
        parent->updateCheckState();
}

void QVDiskUsageFileNode::updateChildStateTo(bool checked)
{
    setCheckState(checked ? 1 : 0);
    const QList<Ptr> children = childObjects(); // const: the loop does not copy the list
    for (const Ptr &child : children)
        child->updateChildStateTo(checked);
}

void QVDiskUsageFileNode::updateCheckState()
{
    setCheckState(calculateCheckState());
    if (QVDiskUsageFileNode *parent = parrent())
        parent->updateCheckState();
}

void QVDiskUsageFileNode::countChecked(int &checked, int &unchecked) const
{
    const QList<Ptr> children = childObjects(); // const: the loop does not copy the list
    for (const Ptr &child : children) {
        const qint64 state = child->checkState();
        checked += state == 1 ? 1 : 0;
        unchecked += state == 0 ? 1 : 0;
    }
}

qint64 QVDiskUsageFileNode::calculateCheckState() const
{
    const int count = countChildren();
    int checked = 0, unchecked = 0;
    countChecked(checked, unchecked);
    // Mixed children count on neither side, so one of them is enough for -1. Three children, two
    // checked and one unchecked, give -1 as well.
    if (count == checked)
        return 1;
    return count == unchecked ? 0 : -1;
}

void QVDiskUsageFileNode::updateScanState()
{
    // Code that locked a parent's scan mutex before its child's would risk a deadlock with this
    // climb.
    QMutexLocker lock(&m_scanMutex);
    bool all = true;
    const QList<Ptr> children = childObjects(); // const: the loop does not copy the list
    for (const Ptr &child : children)
        all = all && child->scaningState() == 1;
    if (all)
        setScaningState(1);
    // Towards the root only, still holding this node's lock.
    if (QVDiskUsageFileNode *parent = parrent())
        parent->updateScanState();
}

void QVDiskUsageFileNode::addChild(const Ptr &child)
{
    if (!child)
        return;
    // Sets the upward link only; the child enters the list through setChildObjects(). A checked
    // folder passes its check on to the new child.
    child->m_parent.store(this);
    if (checkState() == 1)
        child->setCheckState(1);
}

void QVDiskUsageFileNode::removeNode(const QVDiskUsageFileNode *child)
{
    if (!child)
        return;
    const QString childPath = child->path();
    QList<Ptr> kept = childObjects();
    quint64 removed = 0;
    for (qsizetype i = kept.size() - 1; i >= 0; --i) {
        if (kept.at(i).get() == child || kept.at(i)->path() == childPath) {
            removed += kept.at(i)->size();
            kept.removeAt(i);
        }
    }
    // The new list must be in place first, because the check state is worked out from the children
    // that remain.
    setChildObjects(kept);
    updateCheckState();
    if (removed)
        subtractFromSize(removed);
}

QString QVDiskUsageFileNode::appendParrentPathToString(const QString &relative) const
{
    // For a in Users in /, the text grows as a, Users/a, /Users/a; a name that ends in a slash
    // gets no second one.
    QString path = name();
    if (!relative.isEmpty())
        path = path.endsWith(QLatin1Char('/')) ? path + relative : path + QLatin1Char('/') + relative;
    const QVDiskUsageFileNode *parent = parrent();
    return parent ? parent->appendParrentPathToString(path) : path;
}

QString QVDiskUsageFileNode::path() const
{
    return appendParrentPathToString(QString());
}

QByteArray QVDiskUsageFileNode::nativePath() const
{
    const QVDiskUsageFileNode *parent = parrent();
    if (!parent)
        return nativeName();
    QByteArray base = parent->nativePath();
    if (!base.endsWith('/'))
        base += '/';
    return base + nativeName();
}

QUrl QVDiskUsageFileNode::URL() const
{
    return QUrl::fromLocalFile(path());
}

QUrl QVDiskUsageFileNode::nativeURL() const
{
    // Encoding the bytes keeps a name that is not UTF-8 exact: the byte FF becomes %FF, and a #
    // does not start a fragment. Slashes stay as separators.
    return QUrl::fromEncoded(QByteArray("file://") + nativePath().toPercentEncoding(QByteArray("/")), QUrl::StrictMode);
}

bool QVDiskUsageFileNode::isLeafItem() const
{
    struct stat facts {};
    // stat follows links, so a link to a folder is judged as that folder. An entry that cannot be
    // read is a leaf, and so is a package.
    if (::stat(nativePath().constData(), &facts) != 0 || !S_ISDIR(facts.st_mode))
        return true;
    return tw::isPackage(path());
}

QList<QVDiskUsageFileNode::Ptr> QVDiskUsageFileNode::nodesToRemove() const
{
    const QString support = KZPPathController::supportDirectoryPath();
    QList<Ptr> nodes;
    const QList<Ptr> children = childObjects(); // const: the loop does not copy the list
    for (const Ptr &child : children) {
        const qint64 state = child->checkState();
        if (state == 0)
            continue;
        const QString childPath = child->path();
        if (KZPPathController::isPathOfOurApplication(childPath))
            continue; // the support folder, anything in it, our bundle
        const QString below = childPath.endsWith(QLatin1Char('/')) ? childPath : childPath + QLatin1Char('/');
        // The slash at the end of below keeps /a/b from matching /a/bc.
        const bool holdsOurs = support.startsWith(below) || KZPPathController::mainAppPath().startsWith(below);
        const bool unscannedFolder = child->isDirectory() && child->scaningState() != 1;
        // A checked folder is taken whole only if its scan finished and it holds nothing of ours;
        // otherwise, as with a mixed one, the search goes on among its children.
        if (state == 1 && !holdsOurs && !unscannedFolder)
            nodes.append(child);
        else
            nodes.append(child->nodesToRemove());
    }
    return nodes;
}

std::shared_ptr<const tw::FolderListing> QVDiskUsageFileNode::listingBelow() const
{
    // Its entries' seals follow the moment the scan began, which the node
    // carries with its identity.
    const std::optional<tw::ListedEntry> self = removalEntry();
    tw::FolderListing::Builder listing(self ? self->scanStarted : 0);
    std::vector<Ptr> folders;
    QList<Ptr> children = childObjects();
    // The walk keeps its own stack of folders, so a deep tree does not use up the call stack. A
    // folder without an identity is not listed itself, but its children are still visited.
    for (;;) {
        for (const Ptr &child : std::as_const(children)) {
            if (const std::optional<tw::EntryIdentity> identity = child->listedIdentity())
                listing.add(*identity);
            if (child->isDirectory())
                folders.push_back(child);
        }
        if (folders.empty())
            break;
        children = folders.back()->childObjects();
        folders.pop_back();
    }
    return listing.finish();
}
