#include "core/ui/Controls/OPXProgressBandStack.h"

#include "core/ui/Controls/OPXProgressViewAnimation.h"

#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include <algorithm>

OPXProgressBandStack::OPXProgressBandStack(QWidget *parent) : QWidget(parent) {}

OPXProgressBandStack::~OPXProgressBandStack()
{
    // The slides are shared by every screen: one still moving these views
    // must not outlive them.
    for (QParallelAnimationGroup *group : {OPXProgressViewAnimation::showAnimation(),
                                           OPXProgressViewAnimation::hideAnimation()}) {
        if (animates(group)) {
            group->stop();
            group->clear();
        }
    }
}

bool OPXProgressBandStack::animates(QParallelAnimationGroup *group) const
{
    for (int i = 0; i < group->animationCount(); ++i) {
        auto *move = qobject_cast<QPropertyAnimation *>(group->animationAt(i));
        if (move && (move->targetObject() == m_band.data() || move->targetObject() == m_middle.data()))
            return true;
    }
    return false;
}

void OPXProgressBandStack::setViews(QWidget *topView, QWidget *middleView, QWidget *band, QWidget *bottomView)
{
    m_top = topView;
    m_middle = middleView;
    m_band = band;
    m_bottom = bottomView;
    for (QWidget *view : {topView, middleView, band, bottomView}) {
        if (view) {
            view->setParent(this);
            view->show();
        }
    }
    if (band)
        band->raise();
    placeViews();
}

OPXProgressBandStack::Frames OPXProgressBandStack::framesFor(bool shown) const
{
    const int w = width();
    const int h = height();
    // A view without a layout hints no size: its fixed (minimum) height
    // counts; one whose height follows its width (a header whose text grows)
    // gets that height.
    const auto heightOf = [w](const QWidget *view) {
        if (!view)
            return 0;
        const int hint = view->hasHeightForWidth() ? view->heightForWidth(w) : view->sizeHint().height();
        return std::max({hint, view->minimumHeight(), 0});
    };
    const int topHeight = heightOf(m_top);
    const int bottomHeight = heightOf(m_bottom);
    const int bottomY = h - bottomHeight;
    Frames frames;
    frames.top = QRect(0, 0, w, topHeight);
    frames.bottom = QRect(0, bottomY, w, bottomHeight);
    const int bandHeight = shown ? kBandShownHeight : kBandHiddenHeight;
    frames.band = QRect(0, bottomY - bandHeight, w, bandHeight);
    // Shown, the list ends on the band's top line; hidden, it reaches the bottom view.
    const int middleBottom = shown ? bottomY - (kBandShownHeight - 1) : bottomY;
    frames.middle = QRect(0, topHeight, w, std::max(0, middleBottom - topHeight));
    return frames;
}

void OPXProgressBandStack::placeViews()
{
    const Frames frames = framesFor(m_shown);
    if (m_top)
        m_top->setGeometry(frames.top);
    if (m_bottom)
        m_bottom->setGeometry(frames.bottom);
    if (m_band)
        m_band->setGeometry(frames.band);
    if (m_middle)
        m_middle->setGeometry(frames.middle);
}

void OPXProgressBandStack::setBandShown(bool shown, bool animated)
{
    m_shown = shown;
    if (!animated || !isVisible() || !m_band || !m_middle) {
        placeViews();
        return;
    }
    // The top and bottom views stay where they are; the slide moves the band
    // and the list.
    if (m_top)
        m_top->setGeometry(framesFor(shown).top);
    if (m_bottom)
        m_bottom->setGeometry(framesFor(shown).bottom);
    if (shown)
        OPXProgressViewAnimation::showProgressView(m_band, m_top, m_middle, m_bottom);
    else
        OPXProgressViewAnimation::hideProgressView(m_band, m_top, m_middle, m_bottom);
}

QSize OPXProgressBandStack::sizeHint() const
{
    const int top = m_top ? m_top->sizeHint().height() : 0;
    const int bottom = m_bottom ? m_bottom->sizeHint().height() : 0;
    return {600, top + bottom + kBandShownHeight + 200};
}

QSize OPXProgressBandStack::minimumSizeHint() const
{
    const int top = m_top ? m_top->sizeHint().height() : 0;
    const int bottom = m_bottom ? m_bottom->sizeHint().height() : 0;
    return {200, top + bottom + kBandShownHeight + 30};
}

void OPXProgressBandStack::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeViewsNow();
}

bool OPXProgressBandStack::event(QEvent *event)
{
    // The top view asks for another height (a header's text grew or shrank).
    if (event->type() == QEvent::LayoutRequest && m_top && framesFor(m_shown).top.height() != m_top->height())
        placeViewsNow();
    return QWidget::event(event);
}

void OPXProgressBandStack::placeViewsNow()
{
    // A slide of this stack's band still running would move it back to the
    // old frames: the views go straight to their places instead.
    for (QParallelAnimationGroup *group : {OPXProgressViewAnimation::showAnimation(),
                                           OPXProgressViewAnimation::hideAnimation()}) {
        if (group->state() == QAbstractAnimation::Running && animates(group))
            group->stop();
    }
    placeViews();
}
