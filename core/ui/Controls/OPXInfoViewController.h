#pragma once
// The content of a help popover: a paragraph of text whose view fits its
// height to the text, keeping the label's bottom margin above and below it.

#include <QWidget>

class QLabel;

class OPXInfoViewController : public QWidget {
    Q_OBJECT
public:
    // `bottomPadding` is the label's distance from the bottom of the view.
    explicit OPXInfoViewController(int width = 300, int bottomPadding = 10, QWidget *parent = nullptr);

    QLabel *label() const { return m_label; }
    void setText(const QString &text);
    QString text() const;

    QSize contentSize() const;
    int contentHeight() const;
    int bottomPadding() const { return m_bottomPadding; }
    // The text laid out in the label's width less 4, rounded out.
    QRect textRect() const;

private:
    QLabel *m_label;
    int m_bottomPadding;
};
