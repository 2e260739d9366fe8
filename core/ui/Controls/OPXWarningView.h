#pragma once
// A warning strip: a 32-point warning triangle and a message centred
// vertically beside it.

#include <QWidget>

class QLabel;

class OPXWarningView : public QWidget {
    Q_OBJECT
public:
    explicit OPXWarningView(int width = 300, QWidget *parent = nullptr);

    QLabel *imageView() const { return m_imageView; }
    QLabel *textField() const { return m_textField; }
    QString message() const;
    void setMessage(const QString &message);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *m_imageView;
    QLabel *m_textField;
};
