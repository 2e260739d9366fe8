// The details sheet of one cleaner: its title and columns, every file a row
// stands for (a leftover row stands for several), the marks pop-up, the
// preview's files and the info pop-over.
#include "Classes/Plugins/QuickCleanup/OPXLeftoverItem.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupDetailedResultsWindowController.h"
#include "Platform/Desktop/ui/QuickLook.h"
#include "core/ui/Controls/OPXPopover.h"
#include "core/ui/Controls/OPXThreeStatePopup.h"
#include "tests/support/TempEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

namespace {

// Fixture whose tests build their files inside the temporary environment of the base class and
// hand them to a real details window. Nothing is shared between tests except this tear-down order.
class DetailsWindow : public tw::test::TempEnvironmentTest {
protected:
    // Writes exactly `size` bytes, so the number handed in can be repeated as the item's size. A
    // failed open is recorded as a test failure, but the path is still returned and the test goes
    // on.
    QString makeFile(const QString &name, int size)
    {
        const QString path = env().base() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        return path;
    }
    void TearDown() override
    {
        // A test may end with the preview still open, as the first one does after its last click.
        // It is closed while the previewed files and the environment still exist.
        tw::closeQuickLook();
        TempEnvironmentTest::TearDown();
    }
};

// The state belongs to the leaf, not to the item it wraps: 1 stands for a checked row and 0 for an
// unchecked one in the counts below.
OPXQuickCleanupNode::Ptr leafFor(const OPXQuickCleanupItem::Ptr &item, qint64 state)
{
    OPXQuickCleanupNode::Ptr leaf = OPXQuickCleanupNode::nodeWithItem(item);
    leaf->setCheckState(state);
    return leaf;
}

} // namespace

