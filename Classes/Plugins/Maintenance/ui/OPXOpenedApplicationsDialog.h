#pragma once
// The dialog that lists the running applications a run needs closed and can
// quit them. showWindowWithApplicationsList() runs it modally and answers 1
// to go on with the run, 0 to decline it:
//  - an application that terminates leaves the list at once (its bundle is
//    kept for a relaunch while "Relaunch listed applications after cleanup"
//    is on); an empty list closes the dialog with 1;
//  - "Close All" asks each to quit and checks after 5.0 s; applications still
//    running lead to the alert "Couldn't close some applications from the
//    list": "Ignore All" answers 1, "Cancel" 0;
//  - "Ignore Related Items" answers 1 with the applications left running;
//  - a row's "Quit" asks that application to quit.
// Main thread. The running-applications service is RunningApplications::shared().

#include "Platform/LaunchServices/RunningApplications.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class OPXSpinner;
class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

class OPXOpenedApplicationsDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kCheckDelayMs = 5000;

    explicit OPXOpenedApplicationsDialog(QWidget *parent = nullptr);
    ~OPXOpenedApplicationsDialog() override;

    int showWindowWithApplicationsList(const QList<tw::RunningApplication> &applications);

    QList<tw::RunningApplication> applications() const { return m_applications; }
    // Bundle paths of the listed applications that terminated while the
    // relaunch box was on, in that order.
    QStringList listOfAppsToReopen() const { return m_listOfAppsToReopen; }
    bool inProgress() const { return m_inProgress; }

    QLabel *titleTextField() const { return m_titleTextField; }
    QCheckBox *relaunchCheckbox() const { return m_relaunchCheckbox; }
    QPushButton *ignoreItemsButton() const { return m_ignoreItemsButton; }
    QPushButton *closeAllButton() const { return m_closeAllButton; }
    QPushButton *quitButtonForApplication(qint64 processIdentifier) const;

    void cancelAll();
    void ignoreAll();
    void quitApplication(qint64 processIdentifier);

    // Tests: called with each dialog once its modal session runs.
    static void setPresentationObserver(std::function<void(OPXOpenedApplicationsDialog *)> observer);

private:
    void applicationTerminated(qint64 processIdentifier);
    void rebuildRows();
    void closeWindowIfNeeded();
    void checkClosedApplications();
    void alertDidEnd(int returnCode);
    void stopModal(int code);

    QList<tw::RunningApplication> m_applications;
    QStringList m_listOfAppsToReopen;
    bool m_inProgress = false;
    bool m_finished = false;
    tw::ApplicationTerminationWatcher *m_watcher;
    QPointer<QTimer> m_timer;
    QLabel *m_titleTextField;
    QWidget *m_rowsView;
    QVBoxLayout *m_rowsLayout;
    QCheckBox *m_relaunchCheckbox;
    QPushButton *m_ignoreItemsButton;
    QPushButton *m_closeAllButton;
    OPXSpinner *m_progressIndicator;
};
