#include "Classes/Plugins/Status/ui/OPXDiskUsageStatusViewController.h"

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupManager.h"
#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPreferences.h"
#include "Common/LUNByteCountFormatter.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Hardware/Volumes.h"
#include "core/Design/OPXDesignDefines.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QHorizontalStackedBarSeries>
#include <QLegend>
#include <QValueAxis>

#include <cmath>

OPXDiskUsageStatusViewController::OPXDiskUsageStatusViewController(QObject *parent)
    : OPXBaseStatusViewController(parent)
    , m_volumeSource([] {
        const std::optional<tw::FileSystemSize> root = tw::fileSystemSize(QStringLiteral("/"));
        return root ? Volume{root->total, root->free} : Volume{};
    })
{
    auto *chart = new QChart;
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->legend()->setAlignment(Qt::AlignBottom);
    auto *series = new QHorizontalStackedBarSeries;
    m_usedLabel = tw::localizedString(QStringLiteral("Used Space:"));
    m_junkLabel = tw::localizedString(QStringLiteral("Junk Files:"));
    m_freeLabel = tw::localizedString(QStringLiteral("Free Space:"));
    m_used = new QBarSet(m_usedLabel);
    m_used->setColor(OPXToQColor(OPXDesignDefines::secondMainThemeColor()));
    m_junk = new QBarSet(m_junkLabel);
    m_junk->setColor(OPXToQColor(OPXDesignDefines::redColor()));
    m_free = new QBarSet(m_freeLabel);
    m_free->setColor(QColor(230, 230, 230));
    for (QBarSet *set : {m_used, m_junk, m_free}) {
        *set << 0;
        set->setBorderColor(Qt::transparent);
        series->append(set);
    }
    series->setBarWidth(0.6);
    chart->addSeries(series);
    auto *values = new QValueAxis;
    values->setVisible(false);
    auto *categories = new QBarCategoryAxis;
    categories->append(QStringLiteral("/"));
    categories->setVisible(false);
    chart->addAxis(values, Qt::AlignBottom);
    chart->addAxis(categories, Qt::AlignLeft);
    series->attachAxis(values);
    series->attachAxis(categories);
    setGraph(chart);

    tw::NotificationCenter &center = tw::NotificationCenter::defaultCenter();
    for (const QString &name : {OPXQuickCleanupPlugin::kPluginDidStartNotification,
                                OPXQuickCleanupPlugin::kPluginDidStopNotification})
        center.addObserver(this, name, nullptr, [this](const tw::Notification &) { update(); });
    update();
}

OPXDiskUsageStatusViewController::~OPXDiskUsageStatusViewController()
{
    tw::NotificationCenter::defaultCenter().removeObserver(this);
}

OPXDiskUsageStatusViewController::Parts OPXDiskUsageStatusViewController::legendPartsFor(const Volume &volume,
                                                                                       quint64 junk)
{
    Parts parts;
    parts.free = double(volume.free);
    parts.junk = double(junk);
    parts.used = std::max(0.0, double(volume.size) - parts.free - parts.junk);
    return parts;
}

OPXDiskUsageStatusViewController::Parts OPXDiskUsageStatusViewController::partsFor(const Volume &volume, quint64 junk)
{
    Parts parts = legendPartsFor(volume, junk);
    const double size = double(volume.size);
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

QString OPXDiskUsageStatusViewController::legendTitle(const QString &label, double bytes)
{
    const QString size = bytes > 0 ? byteCountText(bytes) : tw::localizedString(QStringLiteral("Unknown"));
    return label + QLatin1Char(' ') + size;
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

void OPXDiskUsageStatusViewController::update()
{
    const quint64 junk = junkSize();
    const Volume volume = this->volume();
    m_parts = partsFor(volume, junk);
    const Parts legend = legendPartsFor(volume, junk);
    m_used->setLabel(legendTitle(m_usedLabel, legend.used));
    m_junk->setLabel(legendTitle(m_junkLabel, legend.junk));
    m_free->setLabel(legendTitle(m_freeLabel, legend.free));
    m_used->replace(0, m_parts.used);
    m_junk->replace(0, m_parts.junk);
    m_free->replace(0, m_parts.free);
    if (QChart *chart = graph()) {
        const QList<QAbstractAxis *> axes = chart->axes(Qt::Horizontal);
        if (!axes.isEmpty()) {
            const double total = m_parts.used + m_parts.junk + m_parts.free;
            axes.first()->setRange(0.0, total > 0 ? total : 1.0);
        }
    }
}
