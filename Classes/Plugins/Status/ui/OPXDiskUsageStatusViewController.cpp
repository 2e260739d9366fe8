/*
 * Draws the startup volume as one horizontal bar of used, junk and free space, with a hand-made
 * legend below it. update() reads the volume and the junk size, then derives two sets of figures:
 * exact ones for the legend and adjusted ones for the bar, where a small junk share is widened to
 * stay visible. Clean-up notifications and the constructor call update(), while a change of the
 * chart's geometry only lays the legend out again. Used, junk, free is the order shared by the
 * colours, bar sets, swatches and titles, which are matched by index.
 */
#include "Classes/Plugins/Status/ui/OPXDiskUsageStatusViewController.h"

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupManager.h"
#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPreferences.h"
#include "Common/LUNByteCountFormatter.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Hardware/DiskFigures.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QGraphicsRectItem>
#include <QGraphicsTextItem>
#include <QPen>
#include <QHorizontalStackedBarSeries>
#include <QLegend>
#include <QValueAxis>

#include <cmath>

OPXDiskUsageStatusViewController::OPXDiskUsageStatusViewController(QObject *parent)
    : OPXBaseStatusViewController(parent)
    , m_volumeSource([] {
        // Without figures for the volume an all-default Volume is used, and update() then falls
        // back to a fixed axis range.
        const std::optional<tw::DiskFigures> root = tw::startupVolumeFigures();
        return root ? Volume{root->size, root->free, root->used} : Volume{};
    })
{
    auto *chart = new QChart;
    chart->setBackgroundVisible(false);
    // Room below the plot area for the legend row.
    chart->setMargins(QMargins(0, 0, 0, kLegendRowHeight));
    // The built-in legend is hidden because the titles need a bold label beside a regular size;
    // the items made below replace it.
    chart->legend()->hide();
    auto *series = new QHorizontalStackedBarSeries;
    m_usedLabel = tw::localizedString(QStringLiteral("Used Space:"));
    m_junkLabel = tw::localizedString(QStringLiteral("Junk Files:"));
    m_freeLabel = tw::localizedString(QStringLiteral("Free Space:"));
    m_used = new QBarSet(m_usedLabel);
    m_junk = new QBarSet(m_junkLabel);
    m_free = new QBarSet(m_freeLabel);
    const QList<QColor> colors = segmentColors();
    int index = 0;
    // Each set gets one value at the start, because update() replaces the value at index 0 and
    // does not append.
    for (QBarSet *set : {m_used, m_junk, m_free}) {
        *set << 0;
        set->setColor(colors.at(index++));
        set->setPen(QPen(Qt::gray, 1));
        series->append(set);
    }
    series->setBarWidth(0.6);
    chart->addSeries(series);
    auto *values = new QValueAxis;
    values->setVisible(false);
    auto *categories = new QBarCategoryAxis;
    categories->append(QStringLiteral("/"));
    categories->setVisible(false);
    // Both axes must belong to the chart before the series can be attached to them. The chart
    // takes ownership of the axes and the series, and the series owns its sets.
    chart->addAxis(values, Qt::AlignBottom);
    chart->addAxis(categories, Qt::AlignLeft);
    series->attachAxis(values);
    series->attachAxis(categories);

    // The legend: one entry per segment, a swatch and a title whose label is
    // bold; three columns in one row, centred below the bar.
    for (int i = 0; i < 3; ++i) {
        auto *swatch = new QGraphicsRectItem(chart);
        swatch->setPen(QPen(Qt::darkGray, 1));
        swatch->setBrush(colors.at(i));
        auto *title = new QGraphicsTextItem(chart);
        m_legendSwatches.append(swatch);
        m_legendTexts.append(title);
    }
    // The legend items are placed by hand, so they have to follow each change of the chart's size.
    connect(chart, &QChart::geometryChanged, this, &OPXDiskUsageStatusViewController::layoutLegend);
    setGraph(chart);

    tw::NotificationCenter &center = tw::NotificationCenter::defaultCenter();
    for (const QString &name : {OPXQuickCleanupPlugin::kPluginDidStartNotification,
                                OPXQuickCleanupPlugin::kPluginDidStopNotification})
        center.addObserver(this, name, nullptr, [this](const tw::Notification &) { update(); });
    // A clean-up takes its items out of the found junk: what is left is the
    // junk from now on, also as the last result. Cleaners report removals
    // from their worker threads, so the figure is redrawn on this one.
    center.addObserver(
        this, OPXQuickCleanupPlugin::kPluginDidRemoveItemNotification, nullptr,
        [this](const tw::Notification &) {
            // Storing the figure first means that junkSize(), called by update(), finds the new
            // size even while the manager does not count as completed and the stored result is
            // used.
            if (OPXQuickCleanupManager *manager = qcManager())
                OPXQuickCleanupPreferences::setLastScanResult(manager->itemsSize());
            update();
        },
        /*queued=*/true);
    update();
}

