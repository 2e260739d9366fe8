/*
 * Paints one row of the how-to list: a square with the step number, a text area beside it, and the
 * lines that link neighbouring rows. paint reads the step from the index, has howToCellGeometry
 * turn it and the row rectangle into shapes, then draws the fills first, the lines next and the
 * text last, so that nothing covers the text.
 */
#include "Classes/Plugins/FilesFinder/ui/OPXHowToCell.h"

#include "Classes/Plugins/FilesFinder/HowTo/OPXFilesFinderHowToDataSource.h"
#include "Classes/Plugins/FilesFinder/HowTo/OPXHowToCellGeometry.h"
#include "core/Design/OPXDesignDefines.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QPainter>
#include <QPainterPath>

void OPXHowToCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant value = index.data(OPXFilesFinderHowToDataSource::StepRole);
    // An index without a step paints nothing; returning before save keeps the painter's state
    // stack balanced.
    if (!value.canConvert<OPXHowToStep>())
        return;
    const OPXHowToStep step = value.value<OPXHowToStep>();
    const OPXHowToCellGeometry g = howToCellGeometry(step, QRectF(option.rect));

    painter->save();
    painter->fillRect(g.square, OPXToQColor(OPXDesignDefines::pluginBackgroundColor()));
    painter->fillRect(g.textArea, QColor::fromRgbF(0.97f, 0.97f, 0.97f));

    QPen pen(QColor::fromRgbF(0.84f, 0.84f, 0.84f));
    pen.setWidth(0); // the thinnest line the device draws
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(g.textBorder);
    if (g.hasTopLine())
        painter->drawLine(g.topLine);
    if (g.hasNotch()) {
        QPainterPath notch;
        notch.moveTo(g.notch.at(0));
        // Starts at 1 because point 0 is already the start of the path.
        for (qsizetype i = 1; i < g.notch.size(); ++i)
            notch.lineTo(g.notch.at(i));
        painter->drawPath(notch);
    }
    if (g.hasBottomLine())
        painter->drawLine(g.bottomLine);
    painter->drawLine(g.leftEdge);

    painter->setPen(option.palette.color(QPalette::Text));
    QFont numberFont = option.font;
    numberFont.setPointSizeF(26);
    painter->setFont(numberFont);
    painter->drawText(g.square, Qt::AlignCenter, g.number);
    QFont textFont = option.font;
    textFont.setPointSizeF(13);
    painter->setFont(textFont);
    // Eight pixels of padding on the left and right: a text area 300 wide wraps its text at 284.
    painter->drawText(g.textArea.adjusted(8, 0, -8, 0), Qt::AlignCenter | Qt::TextWordWrap, step.stepDescription);
    painter->restore();
}

QSize OPXHowToCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(index);
    return QSize(option.rect.width(), OPXFilesFinderHowToDataSource::kRowHeight);
}
