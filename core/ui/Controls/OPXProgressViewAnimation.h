#pragma once
// The slide of a progress band between the views of a screen. The band and
// the middle view (usually the list) move; the top and bottom views stay. All
// four lie in one parent widget. Showing gives the band its 57-point height
// (keeping its lower edge) and the middle view the space between the band and
// the top view; hiding leaves the band 1 point high and gives the middle view
// the whole gap between the bottom and top views. Each move takes 0.3 s,
// easing in and out. Main thread.
//
// Frames are the widgets' geometries in the parent. A missing top or bottom
// view counts as a zero rectangle at the parent's lower edge. Given the
// views, a slide first brings the parent's layout up to date (a header whose
// text grew has pushed the top view down), the band and the middle view
// sliding from where they are.

#include <QRectF>

class QWidget;
class QParallelAnimationGroup;

namespace OPXProgressViewAnimation {

void showProgressView(QWidget *band, QWidget *topView, QWidget *middleView, QWidget *bottomView);
void hideProgressView(QWidget *band, QWidget *topView, QWidget *middleView, QWidget *bottomView);

// Frames in widget coordinates of the band's parent.
void showProgressView(QWidget *band, QWidget *middleView, const QRectF &topFrame,
                      const QRectF &bottomFrame);
void hideProgressView(QWidget *band, QWidget *middleView, const QRectF &topFrame,
                      const QRectF &bottomFrame);

// The shared animations (made on first use, kept for the process's life).
QParallelAnimationGroup *showAnimation();
QParallelAnimationGroup *hideAnimation();

constexpr int kDurationMs = 300;

} // namespace OPXProgressViewAnimation
