#pragma once
// The view beside the task list for one maintenance task: "Helps with these
// issues:" over the task's issues text; for the periodic-scripts task the
// panel of its three scripts ("Select scripts to run:", the rows with their
// check boxes, state and "Fix now" links), whose creation starts the task's
// 3.0 s job check. createAdditionalView() picks the kind.

#include <QPointer>
#include <QWidget>

class OPXAllPeriodics;
class OPXMaintenanceObject;
class OPXPeriodicsTableModel;
class QLabel;
class QTableView;

class OPXMaintenanceAdditionalView : public QWidget {
    Q_OBJECT

public:
    explicit OPXMaintenanceAdditionalView(OPXMaintenanceObject *task, QWidget *parent = nullptr);

    QLabel *titleTextField() const { return m_titleTextField; }
    QLabel *issuesTextField() const { return m_issuesTextField; }

private:
    QLabel *m_titleTextField;
    QLabel *m_issuesTextField;
};

class OPXAllPeriodicsView : public QWidget {
    Q_OBJECT

public:
    explicit OPXAllPeriodicsView(OPXAllPeriodics *task, QWidget *parent = nullptr);

    QLabel *titleTextField() const { return m_titleTextField; }
    QTableView *tableView() const { return m_tableView; }
    OPXPeriodicsTableModel *model() const { return m_model; }

private:
    QPointer<OPXAllPeriodics> m_task;
    QLabel *m_titleTextField;
    QTableView *m_tableView;
    OPXPeriodicsTableModel *m_model;
};

// The task's additional view, owned by `parent`.
QWidget *createAdditionalView(OPXMaintenanceObject *task, QWidget *parent = nullptr);
