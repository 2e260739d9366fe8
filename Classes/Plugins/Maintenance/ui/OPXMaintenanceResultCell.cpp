/*
 * Draws one row of the maintenance run screen and works out where its status image goes. paint()
 * fetches the row through OPXMaintenanceTaskRowsModel::rowAt(), then derives its places from
 * contentRect() and imagePlace(), and its wording and image from statusText() and
 * statusImageName(). Those two depend only on the row's progress state and completion error, so
 * the delegate keeps no state of its own between cells.
 */
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceResultCell.h"

#include "Classes/Plugins/Maintenance/OPXMaintenanceObject.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceTaskRowsModel.h"
#include "Platform/Foundation/StringTable.h"
#include "core/ui/Controls/OPXNamedImage.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QFontMetricsF>
#include <QIcon>
#include <QPainter>

#include <cmath>

namespace {

bool failed(const OPXTaskUIObject &row)
{
    return OPXMaintenanceObject::isFailure(row.completitionError);
}

// A skipped task also carries its reason in completitionError, so callers test skipped() before
// failed(): an error that counted as both would be shown as skipped.
bool skipped(const OPXTaskUIObject &row)
{
    return OPXMaintenanceObject::isSkipped(row.completitionError);
}

// A square at the right end, with the content's height as its side. A 300 x 56 cell at (0, 0) has
// the content (3, 5, 294, 46), so the square starts at x = 297 - 46 = 251.
QRectF imagePlace(const QRectF &content)
{
    return QRectF(content.right() - content.height(), content.top(), content.height(), content.height());
}

} // namespace

QRectF OPXMaintenanceResultCell::contentRect(const QRectF &cellFrame)
{
    return cellFrame.adjusted(3, 5, -3, -5);
}

// Centres 24 x 24 in the square, rounding the margin down to whole pixels. For the 300 x 56 cell
// the margin is floor((46 - 24) / 2) = 11, which gives (262, 16, 24, 24). paint() draws the image
// in this same rectangle, so a spinner placed by it lines up with the image that follows.
QRect OPXMaintenanceResultCell::statusImageRect(const QRect &cellFrame)
{
    const QRectF place = imagePlace(contentRect(QRectF(cellFrame)));
    const double x = place.left() + std::floor((place.width() - 24) / 2);
    const double y = place.top() + std::floor((place.height() - 24) / 2);
    return QRect(int(x), int(y), 24, 24);
}

QString OPXMaintenanceResultCell::statusText(const OPXTaskUIObject &row)
{
    switch (row.progressState) {
    case OPXTaskUIObject::Finished:
        // The error is dereferenced without a test here, which relies on isSkipped() being true
        // only for a row that has one.
        if (skipped(row))
            return tw::stringWithFormat(QStringLiteral("%@: %@"), {tw::localizedString(QStringLiteral("Skipped")),
                                                                   row.completitionError->localizedDescription});
        if (failed(row))
            return tw::localizedString(QStringLiteral("Completed with error"));
        // Done, with a note on what was left aside and why.
        if (row.completitionError && !row.completitionError->localizedDescription.isEmpty())
            return tw::stringWithFormat(QStringLiteral("%@ (%@)"), {tw::localizedString(row.completitionTitle),
                                                                    row.completitionError->localizedDescription});
        return tw::localizedString(row.completitionTitle);
    case OPXTaskUIObject::Running:
        return tw::localizedString(QStringLiteral("Task is in progress"));
    default:
        return tw::localizedString(QStringLiteral("Pending..."));
    }
}

QString OPXMaintenanceResultCell::statusImageName(const OPXTaskUIObject &row)
{
    // An empty name makes paint() leave the square blank, so nothing is drawn beneath a spinner.
    if (row.progressState != OPXTaskUIObject::Finished)
        return {};
    if (skipped(row))
        return QStringLiteral("WarningYellowCircle");
    return failed(row) ? QStringLiteral("WarningRedCircle") : QStringLiteral("GreenTick");
}

void OPXMaintenanceResultCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // An index from another kind of model gives nullptr, and the cell is then left unpainted.
    const OPXTaskUIObject *row = OPXMaintenanceTaskRowsModel::rowAt(index);
    if (!row)
        return;
    const QRectF frame = option.rect;
    // The view uses one painter for its cells, so the pen and font set below must be undone by
    // restore() before returning.
    painter->save();
    painter->setPen(option.palette.color(QPalette::Mid));
    // Half a pixel above the bottom edge is the middle of the last pixel row: 55.5 for a 56 high
    // cell at 0.
    const double lineY = frame.top() + frame.height() - 0.5;
    painter->drawLine(QPointF(frame.left(), lineY), QPointF(frame.right(), lineY));

    const QRectF content = contentRect(frame);
    const bool pending = row->progressState == OPXTaskUIObject::Pending;
    const QFont titleFont = OPXSystemFont(14, true);
    const double titleHeight = QFontMetricsF(titleFont).height();
    painter->setFont(titleFont);
    painter->setPen(pending ? QColor(Qt::gray) : option.palette.color(QPalette::Text));
    const QRectF place = imagePlace(content);
    painter->drawText(QRectF(content.left(), content.top(), content.width() - place.width(), titleHeight),
                      Qt::AlignLeft | Qt::AlignTop, row->fullTitle);

    // The status line ends as far left of the image place as the image is
    // from the content's right edge.
    const double imageMargin = std::floor((place.width() - 24) / 2);
    // In the 300 wide cell the width is 294 - 46 - 11 = 237. Longer text wraps within what is left
    // of the height below the title.
    const QRectF status(content.left(), content.top() + titleHeight, content.width() - place.width() - imageMargin,
                        content.height() - titleHeight);
    painter->setFont(OPXSystemFont(12));
    painter->setPen(pending ? QColor(Qt::gray) : option.palette.color(QPalette::Text));
    painter->drawText(status, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, statusText(*row));

    const QString imageName = statusImageName(*row);
    if (!imageName.isEmpty()) {
        // When no image of that name is found, an icon of the desktop theme with a similar meaning
        // stands in.
        QPixmap image = OPXImageNamed(imageName);
        if (image.isNull())
            image = QIcon::fromTheme(imageName == QLatin1String("GreenTick")             ? QStringLiteral("emblem-ok")
                                     : imageName == QLatin1String("WarningYellowCircle") ? QStringLiteral("dialog-information")
                                                                                          : QStringLiteral("dialog-error"))
                        .pixmap(24, 24);
        painter->drawPixmap(statusImageRect(option.rect), image);
    }
    painter->restore();
}

QSize OPXMaintenanceResultCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The width stays the base class's; the fixed height leaves 46 for the content after the
    // margins of 5.
    size.setHeight(56);
    return size;
}
