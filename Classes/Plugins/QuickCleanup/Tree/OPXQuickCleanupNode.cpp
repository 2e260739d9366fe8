/*
 * Builds the nodes of the results tree and computes what its rows show. Title, URL and size are
 * copied from the item or cleaner when a node is made, while a leaf's mark is read from its item
 * each time. Marks travel down from a group to its leaves and are derived again on the way up, so
 * a group has no mark that could go stale. The caller appends the children after nodeWithPlugin().
 */
#include "Classes/Plugins/QuickCleanup/Tree/OPXQuickCleanupNode.h"

#include "Classes/Plugins/QuickCleanup/OPXLeftoverItem.h"
#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/QVLanguageObject.h"
#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPlugin.h"
#include "Platform/Foundation/StringTable.h"

OPXQuickCleanupNode::OPXQuickCleanupNode(bool leaf)
    : m_leaf(leaf)
{
}

// A null item gives a blank leaf with no URL; the tree controller uses one as a search probe.
OPXQuickCleanupNode::Ptr OPXQuickCleanupNode::nodeWithItem(const OPXQuickCleanupItem::Ptr &item)
{
    auto node = std::make_shared<OPXQuickCleanupNode>(true);
    node->m_item = item;
    if (item) {
        node->m_url = item->URL();
        node->m_title = item->name();
        node->m_size = item->size();
        node->m_checkState = item->checkState();
    }
    return node;
}

OPXQuickCleanupNode::Ptr OPXQuickCleanupNode::nodeWithPlugin(OPXQuickCleanupPlugin *plugin)
{
    auto node = std::make_shared<OPXQuickCleanupNode>(false);
    if (plugin) {
        node->m_iconName = plugin->iconName();
        node->m_title = plugin->name();
        node->m_subtitle = plugin->description();
        node->m_info = plugin->info();
        // Kept in the field only: size() of a group ignores it and sums the children.
        node->m_size = plugin->checkedSize();
        node->setPlugin(plugin);
    }
    return node;
}

OPXQuickCleanupNode::Ptr OPXQuickCleanupNode::copy() const
{
    auto node = std::make_shared<OPXQuickCleanupNode>(false);
    node->setLeaf(m_leaf);
    node->m_item = m_item;
    node->m_url = m_url;
    node->m_iconName = m_iconName;
    node->m_title = m_title;
    node->m_size = m_size;
    // Must come after the item is set, so that a leaf's mark reaches it, and before the children
    // are shared: a group has none yet, so the call leaves their marks alone.
    node->setCheckState(m_checkState);
    node->m_children = m_children;
    return node;
}

void OPXQuickCleanupNode::setLeaf(bool leaf)
{
    m_leaf = leaf;
    if (leaf)
        m_children = {};
}

qint64 OPXQuickCleanupNode::checkState() const
{
    // A leaf shows its item's mark, also when the cleaner changed it (an
    // item the removal left is unchecked there).
    if (m_leaf)
        return m_item ? m_item->checkState() : m_checkState;
    const qsizetype n = m_children.size();
    qsizetype unchecked = 0;
    qsizetype checked = 0;
    for (const Ptr &child : m_children) {
        const qint64 state = child->checkState();
        if (state == 0)
            ++unchecked;
        else if (state == 1)
            ++checked;
    }
    // A mixed child counts as neither. With three children, two checked and one mixed, the counts
    // are 0 and 2, so the result is -1. Testing the unchecked count first makes an empty group 0,
    // as both counts equal n there.
    if (unchecked == n)
        return 0;
    if (checked == n)
        return 1;
    return -1;
}

void OPXQuickCleanupNode::setCheckState(qint64 state)
{
    // A click on a partly checked group thus checks all of it.
    if (state == -1)
        state = 1;
    if (m_leaf) {
        m_checkState = state;
        if (m_item)
            m_item->setCheckState(state);
        return;
    }
    for (const Ptr &child : m_children)
        child->setCheckState(state);
}

