#pragma once
// A text field that acts as a button: a click while it is clickable and
// enabled emits clicked(); text selection and editing never happen.

#include <QLabel>

class OPXClickableTextField : public QLabel {
    Q_OBJECT
public:
    explicit OPXClickableTextField(QWidget *parent = nullptr);

    bool isClickable() const { return m_clickable; }
    void setClickable(bool clickable) { m_clickable = clickable; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool m_clickable = true;
};
