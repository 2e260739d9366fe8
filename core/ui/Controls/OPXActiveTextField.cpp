/*
 * Keeps a label's palette, font and cursor in step with whether it is clickable and enabled. The
 * setters and the enabled-change event end in restyle(), which asks color() for the text colour
 * and writes all three again.
 */
#include "core/ui/Controls/OPXActiveTextField.h"

#include "core/ui/Controls/OPXQtDesign.h"

#include <QEvent>

OPXActiveTextField::OPXActiveTextField(QWidget *parent) : OPXClickableTextField(parent)
{
    // Read before the first restyle(), which overwrites WindowText with the link colour; read
    // afterwards, the field's own colour would be lost.
    m_ownColor = palette().color(QPalette::WindowText);
    restyle();
}

void OPXActiveTextField::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    setClickable(active);
    restyle();
}

void OPXActiveTextField::setStringValue(const QString &text)
{
    setText(text);
    restyle();
}

void OPXActiveTextField::changeEvent(QEvent *event)
{
    // Only an enabled change restyles. restyle() sets the palette and font, which send change
    // events of their own, so reacting to those here would recurse.
    OPXClickableTextField::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        restyle();
}

void OPXActiveTextField::setOwnTextColor(const QColor &color)
{
    m_ownColor = color;
    restyle();
}

QColor OPXActiveTextField::color() const
{
    if (!isEnabled())
        return OPXToQColor(OPXDesignDefines::platformGrey());
    if (isClickable())
        return OPXToQColor(OPXDesignDefines::linkColor());
    return m_ownColor;
}

void OPXActiveTextField::restyle()
{
    QPalette pal = palette();
    const QColor c = color();
    // color() already accounts for the disabled state, so every group gets the same colour and
    // Qt's own Disabled entry does not show.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::WindowText, c);
    setPalette(pal);
    QFont f = font();
    f.setUnderline(underlined());
    setFont(f);
    setCursor(isClickable() && isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    OPXClickableTextField::update();
}
