#include "core/ui/Controls/OPXProgressViewAnimation.h"

#include "core/Design/OPXFlip.h"
#include "core/Design/OPXViewGeometry.h"

#include <QCoreApplication>
#include <QLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QWidget>

namespace OPXProgressViewAnimation {

namespace {

QParallelAnimationGroup *makeGroup()
{
    // Parented to the application so that it lives as long as the process.
    return new QParallelAnimationGroup(QCoreApplication::instance());
}

QPropertyAnimation *move(QWidget *view, const QRect &target)
{
    auto *animation = new QPropertyAnimation(view, "geometry");
    animation->setDuration(kDurationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(view->geometry());
    animation->setEndValue(target);
    return animation;
}

// Frames of the parent in design coordinates; a missing view is the zero rectangle.
QRectF designFrame(const QWidget *view, double parentHeight)
{
    return view ? OPXFlipRect(QRectF(view->geometry()), parentHeight) : QRectF();
}

void slide(bool show, QWidget *band, QWidget *middleView, const QRectF &topDesign,
           const QRectF &bottomDesign)
{
    if (!band || !middleView || !band->parentWidget())
        return;
    const double h = band->parentWidget()->height();
    const QRectF bandDesign = OPXFlipRect(QRectF(band->geometry()), h);
    const QRectF middleDesign = OPXFlipRect(QRectF(middleView->geometry()), h);
    const OPXViewGeometry::SlideTargets targets =
        show ? OPXViewGeometry::showTargets(bandDesign, middleDesign, topDesign, bottomDesign)
             : OPXViewGeometry::hideTargets(bandDesign, middleDesign, topDesign, bottomDesign);

    // The two animations would fight over the same geometry: a new request
    // stops the other one where it is.
    QParallelAnimationGroup *group = show ? showAnimation() : hideAnimation();
    QParallelAnimationGroup *other = show ? hideAnimation() : showAnimation();
    other->stop();
    group->stop();
    group->clear();
    group->addAnimation(move(band, OPXFlipRect(targets.band, h).toRect()));
    group->addAnimation(move(middleView, OPXFlipRect(targets.middle, h).toRect()));
    group->start();
}

// Brings the parent's layout up to date before a slide reads the top and
// bottom views' frames: a header whose text just grew asks for more height,
// and a slide from the frames before it would leave the list over the header
// and the controls below it. The band and the list stay where they are, to
// slide from there.
void settleLayout(QWidget *band, QWidget *middleView)
{
    QWidget *parent = band && middleView ? band->parentWidget() : nullptr;
    if (!parent || !parent->layout())
        return;
    const QRect bandFrame = band->geometry();
    const QRect middleFrame = middleView->geometry();
    parent->layout()->activate();
    band->setGeometry(bandFrame);
    middleView->setGeometry(middleFrame);
}

} // namespace

QParallelAnimationGroup *showAnimation()
{
    static QParallelAnimationGroup *group = makeGroup();
    return group;
}

QParallelAnimationGroup *hideAnimation()
{
    static QParallelAnimationGroup *group = makeGroup();
    return group;
}

void showProgressView(QWidget *band, QWidget *topView, QWidget *middleView, QWidget *bottomView)
{
    settleLayout(band, middleView);
    const double h = band && band->parentWidget() ? band->parentWidget()->height() : 0;
    slide(true, band, middleView, designFrame(topView, h), designFrame(bottomView, h));
}

void hideProgressView(QWidget *band, QWidget *topView, QWidget *middleView, QWidget *bottomView)
{
    settleLayout(band, middleView);
    const double h = band && band->parentWidget() ? band->parentWidget()->height() : 0;
    slide(false, band, middleView, designFrame(topView, h), designFrame(bottomView, h));
}

void showProgressView(QWidget *band, QWidget *middleView, const QRectF &topFrame,
                      const QRectF &bottomFrame)
{
    const double h = band && band->parentWidget() ? band->parentWidget()->height() : 0;
    slide(true, band, middleView, OPXFlipRect(topFrame, h), OPXFlipRect(bottomFrame, h));
}

void hideProgressView(QWidget *band, QWidget *middleView, const QRectF &topFrame,
                      const QRectF &bottomFrame)
{
    const double h = band && band->parentWidget() ? band->parentWidget()->height() : 0;
    slide(false, band, middleView, OPXFlipRect(topFrame, h), OPXFlipRect(bottomFrame, h));
}

} // namespace OPXProgressViewAnimation
