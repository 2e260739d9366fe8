#pragma once
// The progress graph of the Quick Cleanup status box: a white track bar of
// the tasks to do and a gradient fill bar of the tasks done, in an x range of
// tasks x 1.02 (a full bar ends short of the right edge). An empty fill is
// drawn at its thin base (x range x 0.003). A scan counts enabled cleaners, a
// removal marked items.
// Main thread only.

#include "Classes/Plugins/QuickCleanup/ui/OPXBaseStatusViewController.h"

class QBarSet;
class QValueAxis;

class OPXQuickCleanupProgresStatusViewController : public OPXBaseStatusViewController {
    Q_OBJECT

public:
    explicit OPXQuickCleanupProgresStatusViewController(QObject *parent = nullptr);

    // Stores the driver, then update().
    void setQcManager(std::shared_ptr<OPXQuickCleanupManager> manager) override;
    // Completed tasks back to 0.
    void reset() override;
    void update() override;

    quint64 amountOfCompletedTasks() const { return m_completed; }
    void setAmountOfCompletedTasks(quint64 count) { m_completed = count; }
    quint64 amountOfTasksToDo() const { return m_toDo; }
    void setAmountOfTasksToDo(quint64 count) { m_toDo = count; }

    float graphWidth() const { return float(m_toDo) * 1.02f; }
    double graphBaseValue() const { return 0.0; }
    double thinBorderPosition() const { return double(graphWidth()) * 0.003; }
    // The bar tips drawn: the track's and the fill's.
    double trackTip() const { return double(m_toDo); }
    double fillTip() const { return m_completed != 0 ? double(m_completed) : thinBorderPosition(); }
    // The track starts at 0.02, the fill at its thin border.
    static constexpr double kTrackBase = 0.02;

private:
    quint64 m_completed = 0;
    quint64 m_toDo = 0;
    QBarSet *m_track = nullptr;
    QBarSet *m_fill = nullptr;
    QValueAxis *m_axis = nullptr;
};
