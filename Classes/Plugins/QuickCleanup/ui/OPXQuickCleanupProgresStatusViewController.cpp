/*
 * Draws progress as one horizontal bar laid over another in a Qt chart. The constructor builds the
 * bars and hidden axes once; afterwards update() changes only the axis range and the two bar
 * values. The counter setters and reset() just store numbers, so update() must follow them for the
 * graph to change.
 */
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupProgresStatusViewController.h"

#include "core/Design/OPXDesignDefines.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QHorizontalBarSeries>
#include <QLinearGradient>
#include <QValueAxis>

OPXQuickCleanupProgresStatusViewController::OPXQuickCleanupProgresStatusViewController(QObject *parent)
    : OPXBaseStatusViewController(parent)
{
    auto *chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));

    // Two series on the same axes overlap: the track below, the fill above.
    auto *trackSeries = new QHorizontalBarSeries;
    // Each bar set gets one starting value because update() uses replace() on index 0, which needs
    // an existing entry.
    m_track = new QBarSet(QString());
    m_track->setColor(Qt::white);
    m_track->setBorderColor(Qt::gray);
    *m_track << 0;
    trackSeries->append(m_track);
    trackSeries->setBarWidth(0.6);
    auto *fillSeries = new QHorizontalBarSeries;
    m_fill = new QBarSet(QString());
    QLinearGradient gradient(0, 0, 0, 1);
    // Object mode measures the gradient from 0 to 1 within the bar itself, so it spans the bar's
    // height whatever its size.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(1.0, OPXToQColor(OPXDesignDefines::mainThemeColor()));
    gradient.setColorAt(0.0, OPXToQColor(OPXDesignDefines::secondMainThemeColor()));
    m_fill->setBrush(gradient);
    m_fill->setPen(Qt::NoPen);
    *m_fill << 0;
    fillSeries->append(m_fill);
    fillSeries->setBarWidth(0.6);
    chart->addSeries(trackSeries);
    chart->addSeries(fillSeries);

    m_axis = new QValueAxis;
    m_axis->setVisible(false);
    auto *categories = new QBarCategoryAxis;
    categories->append(QStringLiteral("0"));
    categories->setVisible(false);
    // The axes must belong to the chart before a series can be attached to them.
    chart->addAxis(m_axis, Qt::AlignBottom);
    chart->addAxis(categories, Qt::AlignLeft);
    for (QAbstractSeries *series : chart->series()) {
        series->attachAxis(m_axis);
        series->attachAxis(categories);
    }
    setGraph(chart);
    update();
}

void OPXQuickCleanupProgresStatusViewController::setQcManager(std::shared_ptr<OPXQuickCleanupManager> manager)
{
    OPXBaseStatusViewController::setQcManager(std::move(manager));
    update();
}

void OPXQuickCleanupProgresStatusViewController::reset()
{
    m_completed = 0;
}

void OPXQuickCleanupProgresStatusViewController::update()
{
    // With 10 tasks and 4 done the range is 0 to 10.2, the track 10 and the fill 4. With no tasks
    // the width is 0, and 1.0 is used so the range is not empty.
    const double width = double(graphWidth());
    m_axis->setRange(graphBaseValue(), width > 0 ? width : 1.0);
    m_track->replace(0, trackTip());
    m_fill->replace(0, fillTip());
}
