/*
 * Exercises the uninstaller's tree nodes without running a scan: how a parent's check state
 * follows from its children, which nodes a query returns, how deletion travels upwards, and how
 * names and equality work. Each tree is built by hand, mostly with the node helper, then changed
 * through one node and read back through others. A check state is 1 for checked, 0 for unchecked
 * and -1 for mixed. The last test alone creates real files; the other paths are just text in a
 * URL.
 */
#include "Classes/Plugins/Uninstaller/Nodes/QVApplicationsRootNode.h"
#include "Classes/Plugins/Uninstaller/Nodes/QVDefaultRootNode.h"
#include "Classes/Plugins/Uninstaller/Nodes/QVPluginsRootNode.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <gtest/gtest.h>

namespace {

QUrl fileUrl(const char *path)
{
    return QUrl::fromLocalFile(QString::fromLatin1(path));
}

// The state goes to a node without children, so checkState gives it back as it is until a child is
// added.
QVApplicationsRootNode::Ptr node(const char *path, qint64 state = 0)
{
    auto n = QVApplicationsRootNode::nodeWithURL(fileUrl(path));
    n->setCheckState(state);
    return n;
}

QStringList names(const QList<QVFileSystemNode::Ptr> &nodes)
{
    QStringList list;
    for (const auto &n : nodes)
        list.append(n->displayName());
    return list;
}

} // namespace

TEST(UninstallerNodes, CheckStateIsDerivedFromChildren)
{
    // Children that differ make the parent mixed: {1, 1, 0} gives -1. A child that is itself mixed
    // does the same, so {-1, 1, 1} gives -1 although no direct child is 0.
    const struct {
        std::vector<qint64> children;
        qint64 expected;
    } rows[] = {
        {{1, 1, 0}, -1}, {{1, 1, 1}, 1}, {{0, 0, 0}, 0}, {{-1, 1, 1}, -1},
    };
    for (const auto &row : rows) {
        auto parent = node("/p");
        parent->setCheckState(1); // stored, but children decide
        for (size_t i = 0; i < row.children.size(); ++i) {
            auto child = node("/p/c");
            if (row.children[i] == -1) { // a mixed child: two grandchildren
                child->addChild(node("/p/c/x", 1));
                child->addChild(node("/p/c/y", 0));
            } else {
                child->setCheckState(row.children[i]);
            }
            parent->addChild(child);
        }
        EXPECT_EQ(parent->checkState(), row.expected);
    }

    // Unchecking a mixed node unchecks the whole subtree; a leaf falls back
    // to the last state set on it once its children are gone.
    auto a = node("/a");
    auto a1 = node("/a/1", 1);
    auto a2 = node("/a/2", 0);
    auto a21 = node("/a/2/1", 1);
    a2->addChild(a21);
    a2->addChild(node("/a/2/2", 0));
    a->addChild(a1);
    a->addChild(a2);
    // a2 is mixed, with one grandchild at 1 and one at 0, so a is mixed too, even though its other
    // child a1 is fully checked.
    EXPECT_EQ(a->checkState(), -1);
    EXPECT_TRUE(a->isCheckedOneOfChildItems());
    a->setCheckState(0);
    EXPECT_EQ(a1->checkState(), 0);
    EXPECT_EQ(a21->checkState(), 0);
    EXPECT_FALSE(a->isCheckedOneOfChildItems());
    a->setCheckState(1);
    // All four nodes below a are now 1, yet two come back, as many as a has direct children. A
    // list of the whole subtree, or of the three leaves, would fail here.
    EXPECT_EQ(a->nodesWithState(1).size(), 2);
    a->setChildObjects({});
    EXPECT_EQ(a->checkState(), 1);
}

