#pragma once
// The cells of the Default Apps tool's table (column 0 the extension, column
// 1 the default application, rows 39 high) and of its chooser's list. The
// table cells make a drawer per paint from the row's QVDefaultAppObject
// (OPXDefaultAppObjectRole); a row whose object is in edit state is filled
// with the edit colour and drawn in white. The application cell reports a
// press on its edit button (crossRectForCellRect) to the table's delegate at
// mouse-down, whatever the selection, and never on release; a press elsewhere
// is left to the table. Main thread.

#include "Classes/Plugins/DefaultApps/OPXApplication.h"
#include "Classes/Plugins/DefaultApps/QVDefaultAppObject.h"
#include "Classes/Plugins/DefaultApps/ui/OPXMultilineText.h"

#include <QIcon>
#include <QStyledItemDelegate>

class QAbstractItemView;
class OPXDefaultAppApplicationCell;

// The object of a row of the tool's table, and the application of a row of
// the chooser's list.
constexpr int OPXDefaultAppObjectRole = Qt::UserRole + 1;
constexpr int OPXApplicationRole = Qt::UserRole + 2;

class OPXDefaultAppTableViewDelegate {
public:
    virtual ~OPXDefaultAppTableViewDelegate() = default;
    virtual void tableViewDidSelectedButtonInCell(QAbstractItemView *table, OPXDefaultAppApplicationCell *cell,
                                                  qint64 row) = 0;
};

class OPXDefaultAppBaseCellDrawer {
public:
    explicit OPXDefaultAppBaseCellDrawer(QVDefaultAppObject object) : m_object(std::move(object)) {}
    const QVDefaultAppObject &defaultAppObject() const { return m_object; }
    void setDefaultAppObject(const QVDefaultAppObject &object) { m_object = object; }

    static QColor editStateColor() { return QColor(9, 80, 208); }
    // Fills the rectangle with the edit colour when the object is in edit state.
    void fillBackgroundAreaForCellRect(QPainter *painter, const QRectF &rect) const;

protected:
    QVDefaultAppObject m_object;
};

class OPXDefaultAppApplicationCellDrawer : public OPXDefaultAppBaseCellDrawer {
public:
    using OPXDefaultAppBaseCellDrawer::OPXDefaultAppBaseCellDrawer;

    void drawInRect(QPainter *painter, const QRectF &rect) const;
    // A 36-point square 8 points inside the right edge, at the top (shorter
    // cells: the strip's top part as high as the cell).
    static QRectF crossRectForCellRect(const QRectF &rect);
    void drawCrossButtonInRect(QPainter *painter, const QRectF &rect) const;
    void drawMainInformationInRect(QPainter *painter, const QRectF &rect) const;
    OPXMultilineLayout drawApplicationNameInRect(QPainter *painter, const QRectF &rect) const;
    // The name (bold 12), a blank and, with a default application, the
    // bracketed description (regular 12).
    QList<OPXTextRun> applicationNameRuns() const;
    QList<OPXTextRun> applicationInfoString() const;
};

class OPXDefaultAppExtensionCellDrawer : public OPXDefaultAppBaseCellDrawer {
public:
    using OPXDefaultAppBaseCellDrawer::OPXDefaultAppBaseCellDrawer;
    void drawMainInformationinRect(QPainter *painter, const QRectF &rect) const;
    OPXMultilineLayout drawExtensionMainInformationinRect(QPainter *painter, const QRectF &rect) const;
    QList<OPXTextRun> extensionRuns() const;
};

class OPXDefaultAppApplicationCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit OPXDefaultAppApplicationCell(QAbstractItemView *table);
    void setTableDelegate(OPXDefaultAppTableViewDelegate *delegate) { m_delegate = delegate; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    void editButtonDidClickedForRow(qint64 row);

private:
    QAbstractItemView *m_table;
    OPXDefaultAppTableViewDelegate *m_delegate = nullptr;
};

class OPXDefaultAppExtensionCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The chooser's rows: a 39-point check strip, a 39-point icon strip, then
// the name (bold) and the bracketed description.
class OPXDefaultAppEditPopoverCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    static QList<OPXTextRun> titleRuns(const OPXApplication &application);
};

// Images of the cells: the bundle's image of that name when it ships one,
// else a drawn stand-in.
QIcon OPXDefaultAppImage(const QString &name);
// A theme icon name or an image path as an icon.
QIcon OPXIconForName(const QString &name);
QFont OPXBoldSystemFont12();
QFont OPXSystemFont12();
