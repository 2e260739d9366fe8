/*
 * Paints the cells of the Default Apps table and of its edit popover, and catches clicks on the
 * edit button. Each paint() draws the style's item background, takes the record out of the index
 * by its role and draws from that copy, the table's cells through a short-lived drawer object.
 * Text is built as a list of runs, each with its font and colour, and handed to
 * drawMultilineInCenterOfFrame(). Painting and hit testing share crossRectForCellRect(), so the
 * button answers where it is drawn. A click travels from editorEvent() to the cell's delegate as a
 * row number.
 */
#include "Classes/Plugins/DefaultApps/ui/OPXDefaultAppCells.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/StringTable.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include <cmath>

namespace {

// Draws a 32 by 32 picture for an image the main bundle does not have. Any name other than the two
// edit images gets the stack of documents.
QIcon drawnStandIn(const QString &name)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (name == QLatin1String("edit_cross")) {
        painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(8, 8), QPointF(24, 24));
        painter.drawLine(QPointF(24, 8), QPointF(8, 24));
    } else if (name == QLatin1String("edit_icon")) {
        painter.setPen(QPen(QColor(90, 90, 90), 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(8, 24), QPointF(24, 8));
        painter.drawLine(QPointF(6, 26), QPointF(10, 26));
    } else {
        // Several documents.
        painter.setPen(QColor(110, 110, 110));
        // Drawn from back to front: sheet 2 at (14, 8) in grey 230 comes first and sheet 0 at (6,
        // 2) in grey 250 last, so the lightest lies on top. The rear sheet ends at x 32, the edge
        // of the pixmap.
        for (int i = 2; i >= 0; --i) {
            painter.setBrush(QColor(250 - 10 * i, 250 - 10 * i, 250 - 10 * i));
            painter.drawRect(QRectF(6 + 4 * i, 2 + 3 * i, 18, 23));
        }
    }
    // The painter must let go of the pixmap before the icon takes its copy.
    painter.end();
    return QIcon(pixmap);
}

void drawImage(QPainter *painter, const QIcon &icon, const QRectF &rect)
{
    if (icon.isNull())
        return;
    // Asks for the pixels the screen really has: a 16 by 16 rectangle at ratio 2 wants a 32 by 32
    // pixmap. The icon may return a smaller one, so the whole pixmap is then stretched to the
    // rectangle.
    const QPixmap pixmap = icon.pixmap(rect.size().toSize(), painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setOpacity(1.0);
    painter->drawPixmap(rect, pixmap, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
    painter->restore();
}

// An index without such a record gives a default object. Its extension is empty, so it paints as a
// row with no application.
QVDefaultAppObject objectOf(const QModelIndex &index)
{
    return index.data(OPXDefaultAppObjectRole).value<QVDefaultAppObject>();
}

void drawViewBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                        const QStyledItemDelegate *delegate)
{
    // Works on a copy without text or icon, so that the style contributes only the panel with its
    // selection and hover look; the cell's content is painted over it afterwards.
    QStyleOptionViewItem background = option;
    background.index = index;
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~QStyleOptionViewItem::HasDecoration;
    Q_UNUSED(delegate);
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, option.widget);
}

} // namespace

QIcon OPXDefaultAppImage(const QString &name)
{
    const QString path = tw::Bundle::mainBundle().pathForResource(name, QStringLiteral("png"));
    return path.isEmpty() ? drawnStandIn(name) : QIcon(path);
}

// Takes what iconForApplication() returns: an absolute path is loaded as a file, anything else is
// looked up in the icon theme. A theme name that is not found becomes the style's file icon, while
// an empty name stays a null icon, which drawImage() skips.
QIcon OPXIconForName(const QString &name)
{
    if (name.isEmpty())
        return {};
    QIcon icon = QFileInfo(name).isAbsolute() ? QIcon(name) : QIcon::fromTheme(name);
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return icon;
}

QFont OPXBoldSystemFont12()
{
    // Starts from the application's font, so the family follows the desktop's setting and only
    // size and weight are fixed here.
    QFont font = QApplication::font();
    font.setPointSizeF(12);
    font.setBold(true);
    return font;
}

QFont OPXSystemFont12()
{
    QFont font = QApplication::font();
    font.setPointSizeF(12);
    return font;
}

// Outside editing nothing is filled, which leaves the style's background, with its selection,
// visible.
void OPXDefaultAppBaseCellDrawer::fillBackgroundAreaForCellRect(QPainter *painter, const QRectF &rect) const
{
    if (m_object.isEditingNow())
        painter->fillRect(rect, editStateColor());
}

