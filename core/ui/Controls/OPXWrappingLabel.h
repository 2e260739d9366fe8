#pragma once
// A label for names and paths: its plain text wraps at word boundaries and,
// where a word is wider than the label (a long file name has no blanks), at
// any character of it, so the text always shows whole on as many lines as
// it needs. Its height follows its width (heightForWidth). Not selectable.
// Main thread.

#include <QLabel>

class QTextLayout;

class OPXWrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit OPXWrappingLabel(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays the text out in lines of that width; answers their height.
    int layOut(QTextLayout &layout, int width) const;
};
