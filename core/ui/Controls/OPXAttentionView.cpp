/*
 * Stacks two scaled labels, a logo and a badge, inside one widget. The constructor computes both
 * rectangles once from the given size; the setters afterwards change only the pixmaps.
 */
#include "core/ui/Controls/OPXAttentionView.h"

#include "core/Design/OPXFlip.h"
#include "core/Design/OPXViewGeometry.h"
#include "core/ui/Controls/OPXNamedImage.h"

OPXAttentionView::OPXAttentionView(QWidget *parent) : OPXAttentionView(QSize(64, 64), parent) {}

OPXAttentionView::OPXAttentionView(const QSize &size, QWidget *parent)
    : QWidget(parent), m_logoView(new QLabel(this)), m_iconView(new QLabel(this))
{
    resize(size);
    // The icon's rectangle is derived from the logo's, so the logo comes first. Both are flipped
    // against the view's height before they become widget geometry.
    const QRectF logo = OPXViewGeometry::attentionLogoRect(QSizeF(size));
    const QRectF icon = OPXViewGeometry::attentionIconRect(logo);
    m_logoView->setGeometry(OPXFlipRect(logo, size.height()).toRect());
    m_iconView->setGeometry(OPXFlipRect(icon, size.height()).toRect());
    for (QLabel *view : {m_logoView, m_iconView}) {
        // A pixmap of any size is stretched to fill its label, without keeping its proportions.
        view->setScaledContents(true);
        view->setAttribute(Qt::WA_TranslucentBackground);
    }
    // Keeps the badge in front of the logo where the two overlap.
    m_iconView->raise();
}

QPixmap OPXAttentionView::logo() const
{
    return m_logoView->pixmap();
}

void OPXAttentionView::setLogo(const QPixmap &logo)
{
    m_logoView->setPixmap(logo);
}

QPixmap OPXAttentionView::icon() const
{
    return m_iconView->pixmap();
}

void OPXAttentionView::setIcon(const QPixmap &icon)
{
    m_iconView->setPixmap(icon);
}

// Asks for the longer side of the label, so a label of 48 by 40 requests 48.
void OPXAttentionView::setLogoNamed(const QString &name)
{
    // Drawn at the size shown, so the logo stays sharp.
    setLogo(OPXImageNamed(name, qMax(m_logoView->width(), m_logoView->height())));
}

void OPXAttentionView::setIconNamed(const QString &name)
{
    setIcon(OPXImageNamed(name, qMax(m_iconView->width(), m_iconView->height())));
}
