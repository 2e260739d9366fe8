#pragma once
// The free-space wiper tool: shows the volume list in its box and tells the
// shell, through its scanning flag, whether any wipe is running (from the
// first wipe's start until the number of running wipes is back at 0,
// counted from the engines' start and finish notifications, also before the
// tool's screens are made). The volume list is made when the tool is first
// shown; listController() is null until then. Main thread.

#include "core/ui/Boxed/OPXBoxedViewControllerDelegate.h"
#include "core/ui/Boxed/OPXPluginBoxViewController.h"

class OPXFreeSpaceCleanerVolumeListController;

class OPXFreeSpaceCleanerViewController : public OPXPluginBoxViewController, public OPXBoxedViewControllerDelegate {
    Q_OBJECT

public:
    explicit OPXFreeSpaceCleanerViewController(QWidget *parent = nullptr);
    ~OPXFreeSpaceCleanerViewController() override;

    static int domain() { return 1; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString screenName() const override;

    quint64 runningCleanerCount() const { return m_runningCleanerCount; }
    OPXFreeSpaceCleanerVolumeListController *listController() const;

    void list();
    void viewController(OPXBoxedViewController *controller, qint64 action) override;
    void cleanerDidStart();
    void cleanerDidFinish();

protected:
    void loadView() override;

private:
    quint64 m_runningCleanerCount = 0;
};
