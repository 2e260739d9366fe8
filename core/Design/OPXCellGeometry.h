#pragma once
// Layout of the list cells that put an image beside text. Cells are laid out
// in the list's own coordinates, which run downwards like widget coordinates,
// so these rectangles are used as they are. An empty QRectF() stands for "no
// rectangle".

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace OPXCellGeometry {

// Image and text cell: a square image as high as the frame at its origin.
QRectF imageAndTextImageRect(const QRectF &frame, bool hasImage);
// The text beside it: 8 points after the image, 16 kept free at the right,
// centred vertically (the offset rounded up).
QRectF imageAndTextTextRect(const QRectF &frame, double imageWidth, double textHeight);

// Editable image-and-text cell: a 16-point image 3 points in.
constexpr double kEditableImageSide = 16;
QRectF editableImageRect(const QRectF &frame, bool hasImage);
// The title (edited and selected there): from 19 points in. Without an image
// the platform's own rectangle (`plainTitleRect`) is used.
QRectF editableTitleRect(const QRectF &frame, bool hasImage, const QRectF &plainTitleRect);
// Where the text is drawn: from 3 points right of the image (frame x + 22).
QRectF editableTextDrawRect(const QRectF &frame, bool hasImage);
// The natural size: widened by 16 for an image and always by a further 3.
QSizeF editableCellSize(const QSizeF &plainSize, bool hasImage);
// Whether a point lies on the image (the content area of the cell).
bool editableHitsImage(const QRectF &frame, bool hasImage, const QPointF &point);

// Icon, title and subtitle, with a padding at the left.
QRectF iconRect(const QSizeF &iconSize, double padding, const QRectF &frame);
// `anchor` is the rectangle drawn before (the icon's, or empty).
QRectF titleRect(const QRectF &anchor, const QRectF &frame, double titleHeight);
QRectF subtitleRect(const QRectF &titleRect, const QRectF &frame, double subtitleHeight);

// Text cells: right-aligned text keeps a 12-point band free at the right.
QRectF textFieldDrawingRect(const QRectF &bounds, bool rightAligned, const QRectF &platformRect);
// Vertically centred text: the rectangle reduced to the natural size and
// centred vertically; right-aligned text is pushed to the right edge.
QRectF verticallyCenteredRect(const QRectF &rect, const QSizeF &naturalSize, bool rightAligned);

// Check box and icon cell: the check box takes the left 32 points.
constexpr double kCheckBoxColumnWidth = 32;
// A mixed item shows checked: 1 or -1 → checked.
inline bool checkBoxShowsChecked(int checkState) { return checkState != 0; }

} // namespace OPXCellGeometry
