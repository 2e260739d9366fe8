#pragma once
// Holds a tool's four stacked views and slides its progress band in and out:
// the top view (its size hint's height, or the height it asks for its width,
// again whenever it asks) at the top, the bottom view at the
// foot, the band just above the bottom view (57 points shown, 1 point hidden,
// its lower edge kept) and the middle view in the space left between the top
// view and the band. setBandShown runs OPXProgressViewAnimation's slide when
// the stack is visible; a resize places the views for the current state at
// once. Views may be null except the band and the middle view. Main thread;
// the stack becomes the views' parent.

#include <QPointer>

class QParallelAnimationGroup;
#include <QWidget>

class OPXProgressBandStack : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBandShownHeight = 57;
    static constexpr int kBandHiddenHeight = 1;

    explicit OPXProgressBandStack(QWidget *parent = nullptr);
    ~OPXProgressBandStack() override;

    void setViews(QWidget *topView, QWidget *middleView, QWidget *band, QWidget *bottomView);

    bool isBandShown() const { return m_shown; }
    void setBandShown(bool shown, bool animated = true);

    // Where each view goes for a state, in this widget's coordinates.
    struct Frames {
        QRect top, middle, band, bottom;
    };
    Frames framesFor(bool shown) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void placeViews();
    // Stops a slide of this stack's views, then places them.
    void placeViewsNow();
    // Whether the shared slide moves this stack's band or list.
    bool animates(QParallelAnimationGroup *group) const;

    QPointer<QWidget> m_top, m_middle, m_band, m_bottom;
    bool m_shown = false;
};
