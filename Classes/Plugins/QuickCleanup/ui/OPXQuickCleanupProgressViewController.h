#pragma once
// The Quick Cleanup screen shown while the cleaners scan. Loading it starts
// the driver's scan. One row per enabled cleaner (its icon, name and state,
// a progress ring or a state image, the size found so far), "Stop All", and
// when every enabled cleaner has finished: a user notification, the total
// found stored as the last scan result, and after 0.5 s (at once when the
// scan came from the Status screen) action 1 to show the results. A scan
// with no enabled cleaner is finished at once; after "Stop All", a cleaner
// cancelled before it started (it announces nothing) counts as stopped.
//
// Main thread only. The cleaners' progress changes arrive from scan threads
// and are handed to the main thread.

#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupViewController.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QVariant>

class OPXColoredButton;
class OPXPluginHeaderView;
class OPXView;
class QLabel;
class QTableWidget;
class QTimer;

class OPXQuickCleanupProgressViewController : public OPXQuickCleanupViewController {
    Q_OBJECT

public:
    enum Column { PluginColumn = 0, ProgressColumn = 1, SizeColumn = 2 };
    // Item data role of the "Progress" column: a double fraction for a running
    // cleaner, an image name for a completed one, nothing otherwise.
    static constexpr int kProgressRole = Qt::UserRole + 1;

    explicit OPXQuickCleanupProgressViewController(QWidget *parent = nullptr);
    ~OPXQuickCleanupProgressViewController() override;

    QString screenName() const override { return QStringLiteral("QuickCleanupProgress"); }

    bool needTransitionDelay() const { return m_needTransitionDelay; }
    // Turning the delay off also hurries a move already pending.
    void setNeedTransitionDelay(bool delay);

    // The driver's enabled cleaners, taken when the screen got its driver.
    const QList<OPXQuickCleanupPlugin *> &plugins() const { return m_plugins; }
    OPXQuickCleanupPlugin *pluginAtIndex(int row) const;

    void update();
    QString infoString() const;
    // The status text of a cleaner's row.
    static QString subtitle(const OPXQuickCleanupPlugin &plugin);
    // The "Size" column text.
    static QString sizeText(const OPXQuickCleanupPlugin &plugin);
    // The "Progress" column value (see kProgressRole).
    static QVariant progressValue(const OPXQuickCleanupPlugin &plugin);

    // Every enabled cleaner finished: notify, schedule the move, store the result.
    void stop();
    // "Stop All".
    void stopAll();
    bool isTransitionPending() const;

    OPXPluginHeaderView *titleView() const { return m_titleView; }
    QTableWidget *tableView() const { return m_tableView; }
    QLabel *spaceLabel() const { return m_spaceLabel; }
    OPXColoredButton *stopButton() const { return m_stopButton; }

protected:
    void managerDidChange() override;

private:
    void addObserver();
    void removeObserver();
    void reloadTable();
    void reloadRow(int row);
    void pluginDidStart(QObject *sender);
    void pluginDidStop();
    void checkCompletion();
    bool everyCleanerHasStopped(bool *countsUnstarted = nullptr) const;
    void sendCompletionNote();
    void transit();

    bool m_needTransitionDelay = true;
    bool m_didComplete = false;
    QSet<OPXQuickCleanupPlugin *> m_started;
    QSet<OPXQuickCleanupPlugin *> m_stopped;
    QList<OPXQuickCleanupPlugin *> m_plugins;
    OPXPluginHeaderView *m_titleView;
    OPXView *m_yellowColorBox;
    QTableWidget *m_tableView;
    QLabel *m_spaceLabel;
    OPXColoredButton *m_stopButton;
    QTimer *m_timer;
    QTimer *m_finishCheck;
};
