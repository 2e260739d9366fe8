/*
 * Draws an underlined text link in a table column and reports clicks on it by row number. Painting
 * and mouse handling both ask inErrorState() first, so a cell that shows nothing takes no clicks
 * either. The delegate does no repair itself: it emits the row and leaves the rest to whoever is
 * connected.
 */
#include "Classes/Plugins/Maintenance/ui/OPXFixNowButtonCell.h"

#include "Classes/Plugins/Maintenance/OPXPeriodicUIObject.h"
#include "Classes/Plugins/Maintenance/ui/OPXTwoLineCell.h"
#include "Platform/Foundation/StringTable.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// A missing role value, or one of another type, comes out of value<>() as null and counts as no
// error, so such a cell stays blank and inert.
bool inErrorState(const QModelIndex &index)
{
    const auto *row = index.data(OPXTwoLineCell::RowRole).value<OPXPeriodicUIObject *>();
    return row && row->daemonInErrorState();
}

QFont linkFont()
{
    QFont font = OPXSystemFont(13);
    font.setUnderline(true);
    return font;
}

} // namespace

QString OPXFixNowButtonCell::title()
{
    return tw::localizedString(QStringLiteral("Fix now"));
}

QRect OPXFixNowButtonCell::titleRect(const QRect &cellFrame, const QSize &titleSize)
{
    // For an 80-wide cell at left 0 and a 51-wide title, x is floor(14.5) = 14. Dividing by 2.0
    // and flooring also rounds down when the title is the wider one: -3 gives -2, where integer
    // division would give -1.
    const int x = cellFrame.left() + int(std::floor((cellFrame.width() - titleSize.width()) / 2.0));
    const int y = cellFrame.top() + int(std::floor((cellFrame.height() - titleSize.height()) / 2.0));
    return QRect(QPoint(x, y), titleSize);
}

void OPXFixNowButtonCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!inErrorState(index))
        return;
    painter->save();
    const QFont font = linkFont();
    painter->setFont(font);
    painter->setPen(OPXToQColor(OPXDesignDefines::linkColor()));
    const QFontMetrics metrics(font);
    painter->drawText(titleRect(option.rect, QSize(metrics.horizontalAdvance(title()), metrics.height())),
                      Qt::AlignCenter, title());
    painter->restore();
}

bool OPXFixNowButtonCell::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &,
                                      const QModelIndex &index)
{
    if (!inErrorState(index))
        return false;
    // The press is claimed without emitting, so the signal waits for the release. There is no test
    // against titleRect(): the whole cell is the target.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        return static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    if (event->type() != QEvent::MouseButtonRelease || static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
        return false;
    emit fixNowClicked(index.row());
    return true;
}
