#include "CommonUI/ui/LUNAccentTextField.h"

#include <QEvent>
#include <vector>

LUNAccentTextField::LUNAccentTextField(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

void LUNAccentTextField::setStringValue(const QString &tagged)
{
    m_tagged = tagged;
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

QString LUNAccentTextField::richText(const QList<LUNTextRange> &ranges) const
{
    std::vector<bool> emphasised(size_t(m_plain.size()), false);
    for (const LUNTextRange &range : ranges)
        for (qsizetype i = range.start; i < range.start + range.length; ++i)
            emphasised[size_t(i)] = true;

    QString open = QStringLiteral("<span style=\"font-weight:bold");
    if (m_accentColor.isValid())
        open += QStringLiteral(";color:%1").arg(m_accentColor.name(QColor::HexRgb));
    open += QStringLiteral("\">");

    QString html;
    qsizetype i = 0;
    while (i < m_plain.size()) {
        qsizetype j = i;
        while (j < m_plain.size() && emphasised[size_t(j)] == emphasised[size_t(i)])
            ++j;
        const QString run = m_plain.mid(i, j - i).toHtmlEscaped();
        html += emphasised[size_t(i)] ? open + run + QStringLiteral("</span>") : run;
        i = j;
    }
    return html;
}

void LUNAccentTextField::applyProcessedString()
{
    m_ranges = LUNAccentRanges(m_plain, boldComponents());
    setText(richText(m_ranges));
}

void LUNAccentTextField::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        applyProcessedString();
}
