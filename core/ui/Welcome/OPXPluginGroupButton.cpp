/*
 * Measures and paints a button with an icon beside two lines of text, leaving the drawing to the
 * cell and a shared drawer.
 */
#include "core/ui/Welcome/OPXPluginGroupButton.h"

#include "core/ui/Controls/OPXIconTittleSubtitleDrawer.h"

#include <QPainter>

OPXPluginGroupButton::OPXPluginGroupButton(QWidget *parent) : OPXTrackableButton(parent)
{
    setIconSize(QSize(32, 32));
    setCursor(Qt::PointingHandCursor);
}

void OPXPluginGroupButton::setSubtitle(const QString &subtitle)
{
    m_subtitle = subtitle;
    // The size hint depends on the subtitle, so the layout must ask for it again.
    updateGeometry();
    update();
}

QSize OPXPluginGroupButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int textWidth = std::max(metrics.horizontalAdvance(text()) + 8, metrics.horizontalAdvance(m_subtitle));
    // With a 32-pixel icon, 100-pixel text and 16-pixel lines this gives 164 by 52.
    return {iconSize().width() + textWidth + 32, std::max(iconSize().height(), 2 * metrics.height()) + 20};
}

void OPXPluginGroupButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF frame(rect());
    cell().drawInterior(painter, frame); // the hover background first
    OPXIconTittleSubtitleDrawer::draw(painter, cell().imageToDraw(), QSizeF(iconSize()), text(), m_subtitle,
                                      Qt::black, Qt::black, 0, frame);
}
