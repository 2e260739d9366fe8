#include "LoginHelper/ui/OPXRowControls.h"

#include "Platform/Foundation/Bundle.h"

#include <QFileInfo>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

OPXColoredProgressIndicator::OPXColoredProgressIndicator(QWidget *parent) : QWidget(parent) {}

void OPXColoredProgressIndicator::setTint(int tint)
{
    m_tint = tint;
    update();
}

void OPXColoredProgressIndicator::setDoubleValue(double value)
{
    m_value = value;
    update();
}

QColor OPXColoredProgressIndicator::colorForTint(int tint)
{
    switch (tint) {
    case 0:
        return QColor(255, 59, 48);
    case 1:
        return QColor(40, 205, 65);
    case 3:
        return QColor(255, 149, 0);
    default:
        return QColor(12, 98, 254);
    }
}

std::optional<QLineF> OPXColoredProgressIndicator::strokeForValue(double width, double value)
{
    if (!(value > 0))
        return std::nullopt;
    const double v = std::min(value, 1.0);
    return QLineF(3, 3, (width - 6) * v + 3, 3);
}

void OPXColoredProgressIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    auto stroke = [&](double value, const QColor &color) {
        const auto line = strokeForValue(width(), value);
        if (!line)
            return;
        QPen pen(color, 6, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(QLineF(line->x1(), height() - line->y1(), line->x2(), height() - line->y2()));
    };
    stroke(1, palette().color(QPalette::Midlight));
    stroke(m_max > 0 ? m_value / m_max : 0, colorForTint(m_tint));
}

OPXLinkTextField::OPXLinkTextField(QWidget *parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor::fromRgbF(0, 0.4, 0.2));
    setPalette(p);
}

void OPXLinkTextField::setStringValue(const QString &text)
{
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setText(text);
}

void OPXLinkTextField::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    if (isEnabled())
        emit clicked();
}

OPXHoverButton::OPXHoverButton(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setIconSize(QSize(16, 16));
}

void OPXHoverButton::enterEvent(QEnterEvent *event)
{
    QToolButton::enterEvent(event);
    emit hovered();
}

void OPXHoverButton::leaveEvent(QEvent *event)
{
    QToolButton::leaveEvent(event);
    emit unhovered();
}

QIcon OPXHelperImage(const QString &name)
{
    const QString file = tw::Bundle::mainBundle().pathForResource(name, QStringLiteral("png"));
    if (!file.isEmpty())
        return QIcon(file);
    static const QHash<QString, QString> themed{
        {QStringLiteral("DiskIcon"), QStringLiteral("drive-harddisk")},
        {QStringLiteral("Disk"), QStringLiteral("drive-harddisk")},
        {QStringLiteral("TrashIcon"), QStringLiteral("user-trash")},
        {QStringLiteral("TrashCan"), QStringLiteral("user-trash")},
        {QStringLiteral("DownloadsFolder"), QStringLiteral("folder-download")},
        {QStringLiteral("CautionBadgeIcon"), QStringLiteral("dialog-warning")},
        {QStringLiteral("ProcessorIcon"), QStringLiteral("utilities-system-monitor")},
        {QStringLiteral("MemoryIcon"), QStringLiteral("utilities-system-monitor")},
        {QStringLiteral("Monitor"), QStringLiteral("utilities-system-monitor")},
    };
    const QString themeName = themed.value(name);
    if (!themeName.isEmpty() && QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    // A drawn mark: a rounded square with the name's initial.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = name == QLatin1String("CautionBadgeIcon") ? QColor(255, 149, 0) : QColor(90, 90, 90);
    painter.setPen(QPen(ink, 2));
    painter.drawRoundedRect(QRectF(3, 3, 26, 26), 6, 6);
    QFont font = painter.font();
    font.setPixelSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter,
                     name == QLatin1String("CautionBadgeIcon") ? QStringLiteral("!") : name.left(1));
    return QIcon(pixmap);
}
