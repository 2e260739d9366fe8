#pragma once
// The base of the application's plain views: fills what it redraws with an
// optional background colour. Subclasses paint in drawRect, calling the
// inherited drawRect where the order matters. Main thread.

#include <QColor>
#include <QWidget>

class QPainter;

class OPXView : public QWidget {
    Q_OBJECT
public:
    explicit OPXView(QWidget *parent = nullptr);

    // An invalid colour means no fill.
    QColor backgroundColor() const { return m_backgroundColor; }
    // Stores the colour and redraws the whole view.
    void setBackgroundColor(const QColor &color);

protected:
    // Paints the view; `dirty` is the area being redrawn (widget coordinates).
    virtual void drawRect(QPainter &painter, const QRectF &dirty);
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_backgroundColor;
};
