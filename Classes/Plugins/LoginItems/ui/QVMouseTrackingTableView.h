#pragma once
// A table that knows which row and column the mouse is over: rowNum() is -1
// until the mouse enters and again after it leaves; colNum() keeps its last
// value. Moving onto another row or column, entering and leaving each
// repaint the whole table (reloaded() follows); moving within one cell
// repaints nothing. After a resize the hover is taken afresh from where the
// mouse is, so it follows the mouse over rows that came into view. Main thread.

#include <QTableView>

class QVLoginItemPluginTableViewDelegate;

class QVMouseTrackingTableView : public QTableView {
    Q_OBJECT
public:
    explicit QVMouseTrackingTableView(QWidget *parent = nullptr);

    qint64 rowNum() const { return m_rowNum; }
    void setRowNum(qint64 row) { m_rowNum = row; }
    qint64 colNum() const { return m_colNum; }
    void setColNum(qint64 column) { m_colNum = column; }

    // The row buttons' receiver; not owned.
    QVLoginItemPluginTableViewDelegate *loginItemDelegate() const { return m_delegate; }
    void setLoginItemDelegate(QVLoginItemPluginTableViewDelegate *delegate) { m_delegate = delegate; }

    // Re-arms hover tracking over the current size.
    void createTrackingArea();
    // Table coordinates (the viewport's).
    void mouseMovedTo(const QPoint &point);
    void mouseEntered();
    void mouseExited();

signals:
    void reloaded();

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void reloadData();

    qint64 m_rowNum = -1;
    qint64 m_colNum = -1;
    QVLoginItemPluginTableViewDelegate *m_delegate = nullptr;
};
