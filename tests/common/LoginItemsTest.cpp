/*
 * Checks the login items, which are read from .desktop files in an autostart folder of the
 * temporary environment. addPathToLoginItems adds an item, loginItems returns the list as maps
 * with a name and, where they apply, a path and a hidden flag, and items are found and removed by
 * path or by name. Some tests put files into the folder by hand to see how entries from other
 * programs are read. The index search at the end works on a plain list and needs no folder.
 */
#include "Common/LUNLoginItems.h"

#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class LoginItemsTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        // The builder needs the environment's base folder, which is why it is made here and held
        // by pointer instead of being a plain member.
        tree = std::make_unique<tw::test::TreeBuilder>(env().base());
        foo = tree->dir(QStringLiteral("Applications/Foo.app"));
        bar = tree->dir(QStringLiteral("Applications/Bar.app"));
    }

    // For tests where the list must open: a failure is recorded here, and the empty list lets the
    // test go on.
    QVariantList items() const
    {
        tw::Error error;
        const auto list = LUNLoginItems::loginItems(&error);
        EXPECT_TRUE(list.has_value());
        return list.value_or(QVariantList());
    }

    std::unique_ptr<tw::test::TreeBuilder> tree;
    QString foo, bar;
};

TEST_F(LoginItemsTest, AddedItemIsFoundByPathAndByNameWithoutExtension)
{
    // A missing folder counts as an empty list, not as an error.
    EXPECT_TRUE(items().isEmpty()); // no autostart folder yet
    LUNLoginItems::addPathToLoginItems(foo, false);
    LUNLoginItems::addPathToLoginItems(foo, true); // already there: not added again

    const QVariantList list = items();
    ASSERT_EQ(list.size(), 1);
    const QVariantMap item = list.constFirst().toMap();
    EXPECT_EQ(item.value(LUNLoginItemsNameKey).toString(), QStringLiteral("Foo"));
    EXPECT_EQ(item.value(LUNLoginItemsPathKey).toString(), foo);
    // The second call asked for hidden, but the existing entry is left as it was.
    EXPECT_FALSE(item.contains(LUNLoginItemsHiddenKey));

    EXPECT_TRUE(LUNLoginItems::pathInLoginItems(foo));
    EXPECT_TRUE(LUNLoginItems::itemWithNameInLoginItems(QStringLiteral("Foo")));
    // The stored name has lost its extension, so the full bundle name does not match.
    EXPECT_FALSE(LUNLoginItems::itemWithNameInLoginItems(QStringLiteral("Foo.app")));
    EXPECT_FALSE(LUNLoginItems::pathInLoginItems(bar));
}

TEST_F(LoginItemsTest, HiddenFlagIsKeptInTheEntry)
{
    LUNLoginItems::addPathToLoginItems(foo, true);
    LUNLoginItems::addPathToLoginItems(bar, false);
    const QVariantList list = items();
    ASSERT_EQ(list.size(), 2);
    // The items are told apart by path, so the test does not depend on the order of the list.
    for (const QVariant &value : list) {
        const QVariantMap item = value.toMap();
        if (item.value(LUNLoginItemsPathKey) == foo)
            EXPECT_EQ(item.value(LUNLoginItemsHiddenKey), QVariant(true));
        else
            EXPECT_FALSE(item.contains(LUNLoginItemsHiddenKey));
    }
}

TEST_F(LoginItemsTest, RemovesEveryItemWithTheNameOrPath)
{
    // Two copies named Foo in different places, and an unrelated item.
    const QString otherFoo = tree->dir(QStringLiteral("Other/Foo.app"));
    LUNLoginItems::addPathToLoginItems(foo, false);
    // Same name but another path: it must be kept as an item of its own, so duplicates are judged
    // by path and not by name.
    LUNLoginItems::addPathToLoginItems(otherFoo, false);
    LUNLoginItems::addPathToLoginItems(bar, false);
    ASSERT_EQ(items().size(), 3);

    // One call removes both Foo items, 3 - 2 = 1.
    LUNLoginItems::removeItemWithNameFromLoginItems(QStringLiteral("Foo"));
    ASSERT_EQ(items().size(), 1);
    EXPECT_TRUE(LUNLoginItems::pathInLoginItems(bar));

    LUNLoginItems::removeItemWithNameFromLoginItems(QString()); // ignored
    LUNLoginItems::removePathFromLoginItems(bar);
    EXPECT_TRUE(items().isEmpty());
}

