/*
 * Finds an image by name in three stages, taking the first that answers: the bundled PNG, the
 * theme's icon, then a picture painted here. The pixmap and icon lookups share the helpers for the
 * first and last stage and differ in the middle one, where a pixmap needs a fixed size. Bundled
 * and drawn images keep their own size whatever the caller asks for.
 */
#include "core/ui/Controls/OPXNamedImage.h"

#include "Platform/Desktop/ui/ThemeIcon.h"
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
    // A point drawn with a round cap becomes a dot as wide as the pen, here 3 pixels.
    painter.drawPoint(QPointF(16, 24));
    return pixmap;
}

QPixmap blankCanvas(int size)
{
    QPixmap pixmap(size, size);
    // A new QPixmap holds undefined pixels, so it has to be filled before shapes that cover only
    // part of it are painted.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A filled circle with a white tick: nothing was found.
QPixmap greenTick()
{
    QPixmap pixmap = blankCanvas(48);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(76, 175, 80));
    painter.drawEllipse(QRectF(2, 2, 44, 44));
    painter.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // drawPath() fills as well as strokes, so the green brush is cleared to leave only the white
    // line.
    painter.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(14, 25);
    tick.lineTo(21, 32);
    tick.lineTo(34, 17);
    painter.drawPath(tick);
    return pixmap;
}

// A filled yellow circle with an exclamation mark: items were found.
QPixmap warningYellowCircle()
{
    QPixmap pixmap = blankCanvas(48);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(245, 190, 40));
    painter.drawEllipse(QRectF(2, 2, 44, 44));
    painter.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(24, 12), QPointF(24, 27));
    painter.drawPoint(QPointF(24, 35));
    return pixmap;
}
} // namespace

QColor OPXPlaceholderTint(int group)
{
    static const QColor tints[] = {
        QColor(52, 152, 219),  // status
        QColor(231, 76, 60),   // security
        QColor(39, 174, 96),   // fast cleaning
        QColor(142, 68, 173),  // optimisation
        QColor(243, 156, 18),  // laptop
    };
    constexpr int count = int(sizeof(tints) / sizeof(tints[0]));
    // In C++ a remainder takes the sign of the dividend, so adding count lifts negatives into
    // range: -1 stays -1, then becomes 4, the last tint; 7 gives 2.
    return tints[((group % count) + count) % count];
}

QPixmap OPXPlaceholderImage(const QString &title, const QColor &tint, int size)
{
    if (size <= 0)
        return {};
    QPixmap pixmap = blankCanvas(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF square(0.5, 0.5, size - 1.0, size - 1.0);
    const qreal radius = size * 0.22;
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(square, radius, radius);

    // Trimming first keeps a leading space from being taken as the letter; a blank title leaves
    // the plain square.
    const QString trimmed = title.trimmed();
    if (!trimmed.isEmpty()) {
        QFont font = painter.font();
        font.setBold(true);
        // Qt rejects a pixel size of 0, which size 1 would give, as int(0.58) is 0. At size 48 the
        // font is set to 27 pixels.
        font.setPixelSize(qMax(1, int(size * 0.58)));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(square, Qt::AlignCenter, trimmed.left(1).toUpper());
    }
    return pixmap;
}

namespace {
QPixmap bundledImage(const QString &name)
{
    const QString path = tw::Bundle::mainBundle().pathForResource(name, QStringLiteral("png"));
    // A file that is found but fails to load also gives a null pixmap, so callers go on to the
    // next stage either way.
    return path.isEmpty() ? QPixmap() : QPixmap(path);
}

QPixmap drawnImage(const QString &name)
{
    if (name == QLatin1String("exclamation-mark-triangle"))
        return warningTriangle();
    if (name == QLatin1String("GreenTick"))
        return greenTick();
    if (name == QLatin1String("WarningYellowCircle"))
        return warningYellowCircle();
    if (name == QLatin1String("quick-cleanup-logo"))
        return OPXPlaceholderImage(QStringLiteral("Q"), OPXPlaceholderTint(2), 64);
    return {};
}
} // namespace

QPixmap OPXImageNamed(const QString &name, int size)
{
    if (name.isEmpty())
        return {};
    const QPixmap bundled = bundledImage(name);
    if (!bundled.isNull())
        return bundled;
    const QIcon themed = tw::themeIcon(name);
    // A size of 0 or less skips the theme and goes on to the drawn images.
    if (!themed.isNull() && size > 0) {
        // A theme that has the icon only in smaller bitmaps gives its largest
        // one, centred at the size asked for rather than blurred up to it.
        const QPixmap pixmap = themed.pixmap(QSize(size, size));
        if (pixmap.width() >= size && pixmap.height() >= size)
            return pixmap;
        QPixmap canvas(size, size);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        // A 48-pixel icon asked for at 128 lands at offset 40 on each axis.
        painter.drawPixmap((size - pixmap.width()) / 2, (size - pixmap.height()) / 2, pixmap);
        return canvas;
    }
    return drawnImage(name);
}

QIcon OPXIconNamed(const QString &name)
{
    if (name.isEmpty())
        return {};
    const QPixmap bundled = bundledImage(name);
    if (!bundled.isNull())
        return QIcon(bundled);
    const QIcon themed = tw::themeIcon(name);
    // The icon is handed on whole, so it can still pick a bitmap for whatever size it is drawn at.
    if (!themed.isNull())
        return themed;
    const QPixmap drawn = drawnImage(name);
    return drawn.isNull() ? QIcon() : QIcon(drawn);
}
