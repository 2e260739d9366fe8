#pragma once
// Rounded rectangles with a choice of rounded corners.
//
// The corner mask names corners as they appear on screen: 1 bottom left,
// 2 bottom right, 4 top left, 8 top right. The rectangle is given in the
// coordinates of the surface being drawn; `flipped` says whether y grows
// downwards there (every QPainter on a widget is flipped in this sense), in
// which case the mask's upper and lower pairs are swapped so that each bit
// keeps its on-screen meaning.

#include "LUNCommonUIExport.h"

#include <QPainterPath>
#include <QRectF>

enum LUNRectCorner : quint64 {
    LUNRectCornerBottomLeft = 1,
    LUNRectCornerBottomRight = 2,
    LUNRectCornerTopLeft = 4,
    LUNRectCornerTopRight = 8,
    LUNRectCornerAll = 15,
};

// The mask as it applies to the rectangle's own coordinates: unchanged when
// not flipped, upper and lower pairs swapped when flipped.
LUNCOMMONUI_EXPORT quint64 LUNCornerMaskForContext(quint64 corners, bool flipped);

// The radius actually used: the smaller of `radius` and half the shorter side.
LUNCOMMONUI_EXPORT double LUNClampedCornerRadius(const QRectF &rect, double radius);

// A new closed path of the rectangle with the masked corners rounded.
LUNCOMMONUI_EXPORT QPainterPath lun_bezierPathWithRoundedRect(const QRectF &rect, quint64 corners,
                                                              double radius, bool flipped = true);

// Appends that path to `path`.
LUNCOMMONUI_EXPORT void lun_appendBezierPathWithRoundedRect(QPainterPath &path, const QRectF &rect,
                                                            quint64 corners, double radius,
                                                            bool flipped = true);
