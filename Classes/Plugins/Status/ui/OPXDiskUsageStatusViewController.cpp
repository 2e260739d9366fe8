#include "Classes/Plugins/Status/ui/OPXDiskUsageStatusViewController.h"

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupManager.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "core/Design/OPXDesignDefines.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QHorizontalStackedBarSeries>
#include <QLegend>
#include <QStorageInfo>
#include <QValueAxis>

OPXDiskUsageStatusViewController::OPXDiskUsageStatusViewController(QObject *parent)
    : OPXBaseStatusViewController(parent)
    , m_volumeSource([] {
        const QStorageInfo root(QStringLiteral("/"));
        return Volume{quint64(std::max<qint64>(root.bytesTotal(), 0)), quint64(std::max<qint64>(root.bytesFree(), 0))};
    })
{
    auto *chart = new QChart;
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->legend()->setAlignment(Qt::AlignBottom);
    auto *series = new QHorizontalStackedBarSeries;
    m_used = new QBarSet(tw::localizedString(QStringLiteral("Used Space:")));
    m_used->setColor(OPXToQColor(OPXDesignDefines::secondMainThemeColor()));
    m_junk = new QBarSet(tw::localizedString(QStringLiteral("Junk Files:")));
    m_junk->setColor(OPXToQColor(OPXDesignDefines::redColor()));
    m_free = new QBarSet(tw::localizedString(QStringLiteral("Free Space:")));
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
}

OPXDiskUsageStatusViewController::~OPXDiskUsageStatusViewController()
{
    tw::NotificationCenter::defaultCenter().removeObserver(this);
}

OPXDiskUsageStatusViewController::Parts OPXDiskUsageStatusViewController::partsFor(const Volume &volume, quint64 junk)
{
    Parts parts;
    const double size = double(volume.size);
    parts.free = double(volume.free);
    parts.junk = double(junk);
    parts.used = std::max(0.0, size - parts.free - parts.junk);
    if (junk != 0 && parts.junk < size * 0.01)
        parts.junk = size * 0.01;
    return parts;
}

void OPXDiskUsageStatusViewController::update()
{
    const quint64 junk = qcManager() ? qcManager()->itemsSize() : 0;
    m_parts = partsFor(m_volumeSource ? m_volumeSource() : Volume{}, junk);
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
