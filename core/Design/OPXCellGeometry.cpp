/*
 * Computes where list cells put their images and text from the cell's frame and the sizes passed
 * in. Nothing is stored: a caller passes iconRect's result to titleRect as its anchor, and the
 * title's rectangle on to subtitleRect. Widths are not clamped, so a frame narrower than its
 * margins gives a negative width.
 */
#include "core/Design/OPXCellGeometry.h"

#include <cmath>

namespace OPXCellGeometry {

QRectF imageAndTextImageRect(const QRectF &frame, bool hasImage)
{
    if (!hasImage)
        return {};
    return {frame.x(), frame.y(), frame.height(), frame.height()};
}

QRectF imageAndTextTextRect(const QRectF &frame, double imageWidth, double textHeight)
{
    // A 200 by 40 frame at the origin with a 40-wide image and 17-high text gives x 48, y
    // ceil(11.5) = 12 and width 200 - 64 = 136.
    return {frame.x() + imageWidth + 8, frame.y() + std::ceil((frame.height() - textHeight) / 2.0),
            frame.width() - (8 + imageWidth + 16), textHeight};
}

QRectF editableImageRect(const QRectF &frame, bool hasImage)
{
    if (!hasImage)
        return {};
    // A frame lower than 16 gives a negative offset, so the image overhangs both edges: height 12
    // puts it 2 points above the frame.
    return {frame.x() + 3, frame.y() + std::ceil((frame.height() - kEditableImageSide) / 2.0),
            kEditableImageSide, kEditableImageSide};
}

QRectF editableTitleRect(const QRectF &frame, bool hasImage, const QRectF &plainTitleRect)
{
    if (!hasImage)
        return plainTitleRect;
    return {frame.x() + 19, frame.y(), frame.width() - 19, frame.height()};
}

QRectF editableTextDrawRect(const QRectF &frame, bool hasImage)
{
    if (!hasImage)
        return frame;
    const double left = frame.x() + 3 + kEditableImageSide + 3;
    return {left, frame.y(), frame.right() - left, frame.height()};
}

QSizeF editableCellSize(const QSizeF &plainSize, bool hasImage)
{
    return {plainSize.width() + (hasImage ? kEditableImageSide : 0) + 3, plainSize.height()};
}

bool editableHitsImage(const QRectF &frame, bool hasImage, const QPointF &point)
{
    return hasImage && editableImageRect(frame, true).contains(point);
}

QRectF iconRect(const QSizeF &iconSize, double padding, const QRectF &frame)
{
    if (iconSize.isEmpty())
        return {};
    const double h = frame.height();
    // The two halves are rounded up separately, which can differ from rounding the whole gap:
    // height 40 with a 17-high icon gives 20 - 9 = 11, not 12.
    if (h > iconSize.height())
        return {frame.x() + padding,
                frame.y() + std::ceil(h / 2.0) - std::ceil(iconSize.height() / 2.0), iconSize.width(),
                iconSize.height()};
    // A frame no higher than the icon gets a square of its own height, whatever the icon's
    // proportions.
    return {frame.x() + padding, frame.y(), h, h};
}

QRectF titleRect(const QRectF &anchor, const QRectF &frame, double titleHeight)
{
    const double left = anchor.right();
    return {left + 8, frame.y() + std::ceil(frame.height() / 7.0),
            (frame.x() + frame.width()) - left - 8 - 16, titleHeight};
}

QRectF subtitleRect(const QRectF &title, const QRectF &frame, double subtitleHeight)
{
    // The title's x already includes the gap after the icon, so only the right margin of 16 comes
    // off and both texts end at the same edge.
    return {title.x(), title.y() + title.height() + 1, (frame.x() + frame.width()) - title.x() - 16,
            subtitleHeight};
}

QRectF textFieldDrawingRect(const QRectF &bounds, bool rightAligned, const QRectF &platformRect)
{
    if (!rightAligned)
        return platformRect;
    return bounds.adjusted(0, 0, -12, 0);
}

QRectF verticallyCenteredRect(const QRectF &rect, const QSizeF &naturalSize, bool rightAligned)
{
    QRectF out = rect;
    // Only ever shrinks: a rectangle already at or below the natural height keeps its height and
    // top. From 40 down to 16, the top moves by 12.
    if (out.height() > naturalSize.height()) {
        const double diff = out.height() - naturalSize.height();
        out.setHeight(naturalSize.height());
        out.moveTop(rect.top() + diff / 2.0);
    }
    if (rightAligned && out.width() > naturalSize.width()) {
        const double diff = out.width() - naturalSize.width();
        out.setWidth(naturalSize.width());
        out.moveLeft(rect.left() + diff);
    }
    return out;
}

} // namespace OPXCellGeometry