TEST(UninstallerNodes, CheckedListGivesEveryCheckedNodeAtEveryDepth)
{
    auto root = node("/");
    auto A = node("/A");
    A->addChild(node("/A/a1", 1));
    A->addChild(node("/A/a2", 1));
    auto B = node("/B");
    B->addChild(node("/B/b1", 1));
    B->addChild(node("/B/b2", 0));
    root->addChild(A);
    root->addChild(B);
    // A counts as checked because both its children are, and it comes before them. B and the root
    // are mixed and stay out, but the walk still goes through B to reach b1.
    EXPECT_EQ(names(root->listOfCheckedNodes()),
              (QStringList{QStringLiteral("A"), QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b1")}));
}

TEST(UninstallerNodes, DeletingPrunesUpwardsExceptForPluginCategories)
{
    auto root = node("/");
    auto app = node("/Foo.app");
    auto prefs = node("/prefs.plist");
    app->addChild(prefs);
    root->addChild(app);
    root->addChild(node("/Bar.app"));
    QVFileSystemNode *parent = prefs->parent();
    ASSERT_EQ(parent, app.get());
    // prefs is the only child of app, so removing it empties app, which then leaves root as well.
    // The shared pointers held here keep both nodes alive for the parent checks that follow.
    parent->deleteChildNodes({prefs.get()});
    EXPECT_EQ(prefs->parent(), nullptr);
    EXPECT_EQ(app->parent(), nullptr);
    EXPECT_EQ(names(root->childObjects()), QStringList{QStringLiteral("Bar.app")});

    // A parent that is no longer in any tree changes nothing above it.
    auto detached = node("/Baz.app");
    auto file = node("/Baz.app/x");
    detached->addChild(file);
    detached->deleteChildNodes({file.get()});
    EXPECT_EQ(root->countChildren(), 1);

    auto plugins = QVPluginsRootNode::nodeWithURL(fileUrl("/"));
    auto category = QVPluginsRootNode::nodeWithURL(QUrl());
    category->setRootTitle(QStringLiteral("Screen Savers"));
    auto saver = QVPluginsRootNode::nodeWithURL(fileUrl("/L/Screen Savers/Foo.saver"));
    category->addChild(saver);
    plugins->addChild(category);
    // The emptied category stays in the tree, where an emptied application node would have gone.
    // It has no URL, so its name can come only from the title set above.
    category->deleteChildNodes({saver.get()});
    EXPECT_EQ(plugins->countChildren(), 1);
    EXPECT_EQ(category->countChildren(), 0);
    EXPECT_EQ(category->displayName(), QStringLiteral("Screen Savers"));
}

TEST(UninstallerNodes, NamesEqualityAndDirectories)
{
    tw::test::TempEnvironment env;
    tw::test::TreeBuilder tree(env.base());
    tree.file(QStringLiteral("Foo.app/Contents/Info.plist"));
    tree.file(QStringLiteral("com.example.foo.plist"));

    auto app = QVApplicationsRootNode::nodeWithURL(QUrl::fromLocalFile(tree.path(QStringLiteral("Foo.app"))));
    auto plist =
        QVApplicationsRootNode::nodeWithURL(QUrl::fromLocalFile(tree.path(QStringLiteral("com.example.foo.plist"))));
    EXPECT_EQ(app->displayName(), QStringLiteral("Foo.app"));
    EXPECT_FALSE(app->isDirectory()); // no children: a leaf that can be checked
    EXPECT_EQ(plist->displayName(), QStringLiteral("com.example.foo.plist")); // the whole file name
    EXPECT_FALSE(plist->iconName().isEmpty());
    app->addChild(plist);
    EXPECT_TRUE(app->isDirectory());

    // This class drops the extension, while QVApplicationsRootNode keeps it.
    EXPECT_EQ(QVDefaultRootNode::nodeWithURL(fileUrl("/L/Widgets/Foo.wdgt"))->displayName(), QStringLiteral("Foo"));
    // The folder exists on disk and still gives false: children in the tree decide, not the file
    // system.
    EXPECT_FALSE(QVDefaultRootNode::nodeWithURL(QUrl::fromLocalFile(env.base()))->isDirectory());

    // Equal: same URL and the receiver's class or a class derived from it.
    QVFileSystemNode base(fileUrl("/x"));
    QVApplicationsRootNode derived(fileUrl("/x"));
    EXPECT_TRUE(base.isEqualNode(derived));
    EXPECT_FALSE(derived.isEqualNode(base));
    // Two empty URLs do not make nodes equal, even within one class.
    EXPECT_FALSE(QVPluginsRootNode(QUrl()).isEqualNode(QVPluginsRootNode(QUrl())));
}
