#pragma once
// Quick Cleanup as a tool of the sidebar. It owns the driver, shows one of
// its three screens in its box (home, progress, results) and switches between
// them on their actions (0 scan, 1 results, 2 home), and turns the cleaners'
// scan notices and removing flags into the tool's own scanning and removing
// state. The command line (program, "-plugin", "63re80xj53", cleaner ids...)
// scans exactly the named cleaners.
//
// The home screen is made when the tool is first shown (loadView). The driver
// and the scanning and removing state exist before that, so the Status
// screen's box can follow the tool and start a scan (which puts the progress
// screen in the box) while the tool has never been shown.
//
// Main thread only. The driver is shared with the screens that show it; a
// driver replaced by the command line lives until its last screen goes.

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupManager.h"
#include "core/ui/Boxed/OPXBoxedViewControllerDelegate.h"
#include "core/ui/Boxed/OPXPluginBoxViewController.h"

#include <QStringList>
#include <memory>
#include <optional>

class OPXQuickCleanupActivity;
class OPXQuickCleanupViewController;

class OPXQuickCleanupPluginViewController : public OPXPluginBoxViewController, public OPXBoxedViewControllerDelegate {
    Q_OBJECT

public:
    explicit OPXQuickCleanupPluginViewController(QWidget *parent = nullptr);
    ~OPXQuickCleanupPluginViewController() override;

    static int domain() { return 2; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString screenName() const override;

    // Stamps "LastScanDate" and shows a new progress screen, which scans.
    void scan() override;
    // scan(), and the progress screen moves on to the results without delay.
    void scanWithoutDealy();
    quint64 itemsSize() const override;
    quint64 itemsCount() const override;
    void handleCommandLineArguments(const QStringList &arguments) override;

    void presentHomeScreen();
    void presentHomeScreen(bool track);
    void presentResultsScreen();

    // The driver, made on first use from the stored enabled set.
    OPXQuickCleanupManager *QCManager();
    std::shared_ptr<OPXQuickCleanupManager> sharedQCManager()
    {
        QCManager();
        return m_manager;
    }
    // A new driver enabling exactly `identifiers` (the stored set when none).
    void createQCManagerWithArgs(const std::optional<QStringList> &identifiers);

    // The screen in the box, when it is a Quick Cleanup screen.
    OPXQuickCleanupViewController *currentScreen() const;

    void viewController(OPXBoxedViewController *controller, qint64 action) override;

    quint64 scanningInProgressCounter() const;
    quint64 removingInProgressCounter() const;

signals:
    // The screen in the box was replaced.
    void contentViewControllerChanged();

protected:
    // Shows the home screen (without a screen-view record), unless a scan
    // started before the tool was first shown put its screen in the box.
    void loadView() override;

private:
    enum class Screen { Home, Progress, Results };
    void present(Screen screen, bool track);
    void updateProgressState();
    void updateRemovingState();

    std::shared_ptr<OPXQuickCleanupManager> m_manager;
    OPXQuickCleanupActivity *m_activity = nullptr;
};
