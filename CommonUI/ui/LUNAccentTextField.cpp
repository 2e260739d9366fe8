/*
 * Shows tagged text in a QLabel as generated rich text and can cut it to fit. Changes of text,
 * colour or font go through applyProcessedString, which works out the ranges and calls
 * showFitting; a resize or the elide switch needs only showFitting. Fitting is measured on the
 * label itself, so it holds trial texts before the final one.
 */
#include "CommonUI/ui/LUNAccentTextField.h"

#include <QEvent>

#include <algorithm>
#include <utility>
#include <vector>

LUNAccentTextField::LUNAccentTextField(QWidget *parent) : QLabel(parent)
{
    // Characters are escaped even when nothing is emphasised, so the label must not guess the
    // format.
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

void LUNAccentTextField::setStringValue(const QString &tagged)
{
    m_tagged = tagged;
    // pureString reads m_tagged, which must be set first.
    m_plain = pureString();
    applyProcessedString();
}

void LUNAccentTextField::setAccentColor(const QColor &color)
{
    m_accentColor = color;
    applyProcessedString();
}

QFont LUNAccentTextField::boldFont() const
{
    QFont bold = font();
    bold.setBold(true);
    return bold;
}

QString LUNAccentTextField::processedString(const QStringList &parts) const
{
    return richText(LUNAccentRanges(m_plain, parts));
}

QString LUNAccentTextField::richText(const QList<LUNTextRange> &ranges, qsizetype length) const
{
    const QString plain = m_plain.left(length);
    // One flag per character merges overlapping or repeated ranges, and the bound below clips
    // ranges that reach past the cut.
    std::vector<bool> emphasised(size_t(plain.size()), false);
    for (const LUNTextRange &range : ranges)
        for (qsizetype i = range.start; i < std::min(range.start + range.length, plain.size()); ++i)
            emphasised[size_t(i)] = true;

    QString open = QStringLiteral("<span style=\"font-weight:bold");
    if (m_accentColor.isValid())
        open += QStringLiteral(";color:%1").arg(m_accentColor.name(QColor::HexRgb));
    open += QStringLiteral("\">");

    QString html;
    qsizetype i = 0;
    while (i < plain.size()) {
        qsizetype j = i;
        while (j < plain.size() && emphasised[size_t(j)] == emphasised[size_t(i)])
            ++j;
        // Escaping comes after slicing because the ranges count plain characters, not entities.
        const QString run = plain.mid(i, j - i).toHtmlEscaped();
        html += emphasised[size_t(i)] ? open + run + QStringLiteral("</span>") : run;
        i = j;
    }
    return html;
}

void LUNAccentTextField::setElidesToFit(bool elides)
{
    m_elides = elides;
    showFitting();
}

void LUNAccentTextField::applyProcessedString()
{
    m_ranges = LUNAccentRanges(m_plain, boldComponents());
    showFitting();
}

bool LUNAccentTextField::textFits() const
{
    if (wordWrap())
        return heightForWidth(width()) <= height();
    return sizeHint().width() <= width();
}

void LUNAccentTextField::showFitting()
{
    const bool wasElided = std::exchange(m_elided, false);
    // The whole text is set first, since textFits measures what the label currently holds.
    setText(richText(m_ranges));
    if (m_elides && !m_plain.isEmpty() && width() > 0 && height() > 0 && !textFits()) {
        // The longest beginning that fits with the ellipsis, found by halving.
        const QString ellipsis = QStringLiteral("\u2026");
        qsizetype fitting = 0;
        // The full length has already failed, so the search starts one below it. For 8 characters
        // it tries 4 first, then 6 if that fits or 2 if not. If nothing fits, the ellipsis stands
        // alone.
        for (qsizetype low = 1, high = m_plain.size() - 1; low <= high;) {
            const qsizetype middle = (low + high) / 2;
            setText(richText(m_ranges, middle) + ellipsis);
            if (textFits()) {
                fitting = middle;
                low = middle + 1;
            } else {
                high = middle - 1;
            }
        }
        // Drops trailing spaces so that the ellipsis follows a word directly.
        while (fitting > 0 && m_plain.at(fitting - 1).isSpace())
            --fitting;
        setText(richText(m_ranges, fitting) + ellipsis);
        m_elided = true;
        setToolTip(m_plain);
    } else if (wasElided) {
        // Cleared only if this field had set it, so a tool tip given by the owner of an unelided
        // field survives.
        setToolTip(QString());
    }
}

void LUNAccentTextField::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // A new font changes the text's measurements, so the cut must be found again.
    if (event->type() == QEvent::FontChange)
        applyProcessedString();
}

void LUNAccentTextField::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    if (m_elides)
        showFitting();
}
