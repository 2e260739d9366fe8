/*
 * Runs a modal list of applications and reduces what happens to it to one result code.
 * m_applications drives the rows, which are torn down and rebuilt whenever an entry leaves. Quit
 * requests merely ask; an entry leaves when the termination watcher reports its process gone, and
 * the last one to leave ends the dialog. The buttons, the delayed check and the alert all finish
 * through stopModal(), where the first code wins.
 */
#include "Classes/Plugins/Maintenance/ui/OPXOpenedApplicationsDialog.h"

#include "Classes/Plugins/Maintenance/ui/OPXOpenedApplicationCellView.h"
#include "Platform/Foundation/StringTable.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "core/ui/Controls/OPXSpinner.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shared by all dialogs of the process; an empty function means nobody observes.
std::function<void(OPXOpenedApplicationsDialog *)> g_presentationObserver;

QString loc(const char *key)
{
    return tw::localizedString(QString::fromUtf8(key));
}

} // namespace

void OPXOpenedApplicationsDialog::setPresentationObserver(std::function<void(OPXOpenedApplicationsDialog *)> observer)
{
    g_presentationObserver = std::move(observer);
}

OPXOpenedApplicationsDialog::OPXOpenedApplicationsDialog(QWidget *parent)
    : QDialog(parent), m_watcher(new tw::ApplicationTerminationWatcher(tw::RunningApplications::shared(), this)),
      m_titleTextField(new QLabel(this)), m_rowsView(new QWidget), m_rowsLayout(new QVBoxLayout(m_rowsView)),
      m_relaunchCheckbox(new QCheckBox(this)), m_ignoreItemsButton(new QPushButton(this)),
      m_closeAllButton(new QPushButton(this)), m_progressIndicator(new OPXSpinner(this))
{
    setModal(true);
    setWindowTitle(loc("Maintenance"));
    m_titleTextField->setWordWrap(true);
    m_titleTextField->setText(
        loc("To complete the requested operation the following dependent applications should be quit:"));
    m_relaunchCheckbox->setText(loc("Relaunch listed applications after cleanup"));
    m_ignoreItemsButton->setText(loc("Ignore Related Items"));
    m_closeAllButton->setText(loc("Close All"));
    m_closeAllButton->setDefault(true);
    m_progressIndicator->setFixedSize(16, 16);
    m_progressIndicator->hide();

    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch stays the last item and holds the rows at the top; rebuildRows() counts on it
    // being there.
    m_rowsLayout->addStretch(1);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    // m_rowsView was created without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(m_rowsView);
    scroll->setMinimumHeight(120);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_relaunchCheckbox);
    buttons->addStretch(1);
    buttons->addWidget(m_progressIndicator);
    buttons->addWidget(m_ignoreItemsButton);
    buttons->addWidget(m_closeAllButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_titleTextField);
    layout->addWidget(scroll, 1);
    layout->addLayout(buttons);
    resize(520, 300);

    connect(m_closeAllButton, &QPushButton::clicked, this, &OPXOpenedApplicationsDialog::cancelAll);
    connect(m_ignoreItemsButton, &QPushButton::clicked, this, &OPXOpenedApplicationsDialog::ignoreAll);
    connect(m_watcher, &tw::ApplicationTerminationWatcher::terminated, this,
            &OPXOpenedApplicationsDialog::applicationTerminated);
}

OPXOpenedApplicationsDialog::~OPXOpenedApplicationsDialog() = default;

int OPXOpenedApplicationsDialog::showWindowWithApplicationsList(const QList<tw::RunningApplication> &applications)
{
    m_applications = applications;
    // Lets stopModal() work again when the same dialog is shown a second time.
    m_finished = false;
    rebuildRows();
    for (const tw::RunningApplication &application : applications)
        m_watcher->watch(application);
    // A zero timer fires once the event loop inside exec() runs, so the observer sees a dialog
    // that is already modal. Both the dialog and the observer are tested again because either may
    // be gone by then.
    if (g_presentationObserver) {
        QPointer<OPXOpenedApplicationsDialog> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && g_presentationObserver)
                g_presentationObserver(self);
        });
    }
    return exec();
}

void OPXOpenedApplicationsDialog::rebuildRows()
{
    // Stops at one item to spare the trailing stretch. takeAt() hands the item over but deleting
    // it does not delete its widget, so both are deleted.
    while (m_rowsLayout->count() > 1) {
        QLayoutItem *item = m_rowsLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < m_applications.size(); ++i) {
        auto *row = new OPXOpenedApplicationCellView(m_applications.at(i), m_rowsView);
        connect(row, &OPXOpenedApplicationCellView::quitClicked, this, &OPXOpenedApplicationsDialog::quitApplication);
        // Inserting at i keeps list order ahead of the stretch: three applications take positions
        // 0 to 2 and the stretch moves to 3.
        m_rowsLayout->insertWidget(int(i), row);
    }
}

