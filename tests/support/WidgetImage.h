#pragma once
// Draws a widget offscreen for tests that check its pixels. Header-only, so
// only the widget test programs need QtWidgets.

#include <QImage>
#include <QWidget>

namespace tw::test {

// The widget and its children on a transparent image, as ARGB32.
inline QImage render(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace tw::test
