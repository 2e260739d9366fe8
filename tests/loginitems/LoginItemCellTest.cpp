// The login-items row cell's geometry and clicks, and the hover table.

#include "Classes/Plugins/LoginItems/ui/QVLoginItemCell.h"
#include "Classes/Plugins/LoginItems/ui/QVLoginItemPluginTableViewDelegate.h"
#include "Classes/Plugins/LoginItems/ui/QVMouseTrackingTableView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardItemModel>

using namespace Qt::StringLiterals;

namespace {

// In a 20 high row the icon is inset by 1 and is 18 wide, so it ends at 19. The text starts 2
// further, at 21, and with a title 100 wide ends at 121. The plus follows after a gap of 2, at
// 123, ends at 141, and the minus starts 1 later, at 142. Moving the frame to (10, 40) moves the
// plus to 133, 41.
TEST(LoginItemCellTest, GeometryFollowsTheTitle)
{
    const QRectF frame(0, 0, 300, 20);
    EXPECT_EQ(QVLoginItemCell::imageRectInCellFrame(frame), QRectF(1, 1, 18, 18));
    EXPECT_EQ(QVLoginItemCell::textFrameInCellFrame(frame, 100), QRectF(21, 2, 100, 20));
    EXPECT_EQ(QVLoginItemCell::plusFrameInCellFrame(frame, 100), QRectF(123, 1, 18, 18));
    EXPECT_EQ(QVLoginItemCell::minusFrameInCellFrame(frame, 100), QRectF(142, 1, 18, 18));
    // A cell lower down keeps the same shape.
    EXPECT_EQ(QVLoginItemCell::plusFrameInCellFrame(QRectF(10, 40, 300, 20), 100), QRectF(133, 41, 18, 18));
}

// Turns each delegate call into a word and a row number, so one list comparison checks which
// button was hit, in which row and in what order.
struct Recorder : QVLoginItemPluginTableViewDelegate {
    void tableViewDidSelectedAddLoginItemButtonInCell(QVMouseTrackingTableView *, QVLoginItemCell *, qint64 row) override
    {
        calls.append(QStringLiteral("add %1").arg(row));
    }
    void tableViewDidSelectedRemoveLoginItemButtonInCell(QVMouseTrackingTableView *, QVLoginItemCell *,
                                                         qint64 row) override
    {
        calls.append(QStringLiteral("remove %1").arg(row));
    }
    QStringList calls;
};

// A shown table with three rows of 20 pixels and a title column 300 wide, with the cell under test
// installed on column 0. Members are destroyed in reverse order, so the table goes before the
// model it displays.
class HoverTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.setColumnCount(2);
        for (int i = 0; i < 3; ++i)
            model.appendRow({new QStandardItem(QStringLiteral("Item %1").arg(i)), new QStandardItem});
        table.setModel(&model);
        // setItemDelegateForColumn() does not take ownership; the table as parent is what deletes
        // the cell.
        cell = new QVLoginItemCell(&table);
        table.setItemDelegateForColumn(0, cell);
        table.setLoginItemDelegate(&recorder);
        table.verticalHeader()->setDefaultSectionSize(20);
        table.setColumnWidth(0, 300);
        table.resize(500, 200);
        table.show();
    }
    void move(const QPoint &point)
    {
        // Item views get their mouse events through the viewport, so events go there and points
        // are in viewport coordinates, the same as visualRect() returns.
        QMouseEvent event(QEvent::MouseMove, point, table.viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(table.viewport(), &event);
    }
    void press(const QPoint &point)
    {
        // On release the left button is the one that changed but is no longer held, so the set of
        // held buttons is empty.
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, point, table.viewport()->mapToGlobal(point), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(table.viewport(), &event);
        }
    }
    QRectF cellFrame(int row) const { return table.visualRect(model.index(row, 0)); }
    qreal titleWidth(int row) const
    {
        // Measured with the table's own font, because the buttons stand behind the title and a
        // different width would put the clicks beside them.
        return QVLoginItemCell::textWidth(model.index(row, 0).data().toString(), table.font());
    }

    QStandardItemModel model;
    QVMouseTrackingTableView table;
    QVLoginItemCell *cell = nullptr;
    Recorder recorder;
};

// reloaded counts the changes of hovered cell: one for entering row 1, none for moving within the
// cell, one for the next column and one for leaving.
TEST_F(HoverTableTest, HoverFollowsRowsAndColumnsAndResetsOnLeave)
{
    EXPECT_EQ(table.rowNum(), -1);
    QSignalSpy reloaded(&table, &QVMouseTrackingTableView::reloaded);
    move(cellFrame(1).center().toPoint());
    EXPECT_EQ(table.rowNum(), 1);
    EXPECT_EQ(table.colNum(), 0);
    EXPECT_EQ(reloaded.size(), 1);
    move(cellFrame(1).center().toPoint() + QPoint(3, 0)); // same cell: nothing
    EXPECT_EQ(reloaded.size(), 1);
    move(table.visualRect(model.index(1, 1)).center()); // the other column of the row
    EXPECT_EQ(table.rowNum(), 1);
    EXPECT_EQ(table.colNum(), 1);
    EXPECT_EQ(reloaded.size(), 2);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(table.viewport(), &leave);
    // Leaving clears only the row; the column keeps its last value.
    EXPECT_EQ(table.rowNum(), -1);
    EXPECT_EQ(table.colNum(), 1);
    EXPECT_EQ(reloaded.size(), 3);

    // After the table grows, rows that came into view are tracked too.
    for (int i = 3; i < 20; ++i)
        model.appendRow({new QStandardItem(QStringLiteral("Item %1").arg(i)), new QStandardItem});
    table.resize(500, 500);
    // Row 15 starts at 15 * 20 = 300, below the first table height of 200 and inside the new one
    // of 500.
    move(cellFrame(15).center().toPoint());
    EXPECT_EQ(table.rowNum(), 15);
}

TEST_F(HoverTableTest, OnlyThePlusAndMinusButtonsCallTheDelegate)
{
    // Frame and width belong to row 2. The plus of row 0 is computed from that row's own values.
    const QRectF frame = cellFrame(2);
    const qreal width = titleWidth(2);
    press(QVLoginItemCell::imageRectInCellFrame(frame).center().toPoint());
    press(QVLoginItemCell::textFrameInCellFrame(frame, width).center().toPoint());
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_TRUE(table.selectionModel()->isSelected(model.index(2, 0))); // a plain click selects

    // Rows 0 and 2 are used so that a wrong row number would show in the recorded calls.
    press(QVLoginItemCell::plusFrameInCellFrame(cellFrame(0), titleWidth(0)).center().toPoint());
    press(QVLoginItemCell::minusFrameInCellFrame(frame, width).center().toPoint());
    EXPECT_EQ(recorder.calls, (QStringList{u"add 0"_s, u"remove 2"_s}));
}

} // namespace
