#pragma once
// Drawing a short attributed text wrapped inside a frame: the text is laid
// out in lines of the frame's width, as many lines as fit are kept (at least
// one), the last kept line is elided when text is left over, and the block
// is centred vertically (offset rounded down) when it is lower than the
// frame (multilineCenteredRect). Main thread (fonts).

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

struct OPXTextRun {
    QString text;
    QFont font;
    QColor color; // invalid: the painter's pen
};

struct OPXMultilineLayout {
    QStringList lines; // as drawn, the last one elided when needed
    QRectF rect;       // where the block is drawn
};

OPXMultilineLayout layoutMultilineInFrame(const QList<OPXTextRun> &runs, const QRectF &frame);
OPXMultilineLayout drawMultilineInCenterOfFrame(QPainter *painter, const QList<OPXTextRun> &runs, const QRectF &frame);