OPXDiskUsageStatusViewController::~OPXDiskUsageStatusViewController()
{
    // The observers capture this object and must not outlive it.
    tw::NotificationCenter::defaultCenter().removeObserver(this);
}

OPXDiskUsageStatusViewController::Parts OPXDiskUsageStatusViewController::legendPartsFor(const Volume &volume,
                                                                                       quint64 junk)
{
    Parts parts;
    parts.free = double(volume.free);
    parts.junk = double(junk);
    // Junk is part of the used space, so it is taken out to avoid counting it twice: 600 used with
    // 5 junk leaves 595. Junk larger than the used figure gives 0, not a negative segment.
    parts.used = std::max(0.0, double(volume.used) - parts.junk);
    return parts;
}

OPXDiskUsageStatusViewController::Parts OPXDiskUsageStatusViewController::partsFor(const Volume &volume, quint64 junk)
{
    Parts parts = legendPartsFor(volume, junk);
    const double size = double(volume.whole());
    // Junk under 1 % is drawn as 1 %, at the cost of the used segment. For a volume of 1000 with
    // 400 free and 5 junk, junk becomes 10 and used 1000 - 10 - 400 = 590, so the bar still adds
    // up to 1000. Junk of exactly 0 is not widened.
    if (junk != 0 && parts.junk < size * 0.01) {
        parts.junk = std::floor(size * 0.01);
        parts.used = std::max(0.0, size - parts.junk - parts.free);
    }
    return parts;
}

QString OPXDiskUsageStatusViewController::byteCountText(double bytes)
{
    return LUNByteCountFormatter::stringFromByteCount(qint64(bytes), kByteCountStyle);
}

QString OPXDiskUsageStatusViewController::legendSize(double bytes)
{
    // 0 is shown as "Unknown", so a volume without figures does not read as having no space.
    return bytes > 0 ? byteCountText(bytes) : tw::localizedString(QStringLiteral("Unknown"));
}

QString OPXDiskUsageStatusViewController::legendTitle(const QString &label, double bytes)
{
    return label + QLatin1Char(' ') + legendSize(bytes);
}

QString OPXDiskUsageStatusViewController::attributedLegendTitle(const QString &label, double bytes)
{
    // The same words as legendTitle(), with the label in bold; both parts are escaped because the
    // result is set as HTML.
    return QStringLiteral("<b>%1</b> %2").arg(label.toHtmlEscaped(), legendSize(bytes).toHtmlEscaped());
}

QList<QColor> OPXDiskUsageStatusViewController::segmentColors()
{
    return {QColor::fromRgbF(0.27f, 0.72f, 0.59f), QColor::fromRgbF(1.0f, 89.0f / 255.0f, 93.0f / 255.0f),
            QColor(Qt::white)};
}

OPXDiskUsageStatusViewController::Range OPXDiskUsageStatusViewController::rangeFor(quint64 total)
{
    // Computed in single precision, as the bar always was.
    const float size = float(total);
    // Leaves 0.1 % of room at each end so that the outline of the bar is not cut: a total of 1000
    // gives -1 to 1001.
    const float location = size * -0.001f;
    const float length = size * 1.002f;
    return {double(location), double(location) + double(length)};
}

