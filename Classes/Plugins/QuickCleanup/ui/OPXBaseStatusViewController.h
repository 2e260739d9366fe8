#pragma once
// Base of the graph controllers the Quick Cleanup status box switches
// between: a chart and the driver it reads. update() refreshes the chart from
// current data, reset() forgets progress; both do nothing here.
// Main thread only. The controller owns its chart until a view takes it.

#include <QChart>
#include <QObject>
#include <QPointer>
#include <memory>

class OPXQuickCleanupManager;

class OPXBaseStatusViewController : public QObject {
    Q_OBJECT

public:
    explicit OPXBaseStatusViewController(QObject *parent = nullptr);
    ~OPXBaseStatusViewController() override;

    QChart *graph() const { return m_graph; }
    void setGraph(QChart *graph) { m_graph = graph; }
    OPXQuickCleanupManager *qcManager() const { return m_manager.get(); }
    virtual void setQcManager(std::shared_ptr<OPXQuickCleanupManager> manager) { m_manager = std::move(manager); }

    virtual void update() {}
    virtual void reset() {}

private:
    QPointer<QChart> m_graph;
    std::shared_ptr<OPXQuickCleanupManager> m_manager;
};