// The button's area lies at the top right, at most 36 by 36 and 8 short of the right edge. For a
// cell at x 0, 300 wide and 39 high, it runs from x 256 to 292 and from y 0 to 36.
QRectF OPXDefaultAppApplicationCellDrawer::crossRectForCellRect(const QRectF &rect)
{
    const qreal width = std::min<qreal>(36, rect.width());
    const qreal height = std::min<qreal>(36, rect.height());
    return QRectF(rect.right() - width - 8, rect.top(), width, height);
}

// The editing colour has to go first, since it covers the whole cell and would hide anything drawn
// before it.
void OPXDefaultAppApplicationCellDrawer::drawInRect(QPainter *painter, const QRectF &rect) const
{
    fillBackgroundAreaForCellRect(painter, rect);
    drawMainInformationInRect(painter, rect);
    drawCrossButtonInRect(painter, crossRectForCellRect(rect));
}

void OPXDefaultAppApplicationCellDrawer::drawCrossButtonInRect(QPainter *painter, const QRectF &rect) const
{
    const QIcon image = OPXDefaultAppImage(m_object.isEditingNow() ? QStringLiteral("edit_cross") : QStringLiteral("edit_icon"));
    // Centres the 16 by 16 image in the larger click area: with 36 by 36 the offset is 10 each
    // way. Rounding down keeps an odd remainder from putting the image half a pixel off.
    const QPointF origin(rect.x() + std::floor((rect.width() - 16) / 2), rect.y() + std::floor((rect.height() - 16) / 2));
    drawImage(painter, image, QRectF(origin, QSizeF(16, 16)));
}

void OPXDefaultAppApplicationCellDrawer::drawMainInformationInRect(QPainter *painter, const QRectF &rect) const
{
    const QString path = m_object.defaultApplicationPath();
    const QIcon image = path.isEmpty() ? OPXDefaultAppImage(QStringLiteral("multiple-documents"))
                                       : OPXIconForName(QVDefaultAppObject::iconForApplication(path));
    drawImage(painter, image, QRectF(rect.topLeft() + QPointF(2, 2), QSizeF(32, 32)));
    // The text starts right of the icon, which ends at 34, and stops 41 before the right edge. In
    // a cell 300 wide that is x 259, left of the button's image at 266.
    drawApplicationNameInRect(painter, rect.adjusted(41, 0, -41, 0));
}

QList<OPXTextRun> OPXDefaultAppApplicationCellDrawer::applicationNameRuns() const
{
    // White is set only while editing, to stand out on the editing colour; otherwise the colour is
    // left invalid, so the run names none of its own.
    const QColor color = m_object.isEditingNow() ? QColor(Qt::white) : QColor();
    QString name = m_object.defaultAppName();
    if (name.isEmpty())
        name = tw::localizedString(QStringLiteral("No application found "));
    QList<OPXTextRun> runs{{name, OPXBoldSystemFont12(), color}, {QStringLiteral(" "), OPXSystemFont12(), color}};
    if (!m_object.defaultApplicationPath().isEmpty())
        runs += applicationInfoString();
    return runs;
}

QList<OPXTextRun> OPXDefaultAppApplicationCellDrawer::applicationInfoString() const
{
    const QString description = m_object.description();
    // Tests for null, not for empty: an empty but non-null description would still show as "()".
    if (description.isNull())
        return {};
    return {{QStringLiteral("(%1)").arg(description), OPXSystemFont12(),
             m_object.isEditingNow() ? QColor(Qt::white) : QColor()}};
}

OPXMultilineLayout OPXDefaultAppApplicationCellDrawer::drawApplicationNameInRect(QPainter *painter, const QRectF &rect) const
{
    return drawMultilineInCenterOfFrame(painter, applicationNameRuns(), rect);
}

// Here the text outside editing is plainly black, unlike the application cell's unset colour. The
// type description is added only when the type table has one, in the application's font at its own
// size, not at 12 points.
QList<OPXTextRun> OPXDefaultAppExtensionCellDrawer::extensionRuns() const
{
    const QColor color = m_object.isEditingNow() ? QColor(Qt::white) : QColor(Qt::black);
    QList<OPXTextRun> runs{{m_object.extension(), OPXBoldSystemFont12(), color}};
    if (const auto description = m_object.utiTypeReadableDescription())
        runs.append({QStringLiteral(" - ") + *description, QApplication::font(), color});
    return runs;
}

void OPXDefaultAppExtensionCellDrawer::drawMainInformationinRect(QPainter *painter, const QRectF &rect) const
{
    fillBackgroundAreaForCellRect(painter, rect);
    drawExtensionMainInformationinRect(painter, rect);
}

OPXMultilineLayout OPXDefaultAppExtensionCellDrawer::drawExtensionMainInformationinRect(QPainter *painter,
                                                                                        const QRectF &rect) const
{
    return drawMultilineInCenterOfFrame(painter, extensionRuns(), rect.adjusted(15, 0, -15, 0));
}