quint64 OPXQuickCleanupNode::size() const
{
    if (m_leaf)
        return m_size;
    quint64 total = 0;
    for (const Ptr &child : m_children)
        total += child->size();
    return total;
}

quint64 OPXQuickCleanupNode::sizeCheckedChildren() const
{
    if (m_leaf)
        return m_size;
    quint64 total = 0;
    for (const Ptr &child : m_children) {
        if (child->checkState() == 1)
            total += child->size();
    }
    return total;
}

QList<OPXQuickCleanupNode::Ptr> OPXQuickCleanupNode::childrenWithCheckState(qint64 state) const
{
    QList<Ptr> result;
    for (const Ptr &child : m_children) {
        if (child->checkState() == state)
            result.append(child);
    }
    return result;
}

QString OPXQuickCleanupNode::path() const
{
    return m_url.isValid() ? m_url.toLocalFile() : QString();
}

QStringList OPXQuickCleanupNode::filePaths() const
{
    QStringList paths;
    if (!m_leaf) {
        // Each leaf sorts its own paths; a group joins them in child order, so its whole list is
        // not sorted.
        for (const Ptr &child : m_children)
            paths << child->filePaths();
        return paths;
    }
    if (const auto leftover = std::dynamic_pointer_cast<OPXLeftoverItem>(m_item)) {
        paths = leftover->items().values();
        paths.sort();
        return paths;
    }
    // A language's URL only names it; its files are the applications'
    // folders of that language.
    if (const auto language = std::dynamic_pointer_cast<QVLanguageObject>(m_item)) {
        for (const auto &application : language->localizedApps())
            paths << application->pathsToLPROJDirectoriesOfLocalizationStringsOfApp().values();
        paths.sort();
        return paths;
    }
    if (!path().isEmpty())
        paths << path();
    return paths;
}

QString OPXQuickCleanupNode::pathsText(const QStringList &paths)
{
    // Seven paths give five lines and a last one with the number 2; exactly five give no last
    // line. The number is put in after the lookup, so a translation can place it freely.
    if (paths.size() <= kPathsListed)
        return paths.join(QLatin1Char('\n'));
    return paths.mid(0, kPathsListed).join(QLatin1Char('\n')) + QLatin1Char('\n')
        + tw::localizedString(QStringLiteral("… and %lu more"))
              .replace(QStringLiteral("%lu"), QString::number(paths.size() - kPathsListed));
}

OPXQuickCleanupPlugin *OPXQuickCleanupNode::plugin() const
{
    // Null once the cleaner is destroyed, because the QPointer clears itself; callers have to test
    // it.
    return qobject_cast<OPXQuickCleanupPlugin *>(m_plugin.data());
}

void OPXQuickCleanupNode::setPlugin(OPXQuickCleanupPlugin *plugin)
{
    m_plugin = plugin;
}

qsizetype OPXQuickCleanupNode::indexOfChild(const OPXQuickCleanupNode &node) const
{
    for (qsizetype i = 0; i < m_children.size(); ++i) {
        if (m_children.at(i)->isEqual(node))
            return i;
    }
    return -1;
}

bool OPXQuickCleanupNode::isEqual(const OPXQuickCleanupNode &other) const
{
    // Only this node's leaf flag is looked at. A leaf without a valid URL equals nothing, not even
    // itself, so indexOfChild() cannot find it.
    if (m_leaf)
        return m_url.isValid() && m_url == other.m_url;
    // Groups are the same when their cleaners carry the same name.
    const OPXQuickCleanupPlugin *mine = plugin();
    const OPXQuickCleanupPlugin *theirs = other.plugin();
    const QString myName = mine ? mine->name() : QString();
    const QString theirName = theirs ? theirs->name() : QString();
    // Two groups without a cleaner both have an empty name and so compare equal.
    return myName == theirName;
}
