/*
 * Draws the charge and consumption curves as the sampler reports them. Its signals drive the
 * chart: a new record goes through appendRecord(), a record leaving at the front trims the curves
 * in removeOldest(), a reset empties the chart and a range change rebuilds the clock labels. A
 * curve is a list of segments, because a QLineSeries joins all its points and can't hold a gap;
 * m_open tells whether a plot's last segment may still grow. The chart owns the series and
 * m_segments merely points to them, so both must change together.
 */
#include "Classes/Plugins/Battery/ui/QVBatteryChargeController.h"

#include "Classes/Plugins/Battery/OPXHardwareManager.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QVBoxLayout>

namespace {

// The plot values also index m_segments and m_open, which have three entries, so a further plot
// needs both arrays widened.
constexpr QVBatteryChargeSampler::Plot kPlots[] = {QVBatteryChargeSampler::Charged, QVBatteryChargeSampler::PluggedIn,
                                                   QVBatteryChargeSampler::BatteryPower};

} // namespace

QVBatteryChargeController::QVBatteryChargeController(QWidget *parent)
    : QWidget(parent)
    , m_sampler(new QVBatteryChargeSampler(this))
    , m_chart(new QChart)
    , m_view(new QChartView(m_chart, this))
    , m_label(new QLabel(this))
    , m_xAxis(new QCategoryAxis(this))
    , m_yAxis(new QCategoryAxis(this))
    , m_start(QDateTime::currentDateTime())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_label);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_chart->setBackgroundVisible(false);
    m_chart->legend()->hide();
    m_chart->setMargins(QMargins(39, 10, 10, 25));
    m_chart->setBackgroundRoundness(0);

    const QColor grid = QColor::fromRgbF(0.2, 0.2, 0.2, 0.75);
    for (QCategoryAxis *axis : {m_xAxis, m_yAxis}) {
        // By default a category's label stands in the middle of its interval; placed on the value,
        // 50% sits at its own grid line.
        axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        axis->setLineVisible(false);
        axis->setGridLinePen(QPen(grid, 0.75));
    }
    m_yAxis->setRange(0, 100);
    m_yAxis->setMinorTickCount(3);
    m_yAxis->setMinorGridLinePen(QPen(QColor::fromRgbF(0.2, 0.2, 0.2, 0.4), 0.25));
    for (const int value : {0, 50, 100})
        m_yAxis->append(QStringLiteral("%1%").arg(value), value);
    m_chart->addAxis(m_xAxis, Qt::AlignBottom);
    m_chart->addAxis(m_yAxis, Qt::AlignLeft);
    updateXAxis();

    connect(m_sampler, &QVBatteryChargeSampler::dataReset, this, &QVBatteryChargeController::resetSeries);
    connect(m_sampler, &QVBatteryChargeSampler::recordsRemovedAtFront, this, &QVBatteryChargeController::removeOldest);
    connect(m_sampler, &QVBatteryChargeSampler::recordsInserted, this, &QVBatteryChargeController::appendRecord);
    connect(m_sampler, &QVBatteryChargeSampler::consumptionTextChanged, m_label, &QLabel::setText);
    connect(m_sampler, &QVBatteryChargeSampler::xRangesChanged, this, &QVBatteryChargeController::updateXAxis);
    // Comes after the connections, so that signals sent while the data are generated already reach
    // the chart.
    m_sampler->generateData();
    m_sampler->setPreviousStateIsBatteryPower(OPXHardwareManager::sharedManager().isBatteryPower());
}

QVBatteryChargeController::~QVBatteryChargeController()
{
    // The sampler is a child, deleted in the base class destructor when this class's members are
    // gone, so the graph is ended while they still exist.
    m_sampler->killGraph();
}

QString QVBatteryChargeController::timeLabel(const QDateTime &start, double seconds)
{
    return start.addSecs(qint64(seconds)).toString(QStringLiteral("HH:mm:ss"));
}