TEST_F(LoginItemsTest, ReadsForeignEntriesAndSkipsSwitchedOffOnes)
{
    // The space in the file name forces quotes in the Exec line, so reading it has to strip the
    // quotes and drop the argument after them.
    const QString program = tree->file(QStringLiteral("bin/sync tool"), "#!/bin/sh\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString folder = LUNLoginItems::loginItemsFileListRef();
    // The builder is given paths relative to the base folder, while the list's location is
    // absolute.
    tree->file(QDir(env().base()).relativeFilePath(folder + QStringLiteral("/sync.desktop")),
               QStringLiteral("[Desktop Entry]\nName=Sync Tool\nExec=\"%1\" --quiet\n").arg(program).toUtf8());
    // In a desktop entry, Hidden=true means the entry counts as deleted. It is skipped altogether,
    // unlike an item with LUNLoginItemsHiddenKey, so three files give two items.
    tree->file(QDir(env().base()).relativeFilePath(folder + QStringLiteral("/off.desktop")),
               "[Desktop Entry]\nName=Off\nExec=/bin/true\nHidden=true\n");
    tree->file(QDir(env().base()).relativeFilePath(folder + QStringLiteral("/gone.desktop")),
               "[Desktop Entry]\nName=Gone.app\nExec=/no/such/program\n");

    const QVariantList list = items();
    ASSERT_EQ(list.size(), 2);
    // The .app ending is dropped from a name read from a file as well. Gone comes before Sync Tool
    // although its file was written later.
    EXPECT_EQ(list.at(0).toMap(), (QVariantMap{{LUNLoginItemsNameKey, QStringLiteral("Gone")}})); // no path: it does not resolve
    EXPECT_EQ(list.at(1).toMap().value(LUNLoginItemsPathKey).toString(), program);
}

TEST_F(LoginItemsTest, AListThatCannotBeOpenedIsAnError)
{
    // A plain file sits where the folder should be: the path exists but cannot be listed, which is
    // an error, unlike a missing folder.
    tree->file(QDir(env().base()).relativeFilePath(LUNLoginItems::loginItemsFileListRef()), "not a folder");
    tw::Error error;
    EXPECT_FALSE(LUNLoginItems::loginItems(&error).has_value());
    EXPECT_EQ(error.domain, QStringLiteral("LUNLoginItems"));
    EXPECT_EQ(error.code, -1);
    // A lookup by name has no way to report the error and answers false.
    EXPECT_FALSE(LUNLoginItems::itemWithNameInLoginItems(QStringLiteral("Foo")));
}

TEST(LoginItemsIndexTest, FirstMatchOrNotFound)
{
    const QVariantList list{QVariantMap{{QStringLiteral("Name"), QStringLiteral("A")}},
                            QVariantMap{{QStringLiteral("Name"), QStringLiteral("B")}},
                            QVariantMap{{QStringLiteral("Name"), QStringLiteral("B")}}};
    // B stands at positions 1 and 2; the first one wins.
    EXPECT_EQ(LUNLoginItems::indexOfLoginItemWithValue(QStringLiteral("B"), QStringLiteral("Name"), list), 1);
    EXPECT_EQ(LUNLoginItems::indexOfLoginItemWithValue(QStringLiteral("C"), QStringLiteral("Name"), list),
              LUNLoginItems::kNotFound);
    // A null value or an empty key matches nothing.
    EXPECT_EQ(LUNLoginItems::indexOfLoginItemWithValue(QVariant(), QStringLiteral("Name"), list), LUNLoginItems::kNotFound);
    EXPECT_EQ(LUNLoginItems::indexOfLoginItemWithValue(QStringLiteral("A"), QString(), list), LUNLoginItems::kNotFound);
}

} // namespace
