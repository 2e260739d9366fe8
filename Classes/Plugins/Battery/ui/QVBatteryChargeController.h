#pragma once
// The Battery tool's live graph on Qt Charts: the charge curve ("Charged" on
// the adapter, "PluggedIn" on battery, grey with white fills) and the
// consumption curve ("BatteryPower", red), the last 600 one-second samples of
// QVBatteryChargeSampler. X is labelled with clock times every 60 s counted
// from the graph's creation, Y with 0 %, 50 % and 100 %. Each step adds one
// point per curve and drops at most one; a curve that has no value for a
// record is interrupted there. Sampling starts at creation and runs until
// the widget goes. Main thread.

#include "Classes/Plugins/Battery/QVBatteryChargeSampler.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

class QAbstractSeries;
class QCategoryAxis;
class QChart;
class QChartView;
class QLabel;
class QLineSeries;

class QVBatteryChargeController : public QWidget {
    Q_OBJECT

public:
    explicit QVBatteryChargeController(QWidget *parent = nullptr);
    ~QVBatteryChargeController() override;

    QVBatteryChargeSampler *sampler() const { return m_sampler; }
    QLabel *currentConsumptionLabel() const { return m_label; }
    QChart *chart() const { return m_chart; }
    // Points currently drawn by a plot, oldest first.
    int pointCount(QVBatteryChargeSampler::Plot plot) const;

    // The "HH:mm:ss" label of X = seconds after `start`.
    static QString timeLabel(const QDateTime &start, double seconds);

private:
    struct Segment {
        QLineSeries *line = nullptr;
        QAbstractSeries *series = nullptr; // the line itself, or the area it bounds
    };
    void appendRecord(qsizetype record);
    void removeOldest();
    void resetSeries();
    void updateXAxis();
    QLineSeries *newSegment(QVBatteryChargeSampler::Plot plot);

    QVBatteryChargeSampler *m_sampler;
    QChart *m_chart;
    QChartView *m_view;
    QLabel *m_label;
    QCategoryAxis *m_xAxis;
    QCategoryAxis *m_yAxis;
    QDateTime m_start;
    QList<Segment> m_segments[3];
    bool m_open[3] = {false, false, false};
};