// Rebuilds the labels for the visible range: from 90 with a length of 600, the first tick is
// ceil(1.5) * 60 = 120 and the last 660. The old categories go first, since QCategoryAxis ignores
// a label it already has or a value not above its last one.
void QVBatteryChargeController::updateXAxis()
{
    const auto [from, length] = m_sampler->xVisibleRange();
    for (const QString &label : m_xAxis->categoriesLabels())
        m_xAxis->remove(label);
    m_xAxis->setStartValue(from);
    // Ticks every 60 s on whole minutes of the sampling clock.
    for (double x = std::ceil(from / 60.0) * 60.0; x <= from + length; x += 60.0)
        m_xAxis->append(timeLabel(m_start, x), x);
    m_xAxis->setRange(from, from + length);
}

QLineSeries *QVBatteryChargeController::newSegment(QVBatteryChargeSampler::Plot plot)
{
    auto *line = new QLineSeries;
    line->setName(QVBatteryChargeSampler::plotIdentifier(plot));
    QAbstractSeries *series = line;
    if (plot == QVBatteryChargeSampler::BatteryPower) {
        line->setPen(QPen(Qt::red, 1));
    } else {
        auto *area = new QAreaSeries(line);
        // QAreaSeries doesn't take over its boundary line, so the line is made its child and goes
        // with it.
        line->setParent(area);
        area->setName(line->name());
        area->setPen(QPen(Qt::gray, 1));
        area->setBrush(QColor::fromRgbF(1, 1, 1, plot == QVBatteryChargeSampler::Charged ? 0.7 : 0.5));
        series = area;
    }
    // The series must be in the chart before attachAxis(), which refuses one that is not.
    m_chart->addSeries(series); // the chart owns the series (and an area its line)
    series->attachAxis(m_xAxis);
    series->attachAxis(m_yAxis);
    m_segments[plot].append({line, series});
    return line;
}

void QVBatteryChargeController::appendRecord(qsizetype record)
{
    for (const auto plot : kPlots) {
        const std::optional<double> x = m_sampler->numberForPlot(plot, QVBatteryChargeSampler::X, record);
        const std::optional<double> y = m_sampler->numberForPlot(plot, QVBatteryChargeSampler::Y, record);
        if (!x || !y) {
            m_open[plot] = false; // the curve is interrupted here
            continue;
        }
        // An open plot has at least one segment; last() relies on that.
        QLineSeries *line = m_open[plot] ? m_segments[plot].last().line : newSegment(plot);
        m_open[plot] = true;
        line->append(*x, *y);
    }
}

// Drops at most one point per curve, as both ways through the loop end in a break. With
// currentIndex() at 605 the limit is 5, so a first point at x = 5 goes and one at x = 6 stays.
void QVBatteryChargeController::removeOldest()
{
    // The record leaving was added 600 steps ago, when the index was 600 lower.
    const double oldest = double(m_sampler->currentIndex() - QVBatteryChargeSampler::kCapacity);
    for (const auto plot : kPlots) {
        QList<Segment> &segments = m_segments[plot];
        while (!segments.isEmpty()) {
            QLineSeries *line = segments.first().line;
            if (line->count() > 0 && line->at(0).x() <= oldest)
                line->remove(0);
            if (line->count() > 0)
                break;
            QAbstractSeries *series = segments.first().series;
            m_chart->removeSeries(series);
            segments.removeFirst();
            // With no segment left the plot must count as closed, or the next record would call
            // last() on an empty list.
            if (segments.isEmpty())
                m_open[plot] = false;
            series->deleteLater();
            break;
        }
    }
}

// removeAllSeries() deletes the series, so the pointers in m_segments are dropped with them and
// the next record starts new segments.
void QVBatteryChargeController::resetSeries()
{
    m_chart->removeAllSeries();
    for (auto &segments : m_segments)
        segments.clear();
    std::fill(std::begin(m_open), std::end(m_open), false);
}

int QVBatteryChargeController::pointCount(QVBatteryChargeSampler::Plot plot) const
{
    int count = 0;
    for (const Segment &segment : m_segments[plot])
        count += segment.line->count();
    return count;
}
