/*
 * Fits a wrapped label and its view to the text. setText() stores the text before anything else,
 * because the height is measured from what the label holds.
 */
#include "core/ui/Controls/OPXInfoViewController.h"

#include <QFontMetrics>
#include <QLabel>

OPXInfoViewController::OPXInfoViewController(int width, int bottomPadding, QWidget *parent)
    : QWidget(parent), m_label(new QLabel(this)), m_bottomPadding(bottomPadding)
{
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    resize(width, 2 * bottomPadding);
    m_label->setGeometry(bottomPadding, bottomPadding, width - 2 * bottomPadding, 0);
}

QString OPXInfoViewController::text() const
{
    return m_label->text();
}

void OPXInfoViewController::setText(const QString &text)
{
    m_label->setText(text);
    resize(contentSize());
    const QRect rect = textRect();
    m_label->setGeometry(m_label->x(), m_bottomPadding, m_label->width(), rect.height());
}

QRect OPXInfoViewController::textRect() const
{
    // Empty text has height 0, so the view shrinks to its two margins, 20 with a padding of 10.
    if (m_label->text().isEmpty())
        return {};
    const QFontMetrics metrics(m_label->font());
    // With the default sizes the label is 280 wide and the text wraps at 276; the huge height
    // leaves the number of lines unbounded.
    return metrics.boundingRect(QRect(0, 0, std::max(0, m_label->width() - 4), INT_MAX / 2),
                                Qt::TextWordWrap, m_label->text());
}

int OPXInfoViewController::contentHeight() const
{
    return textRect().height() + 2 * m_bottomPadding;
}

QSize OPXInfoViewController::contentSize() const
{
    return {width(), contentHeight()};
}
