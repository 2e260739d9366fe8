#pragma once
// The Maintenance tool's first screen: the tool's name and picture, its
// description and the purple "Choose tasks" button (at least 180 points
// wide), which pushes the task list — made on the first press and kept for
// the life of the tool. Main thread.

#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceTasksViewController.h"
#include "core/ui/Boxed/OPXBoxedNavigationViewController.h"

#include <QPointer>

class OPXColoredButton;
class QLabel;

class OPXMaintenanceWelcomeViewController : public OPXBoxedNavigationViewController {
    Q_OBJECT

public:
    static constexpr int kMinimumButtonWidth = 180;

    explicit OPXMaintenanceWelcomeViewController(QWidget *parent = nullptr);
    ~OPXMaintenanceWelcomeViewController() override;

    void showNextScreen();

    OPXColoredButton *nextButton() const { return m_nextButton; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *descriptionLabel() const { return m_descriptionLabel; }
    OPXMaintenanceTasksViewController *tasksViewController() const { return m_tasksViewController; }

private:
    QLabel *m_pluginIcon;
    QLabel *m_titleLabel;
    QLabel *m_descriptionLabel;
    OPXColoredButton *m_nextButton;
    // Kept while not on the stack; the stack owns it while pushed.
    QPointer<OPXMaintenanceTasksViewController> m_tasksViewController;
};
