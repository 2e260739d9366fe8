/*
 * Builds the side panel for a maintenance task, either a title over a text or a title over a table
 * of jobs. The factory at the end chooses by the task's runtime type. In the table panel a click
 * on the link column opens a question sheet, a confirmed sheet calls the task's fixNow(), and an
 * error from that call ends in an alert. Both later steps can outlive the panel or the task, so
 * they go through weak pointers.
 */
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceAdditionalView.h"

#include "Classes/Plugins/Maintenance/OPXAllPeriodics.h"
#include "Classes/Plugins/Maintenance/ui/OPXFixNowButtonCell.h"
#include "Classes/Plugins/Maintenance/ui/OPXPeriodicsTableModel.h"
#include "Classes/Plugins/Maintenance/ui/OPXTwoLineCell.h"
#include "Platform/Foundation/StringTable.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "core/ui/Alerts/QVAlertFactory.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTableView>
#include <QVBoxLayout>

// The task must not be null. It is read once here and not kept, so a later change of its issues
// text does not reach the label.
OPXMaintenanceAdditionalView::OPXMaintenanceAdditionalView(OPXMaintenanceObject *task, QWidget *parent)
    : QWidget(parent), m_titleTextField(new QLabel(this)), m_issuesTextField(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_titleTextField->setFont(OPXSystemFont(13, true));
    m_titleTextField->setText(OPXMaintenanceObject::titleText());
    m_issuesTextField->setWordWrap(true);
    m_issuesTextField->setText(task->issuesText());
    layout->addWidget(m_titleTextField);
    layout->addWidget(m_issuesTextField);
    // The stretch takes the spare height, which keeps both labels at the top of the panel.
    layout->addStretch(1);
}

OPXAllPeriodicsView::OPXAllPeriodicsView(OPXAllPeriodics *task, QWidget *parent)
    : QWidget(parent), m_task(task), m_titleTextField(new QLabel(this)), m_tableView(new QTableView(this)),
      m_model(new OPXPeriodicsTableModel(task, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_titleTextField->setFont(OPXSystemFont(13, true));
    m_titleTextField->setText(OPXAllPeriodics::panelTitleText());
    layout->addWidget(m_titleTextField);

    m_tableView->setModel(m_model);
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->setShowGrid(false);
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setFocusPolicy(Qt::NoFocus);
    m_tableView->verticalHeader()->setDefaultSectionSize(OPXTwoLineCell::kBandHeight + 12);
    // A view does not take ownership of its delegates. The table is passed as parent so that this
    // one and the link delegate are freed with it.
    m_tableView->setItemDelegateForColumn(OPXPeriodicsTableModel::NameColumn, new OPXTwoLineCell(m_tableView));
    auto *fixNow = new OPXFixNowButtonCell(m_tableView);
    m_tableView->setItemDelegateForColumn(OPXPeriodicsTableModel::FixNowColumn, fixNow);
    QHeaderView *header = m_tableView->horizontalHeader();
    // The header has sections only once the model is set, so the sizing has to follow setModel().
    // The three 32-wide columns and the 80-wide link column take 176 together, and the name column
    // stretches over what is left.
    header->setSectionResizeMode(OPXPeriodicsTableModel::NameColumn, QHeaderView::Stretch);
    for (int column : {int(OPXPeriodicsTableModel::CheckColumn), int(OPXPeriodicsTableModel::IconColumn),
                       int(OPXPeriodicsTableModel::StateColumn)})
        header->resizeSection(column, 32);
    header->resizeSection(OPXPeriodicsTableModel::FixNowColumn, 80);
    layout->addWidget(m_tableView, 1);

    // "Fix now" enables and starts the system's scheduler as root: only
    // after the user has said so.
    connect(fixNow, &OPXFixNowButtonCell::fixNowClicked, this, [this](int row) {
        // m_task is a QPointer and turns null when the task is destroyed, while this panel and its
        // links may still be on screen.
        if (!m_task)
            return;
        auto *alert = new OPXAlert;
        alert->setAlertStyle(OPXAlert::Style::Question);
        alert->setMessageText(tw::localizedString(QStringLiteral("Turn on the scheduler of the maintenance scripts?")));
        alert->setInformativeText(tw::localizedString(QStringLiteral(
            "The system's cron service will be enabled and started as root, so that the daily, weekly and monthly "
            "scripts run on their own.")));
        // The order of the buttons matters: the answer is compared with OPXAlertFirstButtonReturn,
        // so the confirming button must be added before Cancel.
        alert->addButtonWithTitle(QStringLiteral("Fix now"));
        alert->addButtonWithTitle(QStringLiteral("Cancel"));
        // The answer arrives through a callback, when the panel may be gone. The closure therefore
        // holds a weak pointer instead of this, and checks the task again because it can vanish
        // while the sheet is open.
        QPointer<OPXAllPeriodicsView> self(this);
        OPXAlertPresenter::beginSheet(alert, window(), [self, row](int returnCode) {
            if (!self || !self->m_task || returnCode != OPXAlertFirstButtonReturn)
                return;
            // A scheduler that cannot be turned on here (no systemd, no cron)
            // is said, with the reason, as other failures are.
            self->m_task->fixNow(row, [](const tw::OptionalError &error) {
                // The callback captures nothing of the panel, so a failure is still reported after
                // the panel has closed.
                if (error)
                    QVAlertFactory::alertForMainAppWindowWithTitle(
                        tw::localizedString(QStringLiteral("The scheduler of the maintenance scripts could not be turned on")),
                        error->localizedDescription);
            });
        });
    });
    // The panel exists from now on: the task checks its jobs every 3.0 s.
    task->loadPanel();
}

// The cast gives null for a task of another kind, which then gets the plain title and text view.
// The task itself must not be null, since both views use it while being built.
QWidget *createAdditionalView(OPXMaintenanceObject *task, QWidget *parent)
{
    if (auto *periodics = qobject_cast<OPXAllPeriodics *>(task))
        return new OPXAllPeriodicsView(periodics, parent);
    return new OPXMaintenanceAdditionalView(task, parent);
}
