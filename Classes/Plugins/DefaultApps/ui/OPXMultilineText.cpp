/*
 * Wraps a text of mixed fonts and colours into a frame and centres the kept lines as a block. Both
 * entry points go through prepare, which joins the runs into one string with format ranges, and
 * breakLines, which lets QTextLayout wrap it and stops at the frame's height. Drawing first takes
 * the result of the pure layout call, then breaks the same input again to have a QTextLayout to
 * paint from, so the two passes must stay identical.
 */
#include "Classes/Plugins/DefaultApps/ui/OPXMultilineText.h"

#include "core/Extensions/OPXViewFrame.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace {

struct Prepared {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    QFont baseFont;
};

// Runs "Foo" and " (bar)" become the text "Foo (bar)" with ranges 0 to 2 and 3 to 8. The first
// run's font is the base font; with no runs it is the default font.
Prepared prepare(const QList<OPXTextRun> &runs)
{
    Prepared prepared;
    prepared.baseFont = runs.isEmpty() ? QFont() : runs.constFirst().font;
    for (const OPXTextRun &run : runs) {
        QTextLayout::FormatRange range;
        range.start = int(prepared.text.size());
        range.length = int(run.text.size());
        range.format.setFont(run.font);
        // Without a foreground in the format, the text is painted with the painter's current pen.
        if (run.color.isValid())
            range.format.setForeground(run.color);
        prepared.formats.append(range);
        prepared.text += run.text;
    }
    return prepared;
}

// The run that holds a position.
const OPXTextRun *runAt(const QList<OPXTextRun> &runs, qsizetype position)
{
    qsizetype start = 0;
    for (const OPXTextRun &run : runs) {
        // For runs of 3 and 6 characters, position 3 fails 3 < 3 and passes 3 < 9, so it belongs
        // to the second run. A position at or past the end gets the last run.
        if (position < start + run.text.size())
            return &run;
        start += run.text.size();
    }
    return runs.isEmpty() ? nullptr : &runs.constLast();
}

struct Lines {
    QList<std::pair<int, int>> spans; // start, length of every kept line
    // Natural width of each kept line, at the same index as its span.
    QList<qreal> widths;
    // The greatest height among the kept lines.
    qreal lineHeight = 0;
    bool truncated = false;
};

Lines breakLines(const Prepared &prepared, const QRectF &frame, QTextLayout &layout)
{
    Lines lines;
    layout.setText(prepared.text);
    layout.setFont(prepared.baseFont);
    layout.setFormats(prepared.formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Keeps the line width positive when the frame is empty or narrower than 1.
        line.setLineWidth(std::max<qreal>(frame.width(), 1));
        // The first line is kept even when it is higher than the frame. In a frame 39 high with
        // lines of 16, two lines fit; the third would reach 48 and ends the loop. That rejected
        // line stays in the layout, which then has one line more than spans.
        if (!lines.spans.isEmpty() && y + line.height() > frame.height()) {
            lines.truncated = true;
            break;
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
        lines.lineHeight = std::max(lines.lineHeight, line.height());
        lines.spans.append({line.textStart(), line.textLength()});
        lines.widths.append(line.naturalTextWidth());
    }
    layout.endLayout();
    return lines;
}

} // namespace

OPXMultilineLayout layoutMultilineInFrame(const QList<OPXTextRun> &runs, const QRectF &frame)
{
    OPXMultilineLayout result;
    const Prepared prepared = prepare(runs);
    QTextLayout layout;
    const Lines lines = breakLines(prepared, frame, layout);
    qreal width = 0;
    for (qsizetype i = 0; i < lines.spans.size(); ++i) {
        const auto [start, length] = lines.spans.at(i);
        const bool last = i == lines.spans.size() - 1;
        if (last && lines.truncated) {
            const OPXTextRun *run = runAt(runs, start);
            const QFontMetricsF metrics(run ? run->font : prepared.baseFont);
            // The elided line starts from all the text left, not just its wrapped part, with line
            // breaks and repeated blanks turned into single blanks. It is measured in one font,
            // that of the run where the line starts.
            const QString rest = prepared.text.mid(start).simplified();
            result.lines.append(metrics.elidedText(rest, Qt::ElideRight, frame.width()));
            width = std::max(width, metrics.horizontalAdvance(result.lines.constLast()));
        } else {
            result.lines.append(prepared.text.mid(start, length).trimmed());
            width = std::max(width, lines.widths.at(i));
        }
    }
    // Every line counts with the greatest height, so lines of 15 and 17 make a block of 34.
    const qreal height = lines.lineHeight * lines.spans.size();
    result.rect = ViewFrame::multilineCenteredRect(frame, QSizeF(std::min(width, frame.width()), height));
    return result;
}

OPXMultilineLayout drawMultilineInCenterOfFrame(QPainter *painter, const QList<OPXTextRun> &runs, const QRectF &frame)
{
    OPXMultilineLayout result = layoutMultilineInFrame(runs, frame);
    const Prepared prepared = prepare(runs);
    QTextLayout layout;
    const Lines lines = breakLines(prepared, frame, layout);
    // Lines start at the frame's left edge; the centred rectangle gives just the vertical offset.
    const QPointF origin(frame.x(), result.rect.y());
    // The elided line sets its own font and pen, which must not carry over to what the caller
    // paints next.
    painter->save();
    // The bound on spans leaves out the rejected extra line that a truncated layout still holds.
    for (int i = 0; i < layout.lineCount() && i < lines.spans.size(); ++i) {
        const bool last = i == lines.spans.size() - 1;
        if (last && lines.truncated) {
            const OPXTextRun *run = runAt(runs, lines.spans.at(i).first);
            painter->setFont(run ? run->font : prepared.baseFont);
            if (run && run->color.isValid())
                painter->setPen(run->color);
            const QTextLine line = layout.lineAt(i);
            // Drawn as plain text, since the layout's own line would show its wrapped part without
            // the ellipsis.
            painter->drawText(QRectF(origin.x(), origin.y() + line.y(), frame.width(), line.height()),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, result.lines.at(i));
        } else {
            layout.lineAt(i).draw(painter, origin);
        }
    }
    painter->restore();
    return result;
}
