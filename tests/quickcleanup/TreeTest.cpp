// The results tree: three-state marks across groups and leaves, sizes,
// equality, and the item model the screens show.

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupManager.h"
#include "Classes/Plugins/QuickCleanup/Tree/OPXQuickCleanupTreeController.h"
#include "tests/core/QuickCleanupTestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Builds small trees by hand and checks that marks and sizes agree between items, leaves, groups
// and the item model. Marks are 1 for checked, 0 for unchecked and -1 for mixed; a leaf shares its
// state with its item, and a group derives its own from its leaves. Changes are made from both
// ends, through nodes and through the model, and then read back from the other. The last test
// fills real cleaners with items and checks the groups made from them.
OPXQuickCleanupItem::Ptr item(const QString &path, quint64 size, qint64 state = 1)
{
    auto result = OPXQuickCleanupItem::itemWithURL(QUrl::fromLocalFile(path), path.section(QLatin1Char('/'), -1), size);
    result->setCheckState(state);
    return result;
}

// The group has no cleaner behind it, so its mark and sizes can come from the leaves alone.
OPXQuickCleanupNode::Ptr group(const QList<OPXQuickCleanupItem::Ptr> &items)
{
    OPXQuickCleanupNode::Ptr node = OPXQuickCleanupNode::node();
    for (const auto &each : items)
        node->children().append(OPXQuickCleanupNode::nodeWithItem(each));
    return node;
}

// The group's mark is 1 or 0 when the leaves agree and -1 otherwise. A group without leaves reads
// 0.
TEST(QuickCleanupTree, GroupMarkAndSizesFollowTheLeaves)
{
    struct Row {
        const char *name;
        QList<qint64> states;
        qint64 mark;
        quint64 checkedSize;
    };
    // Leaf sizes are 1, 10, 100 in order.
    const Row rows[] = {
        {"no leaves", {}, 0, 0},
        {"all checked", {1, 1, 1}, 1, 111},
        {"all unchecked", {0, 0, 0}, 0, 0},
        {"some checked", {1, 0, 1}, -1, 101},
        {"one mixed leaf among checked ones", {1, -1, 1}, -1, 101},
    };
    // Powers of ten make the sum show which leaves were counted: states 1, 0, 1 give 1 + 100 =
    // 101. A mixed leaf adds nothing to the checked size but still makes the group mixed.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QList<OPXQuickCleanupItem::Ptr> items;
        quint64 size = 1;
        for (qint64 state : row.states) {
            items.append(item(QStringLiteral("/x/%1").arg(size), size, state));
            size *= 10;
        }
        OPXQuickCleanupNode::Ptr node = group(items);
        EXPECT_EQ(node->checkState(), row.mark);
        EXPECT_EQ(node->sizeCheckedChildren(), row.checkedSize);
        // The full size ignores the marks, so it is 111 for any three leaves.
        EXPECT_EQ(node->size(), row.states.isEmpty() ? 0u : 111u);
    }
}

TEST(QuickCleanupTree, MarkingAGroupMarksEveryLeafAndItsItem)
{
    // One item of each state, so the group starts out mixed.
    const QList<OPXQuickCleanupItem::Ptr> items{item(QStringLiteral("/a"), 1, 0), item(QStringLiteral("/b"), 2, 1)};
    OPXQuickCleanupNode::Ptr node = group(items);
    ASSERT_EQ(node->checkState(), -1);

    node->setCheckState(-1); // a mixed request marks everything
    EXPECT_EQ(node->checkState(), 1);
    for (const auto &each : items)
        EXPECT_EQ(each->checkState(), 1);

    node->setCheckState(0);
    for (const auto &each : items)
        EXPECT_EQ(each->checkState(), 0);

    // A leaf mark reaches the group.
    node->children().first()->setCheckState(1);
    EXPECT_EQ(items.first()->checkState(), 1);
    EXPECT_EQ(node->checkState(), -1);
}

TEST(QuickCleanupTree, LeavesCompareByURLAndGroupsByCleanerName)
{
    // Same URL but a different size, mark and title, none of which count in the comparison.
    auto shown = OPXQuickCleanupNode::nodeWithItem(item(QStringLiteral("/same"), 5));
    auto other = OPXQuickCleanupNode::nodeWithItem(item(QStringLiteral("/same"), 99, 0));
    other->setTitle(QStringLiteral("renamed"));
    EXPECT_TRUE(shown->isEqual(*other));
    EXPECT_FALSE(shown->isEqual(*OPXQuickCleanupNode::nodeWithItem(item(QStringLiteral("/different"), 5))));

    OPXQuickCleanupNode::Ptr parent = group({});
    parent->children().append(shown);
    // The child is found by equality, not by pointer: this node was never added to the parent.
    EXPECT_EQ(parent->indexOfChild(*other), 0);

    OPXQuickCleanupPlugin first;
    OPXQuickCleanupPlugin second; // both answer the base's empty name
    auto a = OPXQuickCleanupNode::nodeWithPlugin(&first);
    auto b = OPXQuickCleanupNode::nodeWithPlugin(&second);
    // Children are left out when groups are compared, so the two stay equal with one leaf against
    // none.
    b->children().append(shown);
    EXPECT_TRUE(a->isEqual(*b));
}