OPXDefaultAppApplicationCell::OPXDefaultAppApplicationCell(QAbstractItemView *table)
    : QStyledItemDelegate(table)
    , m_table(table)
{
}

void OPXDefaultAppApplicationCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    drawViewBackground(painter, option, index, this);
    OPXDefaultAppApplicationCellDrawer(objectOf(index)).drawInRect(painter, option.rect);
}

QSize OPXDefaultAppApplicationCell::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // A height of 39 holds both the 36 high button area and the icon, which ends at 34.
    return QSize(300, 39);
}

// Answering true marks the event as handled here. A press outside the button, or with another
// mouse button, answers false and so stays with the view, which can select the row.
bool OPXDefaultAppApplicationCell::editorEvent(QEvent *event, QAbstractItemModel *model,
                                               const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        // A release is never tracked; over the button it is swallowed so the
        // press stays the click.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        return OPXDefaultAppApplicationCellDrawer::crossRectForCellRect(option.rect).contains(mouse->position());
    }
    // The second press of two quick clicks arrives as a double click in place of a press, so both
    // kinds must count as a click on the button.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton
        || !OPXDefaultAppApplicationCellDrawer::crossRectForCellRect(option.rect).contains(mouse->position()))
        return false;
    // The row is looked up under the mouse at the time of the click; the index passed in serves
    // only when the cell has no table.
    editButtonDidClickedForRow(m_table ? m_table->indexAt(mouse->position().toPoint()).row() : index.row());
    return true;
}

void OPXDefaultAppApplicationCell::editButtonDidClickedForRow(qint64 row)
{
    // indexAt() gives row -1 where there is no item, and such a click is dropped, as is any click
    // while no delegate is set.
    if (row < 0 || !m_delegate)
        return;
    m_delegate->tableViewDidSelectedButtonInCell(m_table, this, row);
}

void OPXDefaultAppExtensionCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    drawViewBackground(painter, option, index, this);
    OPXDefaultAppExtensionCellDrawer(objectOf(index)).drawMainInformationinRect(painter, option.rect);
}

QSize OPXDefaultAppExtensionCell::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(200, 39);
}

// The brackets are always added here, even around an empty description, whereas
// applicationInfoString() leaves them out for a null one.
QList<OPXTextRun> OPXDefaultAppEditPopoverCell::titleRuns(const OPXApplication &application)
{
    return {{application.applicationName(), OPXBoldSystemFont12(), QColor()},
            {QStringLiteral(" "), OPXSystemFont12(), QColor()},
            {QStringLiteral("(%1)").arg(application.applicationDescription()), OPXSystemFont12(), QColor()}};
}

void OPXDefaultAppEditPopoverCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    drawViewBackground(painter, option, index, this);
    const OPXApplication application = index.data(OPXApplicationRole).value<OPXApplication>();
    const QRectF frame = option.rect;
    // Two columns of 39, for the check box and the icon, come before the text, which therefore
    // starts at 78 and takes the rest of the width.
    const QRectF check(frame.x(), frame.y(), 39, frame.height());
    const QRectF icon(frame.x() + 39, frame.y(), 39, frame.height());
    const QRectF text = frame.adjusted(78, 0, 0, 0);

    QStyleOptionButton box;
    // The box is only a picture of isDefaultApp(); no widget stands behind it, and this class's
    // code shown here handles no clicks on it.
    box.state = QStyle::State_Enabled | (application.isDefaultApp() ? QStyle::State_On : QStyle::State_Off);
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    const QSize indicator(style->pixelMetric(QStyle::PM_IndicatorWidth), style->pixelMetric(QStyle::PM_IndicatorHeight));
    // The style decides the indicator's size, so it is centred by calculation: 16 wide in the
    // first column, 19.5 less 8 gives 11.5, cut to 11.
    box.rect = QRect(QPoint(int(check.center().x() - indicator.width() / 2.0), int(check.center().y() - indicator.height() / 2.0)), indicator);
    style->drawControl(QStyle::CE_CheckBox, &box, painter, option.widget);

    // The icon leaves 7 of its column's 39 free; half of that is 3.5, rounded down to 3, so in a
    // cell at x 0 it is drawn at x 42.
    const QPointF iconOrigin(icon.x() + std::floor((icon.width() - 32) / 2), icon.y() + std::floor((icon.height() - 32) / 2));
    drawImage(painter, OPXIconForName(application.icon()), QRectF(iconOrigin, QSizeF(32, 32)));
    drawMultilineInCenterOfFrame(painter, titleRuns(application), text);
}

QSize OPXDefaultAppEditPopoverCell::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(300, 39);
}
