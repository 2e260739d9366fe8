/*
 * Shortens the title only while drawing, so text() is left alone. textRoom() measures the space,
 * displayedText() cuts the title to it, and both the painting and the tool tip work from that
 * result, so they agree on whether it is cut.
 */
#include "core/ui/Controls/OPXElidingButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

int OPXElidingButton::textRoom() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    // The frame and margins the style puts around a title, and the icon.
    option.text.clear();
    QSize contents(0, fontMetrics().height());
    if (!icon().isNull())
        contents.rwidth() += iconSize().width() + 4;
    // Sizing a button without text yields what the style adds around a title, plus the icon and a
    // gap of 4. If that is 30 and the button is 100 wide, 70 is left.
    const int chrome = style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, this).width();
    return width() - chrome;
}

QString OPXElidingButton::displayedText() const
{
    const QString whole = text();
    const int room = textRoom();
    if (whole.isEmpty() || fontMetrics().horizontalAdvance(whole) <= room)
        return whole;
    // The room is negative when the button is narrower than its frame and icon, hence the floor of
    // 0.
    return fontMetrics().elidedText(whole, Qt::ElideRight, std::max(room, 0));
}

void OPXElidingButton::updateToolTip()
{
    if (isElided()) {
        if (toolTip() != text())
            setToolTip(text());
        m_toolTipIsOurs = true;
    } else if (m_toolTipIsOurs) {
        // Only a tool tip set by this method is cleared; the flag keeps one set elsewhere on a
        // button whose title fits.
        setToolTip(QString());
        m_toolTipIsOurs = false;
    }
}

void OPXElidingButton::paintEvent(QPaintEvent *)
{
    // The title may have changed since the last resize.
    updateToolTip();
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = displayedText();
    painter.drawControl(QStyle::CE_PushButton, option);
}

void OPXElidingButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    updateToolTip();
}