TEST_F(DetailsWindow, TitleColumnsAndEveryFileOfARow)
{
    const QString cache = makeFile(QStringLiteral("cache.db"), 300);
    // This path is never created on disk, so its row exists while its file does not.
    const QString gone = env().base() + QStringLiteral("/gone.db");
    const QString prefs = makeFile(QStringLiteral("com.example.Gone.plist"), 10);
    const QString support = makeFile(QStringLiteral("Gone support"), 20);

    auto leftover = std::make_shared<OPXLeftoverItem>();
    leftover->setURL(QUrl(QStringLiteral("leftover:com.example.Gone")));
    leftover->setName(QStringLiteral("com.example.Gone"));
    // Matches the two files it stands for (10 + 20) and puts the row between the 300 of cache.db
    // and the 5 of gone.db.
    leftover->setSize(30);
    leftover->setItems({prefs, support});
    OPXQuickCleanupNode::Ptr group = OPXQuickCleanupNode::node();
    group->setTitle(QStringLiteral("Leftover Items"));
    group->setInfo(QStringLiteral("What the cleaner finds."));
    // Sizes 300, 30 and 5 fix the rows as 0, 1 and 2 once sorted by size. Marking just the first
    // leaf gives the mixed state tested later.
    group->children() << leafFor(OPXQuickCleanupItem::itemWithURL(QUrl::fromLocalFile(cache), QStringLiteral("cache.db"), 300), 1)
                      << leafFor(leftover, 0)
                      << leafFor(OPXQuickCleanupItem::itemWithURL(QUrl::fromLocalFile(gone), QStringLiteral("gone.db"), 5), 0);

    OPXQuickCleanupDetailedResultsWindowController details(group);
    EXPECT_EQ(details.windowTitle(), QStringLiteral("Leftover Items"));
    QTableWidget *table = details.tableView();
    ASSERT_EQ(table->columnCount(), 4);
    EXPECT_EQ(table->horizontalHeaderItem(OPXQuickCleanupDetailedResultsWindowController::NameColumn)->text(),
              QStringLiteral("Name"));
    EXPECT_EQ(table->horizontalHeaderItem(OPXQuickCleanupDetailedResultsWindowController::PathColumn)->text(),
              QStringLiteral("Path"));
    // Largest first; the leftover row lists each of its files.
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(0, OPXQuickCleanupDetailedResultsWindowController::PathColumn)->text(), cache);
    EXPECT_EQ(table->item(1, OPXQuickCleanupDetailedResultsWindowController::NameColumn)->text(),
              QStringLiteral("com.example.Gone"));
    const QString leftoverPaths = table->item(1, OPXQuickCleanupDetailedResultsWindowController::PathColumn)->text();
    QStringList leftoverFiles{prefs, support};
    // The leftover was given its files as prefs, support. A plain sort puts "Gone support" before
    // "com.example.Gone.plist", since capitals come before small letters, so this also shows that
    // the row does not keep the order it was given.
    leftoverFiles.sort(); // in name order
    EXPECT_EQ(leftoverPaths.split(QLatin1Char('\n')), leftoverFiles);

    // Marks: mixed with one of three checked; the mixed choice checks all.
    EXPECT_EQ(details.checkUncheckPopupControl()->state(), OPXThreeStatePopup::Mixed);
    // The state is set first and the action called after it, as a choice in the pop-up would do.
    // The action turns the mixed choice into three checked rows, and the control then reads On.
    details.checkUncheckPopupControl()->setState(OPXThreeStatePopup::Mixed);
    details.checkUncheckAction();
    EXPECT_EQ(details.checkUncheckPopupControl()->state(), OPXThreeStatePopup::On);
    EXPECT_EQ(group->countCheckedChildren(), 3u);

    // The preview gets the selected rows' files that exist, every file of a
    // leftover row, none of a file that is gone.
    table->selectAll();
    // Three selected rows stand for four paths: cache.db, the two leftover files and gone.db. The
    // last is dropped because it does not exist, and the rest keep the row order.
    EXPECT_EQ(details.previewPaths(), QStringList{cache} + leftoverFiles);
    table->clearSelection();
    // Row 2 is gone.db, the smallest, so a selection can be non-empty and still have nothing to
    // preview.
    table->selectRow(2);
    EXPECT_TRUE(details.previewPaths().isEmpty());
    table->selectRow(0);
    details.quickLookButton()->click();
    EXPECT_TRUE(tw::isQuickLookVisible());
}

TEST_F(DetailsWindow, InfoIsAFramedPopoverBesideItsButton)
{
    OPXQuickCleanupNode::Ptr group = OPXQuickCleanupNode::node();
    group->setTitle(QStringLiteral("Caches"));
    group->setInfo(QStringLiteral("Cache files that applications create again when they need them."));
    OPXQuickCleanupDetailedResultsWindowController details(group);
    // Leaves room on the screen above the window, because the pop-over is expected to open above
    // its button.
    details.move(100, 250);
    details.show();
    // The checks below compare global screen positions, which mean something only once the window
    // is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&details));
    details.infoButtonAction();
    auto *popover = qobject_cast<OPXPopover *>(details.popover());
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    // findChild() answers the first tool button it meets, and the test takes that for the info
    // button. Another QToolButton in this window could be found in its place.
    auto *info = details.findChild<QToolButton *>();
    ASSERT_NE(info, nullptr);
    // Above its button (room there), pointing down at it: clear of the table.
    const QRect button(info->mapToGlobal(QPoint(0, 0)), info->size());
    EXPECT_TRUE(popover->pointsDown());
    // QRect::bottom() is the last row inside the rectangle (top + height - 1), so the pop-over may
    // share at most the button's top row.
    EXPECT_LE(popover->frameGeometry().bottom(), button.top());
    const QRect table(details.tableView()->mapToGlobal(QPoint(0, 0)), details.tableView()->size());
    EXPECT_FALSE(popover->frameGeometry().intersects(table));
    details.continueAction();
    EXPECT_FALSE(popover->isVisible());
}
