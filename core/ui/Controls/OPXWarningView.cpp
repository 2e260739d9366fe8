/*
 * Places an icon label and a word-wrapping text label by hand on each resize, without a layout.
 * Both labels are children of the strip and are destroyed with it.
 */
#include "core/ui/Controls/OPXWarningView.h"

#include "core/Design/OPXFlip.h"
#include "core/ui/Controls/OPXNamedImage.h"

#include <QLabel>

OPXWarningView::OPXWarningView(int width, QWidget *parent)
    : QWidget(parent), m_imageView(new QLabel(this)), m_textField(new QLabel(this))
{
    resize(width, 32);
    m_imageView->setPixmap(OPXImageNamed(QStringLiteral("exclamation-mark-triangle")));
    // Fits the pixmap to the 32-point square whatever its own size.
    m_imageView->setScaledContents(true);
    m_textField->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_textField->setWordWrap(true);
}

void OPXWarningView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Both keep their distance from the bottom; the text widens with the strip.
    const double h = height();
    m_imageView->setGeometry(OPXFlipRect(QRectF(0, 0, 32, 32), h).toRect());
    // At a width of 300 the text starts at 34, 2 past the image, and is 266 wide.
    m_textField->setGeometry(OPXFlipRect(QRectF(34, 0, width() - 34, 32), h).toRect());
}

QString OPXWarningView::message() const
{
    return m_textField->text();
}

void OPXWarningView::setMessage(const QString &message)
{
    m_textField->setText(message);
}
