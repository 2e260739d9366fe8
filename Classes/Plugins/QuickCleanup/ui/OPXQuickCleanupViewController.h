#pragma once
// Common base of the Quick Cleanup screens (home, progress, results): the
// driver they work on and the two texts all of them show. A screen is made by
// the tool for each presentation and keeps the driver it was given alive.
// Main thread only.

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupManager.h"
#include "core/ui/Boxed/OPXBoxedViewController.h"
#include "core/ui/Plugins/OPXPluginViewController.h"

#include <QIcon>
#include <memory>

class OPXQuickCleanupViewController : public OPXBoxedViewController, public OPXScreenTracking {
    Q_OBJECT

public:
    // Action codes a screen sends to the tool.
    enum Action : qint64 { ScanAction = 0, ResultsAction = 1, HomeAction = 2 };
    // The screens' header: its title line lies 82 to 116 points above its
    // bottom edge, so it needs this height to show whole.
    static constexpr int kHeaderHeight = 126;

    explicit OPXQuickCleanupViewController(QWidget *parent = nullptr);
    ~OPXQuickCleanupViewController() override;

    OPXQuickCleanupManager *QCManager() const { return m_manager.get(); }
    std::shared_ptr<OPXQuickCleanupManager> sharedManager() const { return m_manager; }
    // Called once, by the tool, before the screen is shown.
    void setQCManager(std::shared_ptr<OPXQuickCleanupManager> manager);

    // While scanning: "Scan is in progress…" once a cleaner holds an item,
    // "Preparing for a scan…" before; afterwards "Scan has completed" or
    // "Scan has been cancelled".
    QString subtitleString() const;
    // "Total Junk Size <size>" while there are items or a scan runs;
    // otherwise "Congratulations! Nothing to remove".
    QString spaceString() const;

    // Records a view of screenName().
    void track() override;
    QString screenName() const override { return {}; }

    static QIcon iconNamed(const QString &name);
    static QString localized(const QString &key);
    // For keys that are not English text: `fallback` when the table lacks the key.
    static QString localized(const QString &key, const QString &fallback);

protected:
    // The driver arrived: build what depends on it.
    virtual void managerDidChange() {}

private:
    std::shared_ptr<OPXQuickCleanupManager> m_manager;
};
