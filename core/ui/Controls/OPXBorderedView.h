#pragma once
// A view with a border of a colour and width and rounded corners that clip
// its content.

#include <QWidget>

class OPXBorderedView : public QWidget {
    Q_OBJECT
public:
    explicit OPXBorderedView(QWidget *parent = nullptr);

    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateMask();

    QColor m_borderColor = Qt::black;
    double m_borderWidth = 0;
    double m_cornerRadius = 0;
};
