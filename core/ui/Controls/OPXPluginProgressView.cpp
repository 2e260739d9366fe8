/*
 * Shows a caption above a progress bar in a band with a line on top. The progress value, the
 * indeterminate flag and the animating flag are kept apart from the bar, which turns busy only
 * while both flags are set, whichever was set first. Progress set during an indeterminate spell is
 * stored and reaches the bar when that flag is cleared.
 */
#include "core/ui/Controls/OPXPluginProgressView.h"

#include "core/Design/OPXFlip.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QLabel>
#include <QProgressBar>

OPXPluginProgressView::OPXPluginProgressView(int width, QWidget *parent)
    : OPXLinedView(parent), m_infoLabel(new QLabel(this)), m_progressIndicator(new QProgressBar(this))
{
    setBackgroundColor(OPXToQColor(OPXDesignDefines::pluginBackgroundColor()));
    setLineColor(OPXToQColor(OPXDesignDefines::dividerColor()));
    setLineMask(OPXLineTop);
    m_infoLabel->setFont(OPXSystemFont(13));
    m_progressIndicator->setRange(0, kScale);
    m_progressIndicator->setTextVisible(false);
    resize(width, 57);
    // Qt holds back the resize event of a hidden widget until it is shown, so the children are
    // placed here as well.
    layoutChildren();
}

void OPXPluginProgressView::layoutChildren()
{
    // Both keep their distance from the bottom and widen with the band.
    const double w = width(), h = height();
    m_infoLabel->setGeometry(OPXFlipRect(QRectF(18, 32, w - 36, 18), h).toRect());
    m_progressIndicator->setGeometry(OPXFlipRect(QRectF(18, 6, w - 36, 20), h).toRect());
}

void OPXPluginProgressView::resizeEvent(QResizeEvent *event)
{
    OPXLinedView::resizeEvent(event);
    layoutChildren();
}

QString OPXPluginProgressView::info() const
{
    return m_infoLabel->text();
}

void OPXPluginProgressView::setInfo(const QString &info)
{
    m_infoLabel->setText(info);
}

double OPXPluginProgressView::progress() const
{
    return m_value;
}

void OPXPluginProgressView::setProgress(double value)
{
    // The value is stored unclamped and only what the bar shows is limited: 0.9 incremented by 0.3
    // is kept as 1.2 while the bar shows full.
    m_value = value;
    if (!m_indeterminate)
        m_progressIndicator->setValue(int(std::clamp(value, 0.0, 1.0) * kScale));
}

void OPXPluginProgressView::incrementProgressBy(double amount)
{
    setProgress(m_value + amount);
}

void OPXPluginProgressView::setIndeterminate(bool indeterminate)
{
    m_indeterminate = indeterminate;
    // A busy bar in Qt is a bar with an empty range; it animates while shown.
    if (indeterminate && m_animating)
        m_progressIndicator->setRange(0, 0);
    else if (!indeterminate) {
        m_progressIndicator->setRange(0, kScale);
        setProgress(m_value);
    }
}

void OPXPluginProgressView::startAnimation()
{
    m_animating = true;
    if (m_indeterminate)
        m_progressIndicator->setRange(0, 0);
}

void OPXPluginProgressView::stopAnimation()
{
    m_animating = false;
    // The indeterminate flag survives, so a later startAnimation() makes the bar busy again.
    m_progressIndicator->setRange(0, kScale);
    setProgress(m_value);
}
