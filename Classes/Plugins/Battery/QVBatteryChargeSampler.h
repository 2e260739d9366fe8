#pragma once
// The charge graph's data: once a second the battery charge (percent) and the
// power the battery delivers (scaled 1..99 against the adapter's rating) are
// sampled; the last 600 samples are kept. Three plots read them: "Charged"
// (charge, shown on the adapter), "PluggedIn" (charge, shown on battery) and
// "BatteryPower" (scaled consumption, on battery). Around a change of power
// source the data source answers for every plot during two requests, so the
// old curve and the new one join.
//
// The view inserts one record per plot per step (recordsInserted) and drops
// the oldest one once 600 are kept (recordsRemoved); for each record it asks
// numberForPlot() in plot order, X before Y, as a plotting package does.
// Reads the hardware through OPXHardwareManager only. Main thread.

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class QVBatteryChargeSampler : public QObject {
    Q_OBJECT

public:
    enum Plot { Charged = 0, PluggedIn = 1, BatteryPower = 2 };
    enum Field { X = 0, Y = 1 };
    static constexpr int kCapacity = 600;
    static constexpr double kDefaultRatingMicroWatts = 100000000.0;

    // Measures the adapter rating 0.5 s later.
    explicit QVBatteryChargeSampler(QObject *parent = nullptr);
    ~QVBatteryChargeSampler() override;

    static QString plotIdentifier(Plot plot);

    // Restarts sampling: empties the data, starts the 1.0 s timer and takes
    // two samples 1 s later.
    void generateData();
    void newData();
    void createFirstPoints();
    void killGraph();
    bool isSampling() const { return m_timer.isActive(); }

    std::optional<double> numberForPlot(Plot plot, Field field, qsizetype recordIndex);
    qsizetype numberOfRecords() const { return m_plotData.size(); }

    const QList<quint64> &plotData() const { return m_plotData; }
    const QList<double> &plotDataOfBatteryPower() const { return m_plotDataOfBatteryPower; }
    qint64 currentIndex() const { return m_currentIndex; }
    bool powerSourceJustChanged() const { return m_powerSourceJustChanged; }
    void setPreviousStateIsBatteryPower(bool battery) { m_previousStateIsBatteryPower = battery; }
    QString consumptionText() const { return m_consumptionText; }

    // X: outer limit (start, length) and visible range (start, length).
    std::pair<double, double> xOuterRange() const;
    std::pair<double, double> xVisibleRange() const;

    double adapterRatingMicroWatts() const { return m_ratingMicroWatts; }
    void determineBatteryNominalWattageIfBatteryExists();
    double scaleBatteryPowerInZeroOneHundredInterval(double microWatts) const;
    static QString formatNumberInMicroWatts(double microWatts);
    static QString provideNumberInThreeDigitsFormat(qint64 number);

signals:
    void dataReset();
    void recordsRemovedAtFront();
    // One record was added to each plot at `recordIndex`.
    void recordsInserted(qsizetype recordIndex);
    void consumptionTextChanged(const QString &text);
    void xRangesChanged();

private:
    void trackPowerSource();

    QList<quint64> m_plotData;
    QList<double> m_plotDataOfBatteryPower;
    qint64 m_currentIndex = -1;
    QTimer m_timer;
    bool m_inStep = false;
    bool m_previousStateIsBatteryPower = false;
    bool m_powerSourceJustChanged = false;
    double m_ratingMicroWatts = kDefaultRatingMicroWatts;
    qint64 m_requestCounter = 0;
    qint64 m_changeMark = -100;
    QString m_consumptionText;
};
