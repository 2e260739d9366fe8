/*
 * Draws the controls of a row and finds the helper's pictures. The level bar, link and hover
 * button hold display state or send signals; what a click means is left to the receiver. A
 * picture's name goes through OPXHelperImageSourceFor, which answers with a file or a theme icon
 * name, and OPXHelperImage makes the icon from it. The status bar picture takes a separate path,
 * chosen by how dark the panel is taken to be.
 */
#include "LoginHelper/ui/OPXRowControls.h"

#include "Platform/Foundation/Bundle.h"

#include <QFileInfo>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <cmath>

OPXColoredProgressIndicator::OPXColoredProgressIndicator(QWidget *parent) : QWidget(parent) {}

void OPXColoredProgressIndicator::setTint(int tint)
{
    m_tint = tint;
    // update() only schedules painting, so several setters called in a row cost one repaint.
    update();
}

void OPXColoredProgressIndicator::setDoubleValue(double value)
{
    m_value = value;
    update();
}

// Tints 0, 1 and 3 give red, green and orange; any other number, 2 included, gives blue.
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
    // Written as a negation so that NaN is turned away along with zero and negatives; a round cap
    // would otherwise leave a dot for an empty bar.
    if (!(value > 0))
        return std::nullopt;
    const double v = std::min(value, 1.0);
    // The 3 at either end leaves room for the round cap of the 6-wide pen. Width 264 and value 0.5
    // give a line from 3 to 258 × 0.5 + 3 = 132.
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
        // y is measured from the bottom: in a height of 10 the line lies at 7.
        painter.drawLine(QLineF(line->x1(), height() - line->y1(), line->x2(), height() - line->y2()));
    };
    // The full-length track goes first, so that the level is painted over it.
    stroke(1, palette().color(QPalette::Midlight));
    // A maximum of 0 draws the track alone and avoids the division.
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

namespace {

struct HelperImageRow {
    const char *themeNames; // space-separated, best first
    const char *resource;   // the drawn stand-in among the helper's resources
};

// Row pictures, row buttons and the badge: the desktop theme's icons first,
// the helper's own drawings where the theme has none.
const QHash<QString, HelperImageRow> &helperImages()
{
    static const QHash<QString, HelperImageRow> table{
        {QStringLiteral("DiskIcon"), {"drive-harddisk", "DiskIcon"}},
        {QStringLiteral("Disk"), {"drive-harddisk", "DiskIcon"}},
        {QStringLiteral("ProcessorIcon"), {"cpu utilities-system-monitor", "ProcessorIcon"}},
        {QStringLiteral("MemoryIcon"), {"memory", "MemoryIcon"}},
        {QStringLiteral("TrashIcon"), {"user-trash", "TrashIcon"}},
        {QStringLiteral("TrashCan"), {"user-trash", "TrashIcon"}},
        {QStringLiteral("DownloadsFolder"), {"folder-download", "DownloadsFolder"}},
        {QStringLiteral("Monitor"), {"edit-clear-all edit-clear", "ScanIcon"}},
        {QStringLiteral("CautionBadgeIcon"), {"dialog-warning", "CautionBadgeIcon"}},
    };
    return table;
}

QString resourceFile(const QString &name, const char *type)
{
    return tw::Bundle::mainBundle().pathForResource(name, QLatin1String(type));
}

} // namespace

OPXHelperImageSource OPXHelperImageSourceFor(const QString &name)
{
    // A PNG under the asked name wins over the theme and the table.
    if (const QString png = resourceFile(name, "png"); !png.isEmpty())
        return {png, QString()};
    const auto row = helperImages().constFind(name);
    if (row != helperImages().constEnd()) {
        // The first name the theme has is taken: ProcessorIcon tries cpu, then
        // utilities-system-monitor.
        for (const QString &theme : QString::fromLatin1(row->themeNames).split(QLatin1Char(' '))) {
            if (QIcon::hasThemeIcon(theme))
                return {QString(), theme};
        }
        // The drawing's name can differ from the asked one: Disk gives DiskIcon. If no path comes
        // back, both fields are empty and OPXHelperImage returns a null icon.
        return {resourceFile(QString::fromLatin1(row->resource), "svg"), QString()};
    }
    return {resourceFile(name, "svg"), QString()};
}

QIcon OPXHelperImage(const QString &name)
{
    const OPXHelperImageSource source = OPXHelperImageSourceFor(name);
    if (!source.themeName.isEmpty())
        return QIcon::fromTheme(source.themeName);
    if (!source.file.isEmpty())
        return QIcon(source.file);
    return {};
}

bool OPXPanelIsDark(const QString &currentDesktop, const QColor &windowColor)
{
    // GNOME's top bar is dark whatever the colour scheme of the windows;
    // other panels follow the desktop's palette.
    for (const QString &desktop : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // One match in the colon-separated list is enough, whatever the letter case: ubuntu:GNOME
        // matches at its first entry.
        if (desktop.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0
            || desktop.compare(QLatin1String("ubuntu"), Qt::CaseInsensitive) == 0)
            return true;
    }
    // Lightness runs from 0 to 255, so 127 counts as dark and 128 as light.
    return windowColor.lightness() < 128;
}

QString OPXStatusBarImageName(bool darkPanel)
{
    // The suffix is the opposite of the panel's shade.
    return darkPanel ? QStringLiteral("StatusBarIcon-light") : QStringLiteral("StatusBarIcon-dark");
}

QIcon OPXStatusBarImage(const QString &currentDesktop, const QColor &windowColor)
{
    const QString file = resourceFile(OPXStatusBarImageName(OPXPanelIsDark(currentDesktop, windowColor)), "svg");
    if (!file.isEmpty())
        return QIcon(file);
    // Outside the bundle: the product's icon in colour, legible on any panel.
    return OPXProductImage();
}

QIcon OPXProductImage()
{
    const QString file = resourceFile(QStringLiteral("Tidewell"), "svg");
    return file.isEmpty() ? QIcon() : QIcon(file);
}