TEST(QuickCleanupTree, ControllerQueriesAndRemoval)
{
    OPXQuickCleanupTreeController tree;
    // Watches the model's signals and indexes throughout the test. In this mode it prints a
    // warning on an inconsistency and does not fail the test.
    QAbstractItemModelTester tester(&tree, QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(tree.checkState(), 1); // no group at all reads checked

    auto cache = group({item(QStringLiteral("/c/1"), 10), item(QStringLiteral("/c/2"), 20, 0)});
    cache->setTitle(QStringLiteral("Caches"));
    auto logs = group({item(QStringLiteral("/l/1"), 5)});
    // The same title as the group before it, so the lookup below shows that the first match is
    // answered.
    logs->setTitle(QStringLiteral("Caches"));
    auto empty = group({});
    tree.setContent({cache, logs, empty});

    EXPECT_EQ(tree.groupNodeWithTitle(QStringLiteral("Caches")), cache);
    EXPECT_EQ(tree.countLeafNodes(), 3u);
    EXPECT_EQ(tree.countCheckedLeafNodes(), 2u);
    // 10 + 5; the item of 20 is unchecked.
    EXPECT_EQ(tree.checkedSize(), 15);
    EXPECT_EQ(tree.checkState(), -1);
    EXPECT_FALSE(tree.indexPathWithPath(QString()).isValid()); // groups are never found

    // An unknown path leaves the tree as it was.
    tree.removeNodeWithPath(QStringLiteral("/nowhere"));
    EXPECT_EQ(tree.countLeafNodes(), 3u);

    // Checking a group row through the model marks all of its items.
    QSignalSpy userMarks(&tree, &OPXQuickCleanupTreeController::checkStateChangedByUser);
    ASSERT_TRUE(tree.setData(tree.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(userMarks.count(), 1);
    EXPECT_EQ(cache->children().at(1)->item()->checkState(), 1);
    EXPECT_EQ(tree.data(tree.index(0, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(tree.data(tree.index(2, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);

    // A removed item leaves its group; the group's sizes follow.
    const QModelIndex leaf = tree.indexPathWithPath(QStringLiteral("/c/2"));
    ASSERT_TRUE(leaf.isValid());
    EXPECT_EQ(leaf.parent().row(), 0);
    // The item passed in is a new one with another size, so the leaf is matched by URL. A second
    // call finds nothing and answers false.
    EXPECT_TRUE(tree.removeLeafForItem(*item(QStringLiteral("/c/2"), 0)));
    EXPECT_EQ(cache->children().size(), 1);
    EXPECT_EQ(cache->size(), 10u);
    EXPECT_EQ(tree.rowCount(tree.index(0, 0)), 1);
    EXPECT_FALSE(tree.removeLeafForItem(*item(QStringLiteral("/c/2"), 0)));
    // A group whose leaves are gone offers no details link.
    tree.removeNodeWithPath(QStringLiteral("/l/1"));
    EXPECT_TRUE(tree.data(tree.index(1, 0), OPXQuickCleanupTreeController::LinkRole).toString().isEmpty());
    EXPECT_FALSE(tree.data(tree.index(0, 0), OPXQuickCleanupTreeController::LinkRole).toString().isEmpty());
    // After a removal the groups left without leaves are taken out, in one go.
    EXPECT_EQ(tree.removeEmptyGroups(), 2);
    ASSERT_EQ(tree.groupNodes().size(), 1);
    EXPECT_EQ(tree.groupNodes().first(), cache);
    EXPECT_EQ(tree.rowCount(), 1);
    EXPECT_EQ(tree.removeEmptyGroups(), 0);
}

class QuickCleanupTreeFromDriver : public tw::test::QuickCleanupTest {};

// Items are added to the cleaners directly, without a scan. The logs hold 501 bytes against 10, so
// they come first although their cleaner is named second.
TEST_F(QuickCleanupTreeFromDriver, GroupsAreTheCleanersWithItemsLargestFirst)
{
    OPXQuickCleanupManager manager(QStringList{QStringLiteral("55xx00xx55"), QStringLiteral("66xx00xx66")});
    OPXQuickCleanupPlugin *caches = manager.pluginWithIdentifier(QStringLiteral("55xx00xx55"));
    OPXQuickCleanupPlugin *logs = manager.pluginWithIdentifier(QStringLiteral("66xx00xx66"));
    caches->addItem(item(QStringLiteral("/c/1"), 10));
    logs->addItem(item(QStringLiteral("/l/1"), 500));
    logs->addItem(item(QStringLiteral("/l/2"), 1, 0));

    const QList<OPXQuickCleanupNode::Ptr> groups = OPXQuickCleanupTreeController::groupsForManager(manager);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups.at(0)->plugin(), logs);
    EXPECT_EQ(groups.at(0)->children().size(), 2);
    // Leaves keep the order in which the items were added, and an unchecked item is listed too.
    EXPECT_EQ(groups.at(0)->children().at(1)->path(), QStringLiteral("/l/2"));
    EXPECT_EQ(groups.at(1)->plugin(), caches);
}

} // namespace
