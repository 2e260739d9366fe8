/*
 * Replaces QLabel's measuring and painting with its own line breaking. The height calculation and
 * the painting share layOut, so the reported height matches the lines drawn.
 */
#include "core/ui/Controls/OPXWrappingLabel.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

OPXWrappingLabel::OPXWrappingLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

int OPXWrappingLabel::layOut(QTextLayout &layout, int width) const
{
    layout.setText(text());
    layout.setFont(font());
    QTextOption option(alignment());
    // Breaks at word boundaries where possible and inside a word only when it does not fit on a
    // line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Margins can leave a width of zero or less; at least 1 is used for the line.
        line.setLineWidth(std::max(width, 1));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    // Rounded up so the last line is not cut: three lines of 15.2 make 45.6 and answer 46.
    return int(std::ceil(y));
}

int OPXWrappingLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    QTextLayout layout;
    // Empty text still takes the height of one line, so the label does not collapse.
    const int textHeight = text().isEmpty() ? fontMetrics().height() : layOut(layout, width - margins.left() - margins.right());
    return textHeight + margins.top() + margins.bottom();
}

QSize OPXWrappingLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // One line when there is room for it.
    const int width = fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 1;
    return {width, heightForWidth(width)};
}

QSize OPXWrappingLabel::minimumSizeHint() const
{
    // A character per line at the narrowest.
    const QMargins margins = contentsMargins();
    const int width = fontMetrics().maxWidth() + margins.left() + margins.right();
    return {width, fontMetrics().height() + margins.top() + margins.bottom()};
}

void OPXWrappingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect frame = contentsRect();
    QTextLayout layout;
    // Laid out anew at each paint, so no stored layout can go stale when the text, font or width
    // changes.
    layOut(layout, frame.width());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&painter, frame.topLeft());
}
