#pragma once
// What one how-to step cell draws, as plain geometry in the view's flipped
// coordinates (y grows downwards), so it can be checked without painting.
// The cell frame is the row: its square is the h × h area at the view's left
// edge, the text area the rest.

#include "Classes/Plugins/FilesFinder/HowTo/OPXHowToStep.h"

#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

struct OPXHowToCellGeometry {
    QRectF square;          // filled with the tools' background colour
    QRectF textArea;        // filled with grey 0.97
    QRectF textBorder;      // stroked, grey 0.84
    QLineF topLine;         // the first step only: across the cell at the view's top
    QList<QPointF> notch;      // every step but the first: across the top of the square
    QLineF bottomLine;      // the last step only: under the square
    QLineF leftEdge;        // the square's left edge
    QString number;         // "n." with n counted from 1

    bool hasTopLine() const { return !topLine.isNull(); }
    bool hasNotch() const { return !notch.isEmpty(); }
    bool hasBottomLine() const { return !bottomLine.isNull(); }
};

OPXHowToCellGeometry howToCellGeometry(const OPXHowToStep &step, const QRectF &cellFrame);
