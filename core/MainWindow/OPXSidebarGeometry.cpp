/*
 * Computes where a sidebar row's icon, title, badge and spinner go, and how wide the sidebar must
 * be. titleTrailingLeft finds the left edge of what stands at the row's right, and the longer
 * titleRect ends the title before it. badgeWidth feeds both the badge's place and the sidebar's
 * width, so the two agree.
 */
#include "core/MainWindow/OPXSidebarGeometry.h"

#include "Common/LUNByteCountFormatter.h"

#include <algorithm>
#include <cmath>

namespace OPXSidebarGeometry {

QString badgeString(quint64 itemsSize)
{
    if (itemsSize == 0)
        return QString();
    return LUNByteCountFormatter::stringFromByteCount(itemsSize, 0);
}

qreal badgeWidth(qreal textWidth)
{
    return textWidth < 8 ? 20 : textWidth + 6;
}

QRectF badgeRect(const QRectF &row, qreal textWidth, qreal textHeight)
{
    const qreal width = badgeWidth(textWidth);
    return QRectF(row.right() - 8 - width, row.top() + (row.height() - textHeight) / 2, width, textHeight);
}

qreal badgeTextInset(qreal textWidth)
{
    // A text 8 wide has a badge of 14, which leaves 3 on either side.
    return textWidth < 8 ? 5 : 3;
}

QRectF iconRect(const QRectF &row)
{
    return QRectF(row.left() + 16, row.top() + 2, kIconSide, kIconSide);
}

QRectF progressIndicatorRect(const QRectF &row)
{
    return QRectF(row.right() - 8 - kIconSide, row.top() + (row.height() - kIconSide) / 2, kIconSide, kIconSide);
}

QRectF titleRect(const QRectF &row, qreal titleHeight)
{
    return QRectF(row.left() + 47, row.top() + (row.height() - titleHeight) / 2, row.width() - 42, titleHeight);
}

QRectF titleRect(const QRectF &row, qreal titleHeight, qreal trailingLeft)
{
    QRectF rect = titleRect(row, titleHeight);
    // In a row from 0 to 220 with a badge text 30 wide, the badge starts at 176 and the title runs
    // from 47 to 172. The max stops the right edge from passing the left one in a narrow row.
    const qreal right = std::max(rect.left(), trailingLeft - kTitleGap);
    if (rect.right() > right)
        rect.setRight(right);
    return rect;
}

qreal titleTrailingLeft(const QRectF &row, bool scanning, bool hasBadge, qreal badgeTextWidth)
{
    // The spinner takes precedence, so a badge is ignored during a scan.
    if (scanning)
        return progressIndicatorRect(row).left();
    // The text height moves only the badge's top, so 0 will do when just the left edge is wanted.
    if (hasBadge)
        return badgeRect(row, badgeTextWidth, 0).left();
    return row.right() - 8;
}

QRectF groupTitleRect(const QRectF &row, qreal titleHeight)
{
    return QRectF(row.left() + 9, row.top() + (row.height() - titleHeight) / 2, row.width(), titleHeight);
}

qreal cellWidth(qreal textWidth, bool hasIcon)
{
    return textWidth + (hasIcon ? 27 : 3);
}

qreal sidebarWidth(qreal longestTitleWidth, qreal badgeTextWidth)
{
    // Title from x 47, the gap before the badge, the badge, 8 points to the
    // edge, and room for a vertical scroll bar.
    constexpr qreal kScrollBar = 16;
    // A title 150 wide and a badge text 30 wide need 47 + 150 + 4 + 36 + 8 + 16 = 261.
    const qreal needed = 47 + longestTitleWidth + kTitleGap + badgeWidth(badgeTextWidth) + 8 + kScrollBar;
    return std::ceil(std::max(kMinimumWidth, needed));
}

} // namespace OPXSidebarGeometry
