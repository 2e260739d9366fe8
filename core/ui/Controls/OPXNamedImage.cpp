#include "core/ui/Controls/OPXNamedImage.h"

#include "Platform/Foundation/Bundle.h"

#include <QPainter>
#include <QPainterPath>

namespace {
QPixmap warningTriangle()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(16, 3);
    triangle.lineTo(30, 28);
    triangle.lineTo(2, 28);
    triangle.closeSubpath();
    painter.fillPath(triangle, QColor(245, 190, 40));
    painter.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(16, 11), QPointF(16, 19));
    painter.drawPoint(QPointF(16, 24));
    return pixmap;
}
} // namespace

QPixmap OPXImageNamed(const QString &name)
{
    if (name.isEmpty())
        return {};
    const QString path = tw::Bundle::mainBundle().pathForResource(name, QStringLiteral("png"));
    if (!path.isEmpty()) {
        QPixmap pixmap(path);
        if (!pixmap.isNull())
            return pixmap;
    }
    if (name == QLatin1String("exclamation-mark-triangle"))
        return warningTriangle();
    return {};
}
