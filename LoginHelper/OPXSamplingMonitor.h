#pragma once
// The processor and memory monitors: while enabled they sample every 3 s
// (a repeating timer; a second start leaves one timer) and show a level, a
// percentage and a detail line; they never notify and have no buttons.
//
// OPXProcessorMonitor: the user and system shares of all processors' time
// since the previous sample (kept for the process, so it outlives stop);
// the first sample of the process shows nothing. OPXMemoryMonitor: the
// share of physical memory that is not available. Readings come from
// tw::HostStatistics (its proc root is injectable). Main thread.

#include "LoginHelper/OPXMonitor.h"
#include "Platform/Hardware/HostStatistics.h"

#include <QTimer>
#include <optional>

class OPXSamplingMonitor : public OPXMonitor {
    Q_OBJECT
public:
    static constexpr int kSampleIntervalMilliseconds = 3000;

    bool start() override;
    bool stop() override;
    bool isStarted() const override { return m_timer.isActive(); }
    void unload() override { stop(); }

    // One sample now.
    virtual void sample() = 0;

protected:
    OPXSamplingMonitor(const QString &iconName, const QString &title, QObject *parent);
    void showLevel(double level, int tint, const QString &right, const QString &bottom);

private:
    QTimer m_timer;
};

class OPXProcessorMonitor : public OPXSamplingMonitor {
    Q_OBJECT
public:
    explicit OPXProcessorMonitor(QObject *parent = nullptr);
    QString preferencesKey() const override;
    void sample() override;
    void showFigure(double userFraction, double systemFraction);
    // Tests: forget the process's previous sample.
    static void resetPreviousSample();
};

class OPXMemoryMonitor : public OPXSamplingMonitor {
    Q_OBJECT
public:
    explicit OPXMemoryMonitor(QObject *parent = nullptr);
    QString preferencesKey() const override;
    void sample() override;
    void showFigures(quint64 physical, quint64 freeSize);
};
