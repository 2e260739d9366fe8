/*
 * Draws a row from the model's roles, with OPXSidebarGeometry supplying the rectangles and one
 * shared font the text measures. A group row ends after its title; a tool row goes on to icon,
 * spinner or badge, and then title. The spinner is not painted: it is the tool's own widget, which
 * a paint moves over the row, shows or hides. A change of scanning state therefore becomes visible
 * only through a repaint, which the model's dataChanged brings about.
 */
#include "core/ui/MainWindow/QVPluginCell.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>

#include "core/MainWindow/OPXSidebarGeometry.h"
#include "core/ui/MainWindow/QVPellamySidebarModel.h"
#include "core/ui/Plugins/OPXPluginViewController.h"

namespace {
const QColor kHighlightFill = QColor::fromRgbF(232 / 255.0, 232 / 255.0, 232 / 255.0);
const QColor kHighlightedText = QColor::fromRgbF(32 / 255.0, 47 / 255.0, 57 / 255.0);
const QColor kGroupText = QColor::fromRgbF(165 / 255.0, 186 / 255.0, 192 / 255.0);
const QColor kHighlightedBadge = QColor::fromRgbF(0.53, 0.6, 0.74);
} // namespace

QVPluginCell::QVPluginCell(QObject *parent)
    : QStyledItemDelegate(parent)
{
    m_font.setPointSizeF(12);
}

QVPluginCell::~QVPluginCell() = default;

QSize QVPluginCell::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const QFontMetricsF metrics(m_font);
    const bool hasIcon = !index.data(QVPellamySidebarModel::IsGroupRole).toBool();
    const qreal width = OPXSidebarGeometry::cellWidth(metrics.horizontalAdvance(index.data().toString()), hasIcon);
    // Rounded up so that a fractional width does not cut the text: 100.2 becomes 101.
    return QSize(int(std::ceil(width)), int(OPXSidebarGeometry::kRowHeight));
}

void QVPluginCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRectF row = option.rect;
    const bool highlighted = option.state & QStyle::State_Selected;
    const QString title = index.data().toString();
    const QFontMetricsF metrics(m_font);

    // Paired with a restore() on both ways out, so the font, pen and antialiasing set here do not
    // carry over into the next row.
    painter->save();
    painter->setFont(m_font);
    if (highlighted)
        painter->fillRect(row, kHighlightFill);

    if (index.data(QVPellamySidebarModel::IsGroupRole).toBool()) {
        painter->setPen(kGroupText);
        const QRectF rect = OPXSidebarGeometry::groupTitleRect(row, metrics.height());
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(title, Qt::ElideRight, rect.width()));
        painter->restore();
        return;
    }

    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    icon.paint(painter, OPXSidebarGeometry::iconRect(row).toRect());

    const bool scanning = index.data(QVPellamySidebarModel::ScanningRole).toBool();
    // Called for idle rows too, since this call is what hides the spinner after a scan ends.
    updateProgressIndicator(index, row, option, scanning);
    if (!scanning)
        drawBadge(painter, row, index.data(QVPellamySidebarModel::BadgeRole).toString(), highlighted);

    // Set after drawBadge(), which leaves its own pen on the painter.
    painter->setPen(highlighted ? kHighlightedText : QColor(Qt::white));
    const QRectF rect = titleRectForRow(row, index);
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(title, Qt::ElideRight, rect.width()));
    painter->restore();
}

QRectF QVPluginCell::titleRectForRow(const QRectF &row, const QModelIndex &index) const
{
    if (index.data(QVPellamySidebarModel::IsGroupRole).toBool())
        return {};
    const QFontMetricsF metrics(m_font);
    const QString badge = index.data(QVPellamySidebarModel::BadgeRole).toString();
    // Both facts are passed because a scanning tool can still have a badge text from an earlier
    // total, although paint() draws no badge then.
    const qreal trailingLeft = OPXSidebarGeometry::titleTrailingLeft(
        row, index.data(QVPellamySidebarModel::ScanningRole).toBool(), !badge.isEmpty(),
        metrics.horizontalAdvance(badge));
    return OPXSidebarGeometry::titleRect(row, metrics.height(), trailingLeft);
}

void QVPluginCell::drawBadge(QPainter *painter, const QRectF &row, const QString &badge, bool highlighted) const
{
    if (badge.isEmpty())
        return;
    const QFontMetricsF metrics(m_font);
    const qreal textWidth = metrics.horizontalAdvance(badge);
    const QRectF rect = OPXSidebarGeometry::badgeRect(row, textWidth, metrics.height());
    QPainterPath path;
    path.addRoundedRect(rect, 7, 8);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, highlighted ? kHighlightedBadge : QColor(Qt::red));
    painter->setPen(highlighted ? kHighlightedText : QColor(Qt::white));
    QRectF textRect = rect;
    // Only the left edge moves: the text is left-aligned, so the inset alone places it within the
    // badge.
    textRect.setLeft(rect.left() + OPXSidebarGeometry::badgeTextInset(textWidth));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, badge);
}

void QVPluginCell::updateProgressIndicator(const QModelIndex &index, const QRectF &row,
                                           const QStyleOptionViewItem &option, bool scanning) const
{
    auto *plugin = qobject_cast<OPXPluginViewController *>(
        index.data(QVPellamySidebarModel::PluginRole).value<QObject *>());
    if (!plugin)
        return;
    QProgressBar *spinner = plugin->cellProgressIndicator();
    // The tool holds its spinner through a QPointer, so this is null once the spinner was deleted,
    // for example together with a viewport that had become its parent.
    if (!spinner)
        return;
    auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    QWidget *viewport = view ? view->viewport() : nullptr;
    // Comes before the viewport check because hiding needs no viewport.
    if (!scanning) {
        spinner->hide();
        return;
    }
    if (!viewport)
        return;
    // The row rectangle is in viewport coordinates, so the spinner has to be the viewport's child.
    // The viewport then owns it, and the tool's destructor deletes it only while it has no parent.
    // setParent() also hides a widget, which is why show() must follow.
    if (spinner->parentWidget() != viewport)
        spinner->setParent(viewport);
    // An equal minimum and maximum is QProgressBar's busy state, for work of unknown length.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setGeometry(OPXSidebarGeometry::progressIndicatorRect(row).toRect());
    spinner->show();
}
