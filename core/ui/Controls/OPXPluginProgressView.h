#pragma once
// The progress band at the foot of a tool's content: a line of text above a
// progress bar (0 to 1), on the plugin background with a divider line at the
// top. Shown 57 points high, hidden 1 point high (only its top line shows).
// Main thread.

#include "core/ui/Controls/OPXLinedView.h"

class QLabel;
class QProgressBar;

class OPXPluginProgressView : public OPXLinedView {
    Q_OBJECT
public:
    explicit OPXPluginProgressView(int width = 400, QWidget *parent = nullptr);

    QProgressBar *progressIndicator() const { return m_progressIndicator; }
    QLabel *infoLabel() const { return m_infoLabel; }

    QString info() const;
    void setInfo(const QString &info);
    double progress() const;
    void setProgress(double value);
    void incrementProgressBy(double amount);
    void setIndeterminate(bool indeterminate);
    bool isIndeterminate() const { return m_indeterminate; }
    void startAnimation();
    void stopAnimation();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutChildren();
    static constexpr int kScale = 10000; // bar steps per unit of progress

    QLabel *m_infoLabel;
    QProgressBar *m_progressIndicator;
    double m_value = 0;
    bool m_indeterminate = false;
    bool m_animating = false;
};
