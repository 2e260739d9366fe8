/*
 * Derives a cell's shapes from its frame and the step's place in the list; the half-pixel offsets
 * centre one-pixel lines on whole pixels.
 */
#include "Classes/Plugins/FilesFinder/HowTo/OPXHowToCellGeometry.h"

OPXHowToCellGeometry howToCellGeometry(const OPXHowToStep &step, const QRectF &cellFrame)
{
    const qreal y = cellFrame.top();
    const qreal h = cellFrame.height();
    const qreal w = cellFrame.width();
    OPXHowToCellGeometry g;
    g.square = QRectF(0, y, h, h);
    g.textArea = QRectF(h, y, w - h, h);
    g.textBorder = QRectF(h + 0.5, y + 0.5, w - h - 1, h);
    // Later steps get a notch instead: in a row 70 high its tip lies at y + 13.3, halfway across
    // the square.
    if (step.index == 0)
        g.topLine = QLineF(0, 0.5, w, 0.5);
    else
        g.notch = {QPointF(0, y + 0.5), QPointF(h / 2, y + h / 3 - 10), QPointF(h, y + 0.5)};
    if (step.isLast)
        g.bottomLine = QLineF(0, y + h + 0.5, h, y + h + 0.5);
    g.leftEdge = QLineF(0.5, y, 0.5, y + h);
    g.number = QStringLiteral("%1.").arg(step.index + 1);
    return g;
}
