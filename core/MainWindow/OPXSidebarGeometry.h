#pragma once
// Geometry of a sidebar row, in the row's own top-left coordinates (the row
// rectangle as the view hands it to the delegate). Pure functions.

#include <QRectF>
#include <QString>

namespace OPXSidebarGeometry {

constexpr qreal kRowHeight = 28;
constexpr qreal kIconSide = 24;

// The size badge text: the byte count in decimal units, empty for 0.
QString badgeString(quint64 itemsSize);

// Badge width for a text of width `textWidth`: 20 when the text is narrower
// than 8 points, else the text width plus 6.
qreal badgeWidth(qreal textWidth);
// The badge: as high as the text, its right edge 8 points inside the row's
// right edge, centred vertically.
QRectF badgeRect(const QRectF &row, qreal textWidth, qreal textHeight);
// Where the badge text starts: 3 points into the badge, 5 when the text is
// narrower than 8 points.
qreal badgeTextInset(qreal textWidth);

// The 24-point icon, 16 points in from the left and 2 from the top.
QRectF iconRect(const QRectF &row);
// The spinner shown while a tool scans: 24 by 24, right edge 8 points
// inside the row's right edge, centred vertically.
QRectF progressIndicatorRect(const QRectF &row);
// A tool's title: from x 47, the row's width minus 42, as high as the text,
// centred vertically.
QRectF titleRect(const QRectF &row, qreal titleHeight);
// The same title rectangle cut to end kTitleGap points before `trailingLeft`,
// the left edge of what stands on the row's right (the badge or the
// spinner; with neither, the row's right edge minus 8). Never narrower than
// nothing. The title is elided to this width.
constexpr qreal kTitleGap = 4;
QRectF titleRect(const QRectF &row, qreal titleHeight, qreal trailingLeft);
// The left edge that ends a tool's title: the spinner's while scanning, else
// the badge's for a non-empty badge of `badgeTextWidth`, else the row's
// right edge minus 8.
qreal titleTrailingLeft(const QRectF &row, bool scanning, bool hasBadge, qreal badgeTextWidth);
// A group's title: the row's full width moved 9 points right, centred.
QRectF groupTitleRect(const QRectF &row, qreal titleHeight);
// The sidebar's width: wide enough for the longest tool title beside the
// widest badge (its text `badgeTextWidth`), never narrower than kMinimumWidth.
constexpr qreal kMinimumWidth = 220;
qreal sidebarWidth(qreal longestTitleWidth, qreal badgeTextWidth);
// The width a row needs: the text's width plus 27 with an icon, 3 without.
qreal cellWidth(qreal textWidth, bool hasIcon);

} // namespace OPXSidebarGeometry