void OPXDiskUsageStatusViewController::layoutLegend()
{
    QChart *chart = graph();
    if (!chart)
        return;
    const QRectF area = chart->rect();
    const double column = area.width() / 3.0;
    const double swatchSize = 12;
    for (int i = 0; i < m_legendTexts.size(); ++i) {
        QGraphicsTextItem *title = m_legendTexts.at(i);
        const QSizeF size = title->boundingRect().size();
        const double entryWidth = swatchSize + 6 + size.width();
        // An entry is centred in its column: with a width of 600 and a title of 100, the entry is
        // 118 wide and starts 41 into its column of 200. An entry wider than the column starts at
        // the column's left edge.
        const double x = area.left() + column * i + std::max(0.0, (column - entryWidth) / 2);
        // The row is the strip that the bottom margin set in the constructor keeps free; swatch
        // and title are each centred in it by their own height.
        const double y = area.bottom() - kLegendRowHeight + (kLegendRowHeight - size.height()) / 2;
        m_legendSwatches.at(i)->setRect(x, area.bottom() - kLegendRowHeight + (kLegendRowHeight - swatchSize) / 2,
                                        swatchSize, swatchSize);
        title->setPos(x + swatchSize + 6, y);
    }
}

quint64 OPXDiskUsageStatusViewController::junkSize() const
{
    // Until this session's scan completes, the last completed scan's
    // finding stands (also after a relaunch).
    if (OPXQuickCleanupManager *manager = qcManager(); manager && manager->isCompleted())
        return manager->itemsSize();
    return OPXQuickCleanupPreferences::lastScanResult();
}

OPXDiskUsageStatusViewController::Volume OPXDiskUsageStatusViewController::volume() const
{
    return m_volumeSource ? m_volumeSource() : Volume{};
}

QStringList OPXDiskUsageStatusViewController::legendTitles() const
{
    return {m_used->label(), m_junk->label(), m_free->label()};
}

QStringList OPXDiskUsageStatusViewController::legendTitlesHtml() const
{
    QStringList titles;
    // toHtml() answers the whole document Qt builds around the text, not just the string passed to
    // setHtml().
    for (const QGraphicsTextItem *title : m_legendTexts)
        titles.append(title->toHtml());
    return titles;
}

void OPXDiskUsageStatusViewController::update()
{
    const quint64 junk = junkSize();
    // The local variable hides the method of the same name, hence the explicit this.
    const Volume volume = this->volume();
    m_parts = partsFor(volume, junk);
    // The legend states the real sizes, while the bar uses m_parts, whose junk and used figures
    // may have been shifted.
    const Parts legend = legendPartsFor(volume, junk);
    m_used->setLabel(legendTitle(m_usedLabel, legend.used));
    m_junk->setLabel(legendTitle(m_junkLabel, legend.junk));
    m_free->setLabel(legendTitle(m_freeLabel, legend.free));
    const QStringList labels{m_usedLabel, m_junkLabel, m_freeLabel};
    const double sizes[] = {legend.used, legend.junk, legend.free};
    for (int i = 0; i < m_legendTexts.size(); ++i)
        m_legendTexts.at(i)->setHtml(attributedLegendTitle(labels.at(i), sizes[i]));
    // New texts have new widths, so the entries are centred again even though the chart's size is
    // unchanged.
    layoutLegend();
    m_used->replace(0, m_parts.used);
    m_junk->replace(0, m_parts.junk);
    m_free->replace(0, m_parts.free);
    if (QChart *chart = graph()) {
        const QList<QAbstractAxis *> axes = chart->axes(Qt::Horizontal);
        if (!axes.isEmpty()) {
            const Range range = rangeFor(volume.whole());
            // A total of 0 gives an empty range, so the axis gets 0 to 1 instead.
            if (range.to > range.from)
                axes.first()->setRange(range.from, range.to);
            else
                axes.first()->setRange(0.0, 1.0);
        }
    }
}
