#pragma once
// The Quick Cleanup screen shown after a scan: one row per cleaner that found
// something (largest total first, ordered once), with a three-state mark over
// its items and a "Details" link (the details sheet); the items can be
// unfolded below their cleaner. It sums what is marked, tells the status-menu
// helper the marked count ("com.orlanex.quickCleanup", "EnabledItemCountKey")
// on every update, and on "Clean Now" asks the removal question (unless the
// user has chosen not to be asked again) and then removes the marked items: after the
// helper installation check (a failure stops with an alert saying why), the
// recovered-space figure restarts at 0 and each enabled cleaner's removal
// starts on its own later main-queue turn. The progress band advances one step
// per reported item; removed items leave their rows, and the recovered space
// grows by the size of each item actually removed (a failed item keeps its row
// and adds nothing). "Start Over" / "Continue" resets the driver and goes home.
//
// Main thread only.

#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupViewController.h"

#include "Platform/Foundation/Error.h"
#include "core/Extensions/OPXRemovalSummary.h"

#include <QPointer>
#include <QStringList>
#include <functional>

class OPXBottomBarView;
class OPXColoredButton;
class OPXPluginHeaderView;
class OPXPluginProgressView;
class OPXQuickCleanupDetailedResultsWindowController;
class OPXQuickCleanupTreeController;
class OPXResultsContextMenu;
class OPXView;
class QLabel;
class QTreeView;

class OPXQuickCleanupResultsViewController : public OPXQuickCleanupViewController {
    Q_OBJECT

public:
    // The shared helper check (OPXHelperCheck); kept here for the screen's tests.
    using HelperCheck = std::function<void(std::function<void(const tw::OptionalError &)>)>;
    static void setHelperCheck(HelperCheck check);

    explicit OPXQuickCleanupResultsViewController(QWidget *parent = nullptr);
    ~OPXQuickCleanupResultsViewController() override;

    QString screenName() const override { return QStringLiteral("QuickCleanupResults"); }

    OPXQuickCleanupTreeController *treeController() const { return m_treeController; }
    bool isRemoving() const { return m_removing; }

    void reload();
    void update();
    // The header's info line; posts the marked count to the status-menu helper.
    QString infoText();
    // The removal question first while "QuickCleanupPluginPromptKey" is on,
    // then remove(). "Clean Now" itself removes at once; this is the way to a
    // removal that asks, for a control that wants one.
    void removeWithConfirmation();
    // Shows the removal question as a sheet; its suppression box turns the
    // question off, "OK" goes on to the removal.
    void confirmRemoval();
    // The removal itself, without a question: both "Clean Now" buttons and the
    // Status screen's box.
    void remove();
    // "Start Over" / "Continue".
    void back();
    // Opens the details sheet of the group at `row`.
    void showDetails(int row);
    OPXQuickCleanupDetailedResultsWindowController *detailedResults() const;
    // The selection was changed on a row's check box.
    void checkButtonClick();

    // Adds `bytes` to "AmountOfRecoveredSpace" under the defaults' lock.
    static void incrementSpaceRecoveredByValue(quint64 bytes);

    // What the last finished removal did, as the header and the band say it:
    // the items removed and the space freed, how many of them a restore point
    // holds (those of cleaners that back up) and how many were removed for
    // good, saying so when the Trash was emptied (its contents are in no
    // restore point). Empty before the first removal ends.
    QString resultText() const { return m_resultText; }
    // The header's subtitle after a removal: the cleaners that removed items.
    static QString cleanedSubtitleFor(const QStringList &cleanerNames);
    static QString resultTextFor(quint64 removedCount, quint64 freedBytes, quint64 restorableCount,
                                 bool trashEmptied);
    // How long the band stays with the result before it slides out.
    static constexpr int kResultShownMs = 4000;

    // Removal progress.
    quint64 progressTotal() const { return m_progressTotal; }
    quint64 progressCompleted() const { return m_progressCompleted; }

    OPXPluginHeaderView *titleView() const { return m_titleView; }
    QTreeView *tableView() const { return m_tableView; }
    QLabel *spaceLabel() const { return m_spaceLabel; }
    OPXColoredButton *removeButtonTop() const { return m_removeButtonTop; }
    OPXColoredButton *removeButtonBottom() const { return m_removeButtonBottom; }
    OPXColoredButton *backButton() const { return m_backButton; }
    OPXPluginProgressView *progressView() const { return m_progressView; }
    // The list's context menu: the files of the clicked row (a cleaner's row
    // stands for all its items), or of the selected rows when the clicked
    // row is one of them or the click is outside the rows.
    OPXResultsContextMenu *contextMenu() const { return m_contextMenu; }

signals:
    void removalRefused(const QString &reason);

protected:
    void managerDidChange() override;

private:
    void continueRemoval();
    void startRemoval();
    void updateInfo();
    void updateButtons();
    void updateSpaceLabel();
    void pluginDidRemoveItem(QObject *plugin, const QVariantMap &userInfo);
    // Counts `count` items that went of `item` (the item itself when it went
    // whole, else the entries of it that went), into a restore point or for
    // good.
    void noteRemoved(const OPXQuickCleanupItem &item, quint64 count, bool intoRestorePoint);
    void incrementProgress();
    void showProgressView();
    void hideProgressView();
    void removeButtonClicked();

    bool m_removing = false;
    bool m_checking = false;
    bool m_confirming = false;
    quint64 m_progressTotal = 0;
    quint64 m_progressCompleted = 0;
    quint64 m_removedCount = 0;
    quint64 m_removedBytes = 0;
    quint64 m_restorableCount = 0;   // removed into a restore point
    bool m_trashEmptied = false;     // an item left a trash folder, for good
    QStringList m_trashFolders;      // the trash folders' files/ folders at the start
    QString m_resultText;
    QStringList m_cleanedNames;      // cleaners that removed items, in report order
    OPXRemovalKept m_kept;           // what the removal left, with why
    tw::OptionalError m_helperFailure; // the first answer that failed on the helper's connection
    OPXQuickCleanupTreeController *m_treeController;
    OPXPluginHeaderView *m_titleView;
    OPXView *m_coloredView;
    QTreeView *m_tableView;
    OPXResultsContextMenu *m_contextMenu = nullptr;
    OPXPluginProgressView *m_progressView;
    OPXBottomBarView *m_bottomView;
    QLabel *m_spaceLabel;
    OPXColoredButton *m_backButton;
    OPXColoredButton *m_removeButtonTop;
    OPXColoredButton *m_removeButtonBottom;
    QPointer<OPXQuickCleanupDetailedResultsWindowController> m_detailedResults;
};
