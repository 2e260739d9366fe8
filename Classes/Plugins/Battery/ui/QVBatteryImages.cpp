/*
 * Finds a picture for a name by trying sources in a fixed order: the bundled image, a drawn
 * battery if the name is a number, the desktop theme's icon, and last a drawn battery or a
 * lettered placeholder. The order matters, since a bundled image replaces whatever the later steps
 * would give. Nothing is cached here, so a drawn image is painted anew on each call.
 */
#include "Classes/Plugins/Battery/ui/QVBatteryImages.h"

#include "core/ui/Controls/OPXNamedImage.h"

#include <QHash>
#include <QIcon>
#include <QPainter>

namespace {

// Gives an empty string for a name not in the table, which the caller takes as "no theme icon".
QString themeIconFor(const QString &name)
{
    static const QHash<QString, QString> icons = {
        {QStringLiteral("brightnessControlIcon"), QStringLiteral("display-brightness")},
        {QStringLiteral("VolumeControlIcon"), QStringLiteral("audio-volume-high")},
        {QStringLiteral("wifi-icon"), QStringLiteral("network-wireless")},
        {QStringLiteral("bluetoothControlIcon"), QStringLiteral("bluetooth")},
        {QStringLiteral("wifi_bluethoot-marketing"), QStringLiteral("network-wireless")},
        {QStringLiteral("SmallBatteryImage"), QStringLiteral("battery")},
        {QStringLiteral("vilkaImage"), QStringLiteral("ac-adapter")},
        {QStringLiteral("BatteryOptimizationDirectoryImage"), QStringLiteral("folder")},
        {QStringLiteral("battery_128x128"), QStringLiteral("battery")},
        {QStringLiteral("Battery_cleaner_icon24x24"), QStringLiteral("battery")},
    };
    return icons.value(name);
}

} // namespace

QPixmap QVDrawnBatteryImage(int percent, bool charging, int size)
{
    percent = std::clamp(percent, 0, 100);
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(size * 0.08, size * 0.28, size * 0.78, size * 0.44);
    const QRectF tip(body.right(), size * 0.40, size * 0.08, size * 0.20);
    painter.setPen(QPen(QColor(90, 90, 90), std::max(1.0, size / 24.0)));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(body, size * 0.06, size * 0.06);
    painter.setBrush(QColor(90, 90, 90));
    painter.drawRect(tip);
    // The level is measured inside the outline: at size 48 the body is 37.44 wide, less 2.4 on
    // either side leaves 32.64, and 50 percent fills 16.32 of it.
    const QRectF inside = body.adjusted(size * 0.05, size * 0.05, -size * 0.05, -size * 0.05);
    QRectF fill = inside;
    fill.setWidth(inside.width() * percent / 100.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(percent <= 20 ? QColor(214, 58, 48) : QColor(76, 175, 80));
    painter.drawRect(fill);
    if (charging) {
        painter.setBrush(QColor(250, 200, 40));
        const QPointF c = inside.center();
        const qreal u = inside.height() / 2;
        const QPolygonF bolt({{c.x() + u * 0.2, c.y() - u}, {c.x() - u * 0.5, c.y() + u * 0.1},
                              {c.x(), c.y() + u * 0.1}, {c.x() - u * 0.2, c.y() + u},
                              {c.x() + u * 0.5, c.y() - u * 0.1}, {c.x(), c.y() - u * 0.1}});
        painter.drawPolygon(bolt);
    }
    return pixmap;
}

QPixmap QVBatteryImageNamed(const QString &name, int size)
{
    QString base = name;
    if (base.endsWith(QLatin1String(".png")))
        base.chop(4);
    // A bundled image is returned as it comes; `size` is not applied to it.
    const QPixmap bundled = OPXImageNamed(base);
    if (!bundled.isNull())
        return bundled;
    bool isNumber = false;
    const int percent = base.toInt(&isNumber);
    // A number is drawn at 32 pixels or more, so "50.png" with the default size of 16 gives a 32
    // pixel image. A number outside 0 to 100 is clamped by the drawing.
    if (isNumber)
        return QVDrawnBatteryImage(percent, false, std::max(size, 32));
    // These names fall back to a battery drawn at 80 percent, a fixed picture and not the real
    // charge, where other names get a placeholder.
    if (base == QLatin1String("SmallBatteryImage") || base == QLatin1String("battery_128x128")
        || base == QLatin1String("Battery_cleaner_icon24x24")) {
        const QIcon icon = QIcon::fromTheme(themeIconFor(base));
        return icon.isNull() ? QVDrawnBatteryImage(80, false, size) : icon.pixmap(size, size);
    }
    const QString themeName = themeIconFor(base);
    if (!themeName.isEmpty()) {
        const QIcon icon = QIcon::fromTheme(themeName);
        if (!icon.isNull())
            return icon.pixmap(size, size);
    }
    return base.isEmpty() ? QPixmap() : OPXPlaceholderImage(base, OPXPlaceholderTint(3), size);
}
