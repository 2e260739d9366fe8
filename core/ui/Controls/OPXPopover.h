#pragma once
// A transient pop-over: a framed, rounded bubble with an arrow that points at
// the control it belongs to, holding one content widget. It shows above the
// control when there is room on the screen (below it otherwise) and closes
// when the user clicks elsewhere or presses Escape. Main thread.

#include <QWidget>

class OPXPopover : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `content`.
    explicit OPXPopover(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    // Shows the pop-over with its arrow on `anchor`'s top edge, or on its
    // bottom edge when the screen has no room above.
    void showRelativeTo(QWidget *anchor);
    bool pointsDown() const { return m_pointsDown; }

    static constexpr int kArrowHeight = 9;
    static constexpr int kRadius = 6;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_content;
    bool m_pointsDown = true;
    int m_arrowX = 0;
};