// Returns null for a process that is not listed. The button belongs to its row, so the pointer
// holds only until the next rebuildRows().
QPushButton *OPXOpenedApplicationsDialog::quitButtonForApplication(qint64 processIdentifier) const
{
    for (auto *row : m_rowsView->findChildren<OPXOpenedApplicationCellView *>()) {
        if (row->application().processIdentifier == processIdentifier)
            return row->quitButton();
    }
    return nullptr;
}

void OPXOpenedApplicationsDialog::applicationTerminated(qint64 processIdentifier)
{
    const auto it = std::find_if(m_applications.begin(), m_applications.end(), [&](const tw::RunningApplication &app) {
        return app.processIdentifier == processIdentifier;
    });
    // A process that is not listed, or was already removed, changes nothing.
    if (it == m_applications.end())
        return;
    // Copied first, since erase() invalidates the iterator and the bundle path is still needed
    // below.
    const tw::RunningApplication application = *it;
    m_applications.erase(it);
    // A plain program (no bundle) is not started again.
    if (m_relaunchCheckbox->isChecked() && !application.bundlePath.isEmpty()
        && !m_listOfAppsToReopen.contains(application.bundlePath))
        m_listOfAppsToReopen.append(application.bundlePath);
    rebuildRows();
    closeWindowIfNeeded();
}

void OPXOpenedApplicationsDialog::closeWindowIfNeeded()
{
    if (!m_applications.isEmpty())
        return;
    // Without the stop, a check still pending from cancelAll() could fire after the dialog has
    // closed.
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
    }
    stopModal(1);
}

void OPXOpenedApplicationsDialog::cancelAll()
{
    m_inProgress = true;
    m_progressIndicator->show();
    // One timer serves repeated presses: while it exists, a further press restarts the 5000 ms
    // wait instead of adding a second check.
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        m_timer->setInterval(kCheckDelayMs);
        connect(m_timer, &QTimer::timeout, this, &OPXOpenedApplicationsDialog::checkClosedApplications);
    }
    // Iterates over a copy, because a termination reported during the loop would erase entries
    // from m_applications.
    const auto applications = m_applications;
    for (const tw::RunningApplication &application : applications)
        tw::RunningApplications::shared()->terminate(application);
    if (m_timer)
        m_timer->start();
}

void OPXOpenedApplicationsDialog::checkClosedApplications()
{
    if (m_timer)
        m_timer->deleteLater();
    m_inProgress = false;
    m_progressIndicator->hide();
    // Nothing is left to wait for, so the run goes on without the alert.
    if (m_applications.isEmpty()) {
        stopModal(1);
        return;
    }
    auto *alert = new OPXAlert(this);
    alert->setMessageText(loc("Couldn't close some applications from the list"));
    alert->setInformativeText(loc("Please try to close related applications manually and then try again"));
    // The order of these two buttons matters: alertDidEnd() recognises "Cancel" as the second
    // button.
    alert->addButtonWithTitle(QStringLiteral("Ignore All"));
    alert->addButtonWithTitle(QStringLiteral("Cancel"));
    // The guarded pointer turns the callback into a no-op if the dialog is destroyed before the
    // alert ends.
    QPointer<OPXOpenedApplicationsDialog> self(this);
    OPXAlertPresenter::beginSheet(alert, this, [self](int returnCode) {
        if (self)
            self->alertDidEnd(returnCode);
    });
}

void OPXOpenedApplicationsDialog::alertDidEnd(int returnCode)
{
    // "Cancel" declines the run; "Ignore All" (and any other end) goes on.
    stopModal(returnCode == OPXAlertSecondButtonReturn ? 0 : 1);
}

// Gives the same code as an emptied list; a caller that must tell them apart can look at what
// applications() still holds.
void OPXOpenedApplicationsDialog::ignoreAll()
{
    stopModal(1);
}

// The row stays until the watcher reports the process gone, so an application that refuses to quit
// remains listed. An unlisted identifier is ignored.
void OPXOpenedApplicationsDialog::quitApplication(qint64 processIdentifier)
{
    for (const tw::RunningApplication &application : std::as_const(m_applications)) {
        if (application.processIdentifier == processIdentifier) {
            tw::RunningApplications::shared()->terminate(application);
            return;
        }
    }
}

void OPXOpenedApplicationsDialog::stopModal(int code)
{
    // Several endings can compete: if the last application quits while the alert is up, the dialog
    // ends with 1 and a later "Cancel" no longer counts.
    if (m_finished)
        return;
    m_finished = true;
    done(code);
}
