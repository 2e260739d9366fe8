#pragma once
// The Disk Usage tool: sizes a folder tree (the home folder, or a folder the
// launch arguments name; Rescan sizes the folder shown again) four folder
// listings at a time, shows it in a column browser whose rows carry a check
// box, icon, name, size and a background coloured by size, reloads the
// visible columns every 3 s while it scans and is the selected tool, and
// removes the checked nodes (into a restore point when its backup switch is
// on).
//
// A scan ends when every entry of the scanned folder is scanned (at once when
// it has no subfolders) or when Stop is pressed; folders not finished then
// keep scanning state 0 and the sizes found so far. The browser's model is
// refreshed on the main thread only (timer tick, click, end of a scan);
// listings never touch it.
//
// Removal: the question says what would go as the disk is then (a plan made
// off the main thread, QVDiskUsageRemovalPlan: a checked folder goes whole
// only when everything in it was listed; otherwise its listed entries go and
// it stays). Confirming takes the root's nodesToRemove as they were when
// Remove was pressed (what the question is about) and disables the browser
// and buttons (the removing flag) until the removal ends; then the shared
// helper check (an alert, nothing sent and the controls given back when it
// fails), then QVDiskUsageRemovingOperation on the shared queue over the
// nodes taken, which plans again as it starts and sends the plan's nodes. A
// removed node leaves the tree and its size leaves every ancestor; a node
// whose removal failed stays, still checked. The preview lets go of a
// removed node, and when the removal ends the header's info line says what
// went, how much space came back (sizes read on disk by the plan) and which
// chosen entries were kept and why, named as the question named them; a kept
// entry then shows the size of what it holds on disk and is unchecked where
// nothing of it went (one that changed since the scan lists nothing more).
// The scanned folder is named above the browser.
//
// The screens (browser, buttons, band) are made when the tool is first shown
// or a scan starts; the tree, its model and the scan queue exist before.
//
// Main thread. The tool owns its tree, its scan queue and its timer.

#include "Classes/Plugins/DiskUsage/QVDiskUsageRemovalPlan.h"
#include "Classes/Plugins/DiskUsage/Tree/QVDiskUsageFileNode.h"
#include "core/Backups/QVFilesBackupUnit.h"
#include "core/Extensions/OPXRemovalSummary.h"
#include "core/ui/Lists/OPXTableMenuController.h"
#include "core/ui/Plugins/OPXPluginViewController.h"

#include <QModelIndex>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class OPXBottomBarView;
class OPXColoredButton;
class OPXDiskUsageCell;
class OPXPluginHeaderView;
class OPXPluginProgressView;
class OPXProgressBandStack;
class QCheckBox;
class QColumnView;
class QLabel;
class QPushButton;
class QVBrowserPreviewViewController;
class QVDiskUsageTreeModel;
class QVPellamyPreferencesController;
struct QVBackupOwner;

class QVDiskUsagePlugin : public OPXPluginViewController, public OPXTableMenuControllerDataSource {
    Q_OBJECT

public:
    static constexpr int kReloadIntervalMs = 3000;
    static constexpr int kScanningConcurrency = 4;

    explicit QVDiskUsagePlugin(QWidget *parent = nullptr);
    ~QVDiskUsagePlugin() override;

    static int domain() { return 2; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString screenName() const override;

    void handleCommandLineArguments(const QStringList &arguments) override;
    void scan() override;
    void scanDidStart() override;
    void scanDidFinish() override;

    // None: the home folder. A path that is no folder is logged and ignored.
    void scanDirectory(const std::optional<QString> &path = std::nullopt);
    void stopScanFiles();
    void updateRemoveButton();
    void reloadBrowser();
    void reloadBrowserColumn();
    void reloadBrowserColumnAfterDeletingFiles();

    // The buttons' actions.
    void scanButtonPressed();
    void removeButtonPressed();
    void quickLook();
    void needToCreatBackupsCheckBox();
    void reloadNeedToCreateBackupsCheckBox();

    QVDiskUsageFileNode::Ptr rootNode() const { return m_rootNode; }
    // The node of a browser index (the root for an invalid one).
    QVDiskUsageFileNode::Ptr nodeAtIndex(const QModelIndex &index) const;
    QVDiskUsageFileNode::Ptr selectedNode() const;

    QStringList pathsForMenuController(OPXTableMenuController *controller) override;
    void setMenuIndex(const QModelIndex &index) { m_menuIndex = index; }

    // Whether the sidebar shows this tool: the main window's answer, or the
    // installed query (tests).
    bool isSelectedDiskUsagePlugin() const;
    static void setSelectionQuery(std::function<bool()> query);
    // The settings facade the tool reads (the shared one unless set; tests).
    static void setPreferencesController(QVPellamyPreferencesController *controller);
    // Makes the restore point of a removal (the backup store's unless set; tests).
    using BackupUnitFactory = std::function<QVFilesBackupUnitPtr(const QVBackupOwner &owner)>;
    static void setBackupUnitFactory(BackupUnitFactory factory);

    QColumnView *browser() const { return m_browser; }
    QVDiskUsageTreeModel *model() const { return m_model; }
    OPXDiskUsageCell *cell() const { return m_cell; }
    QVBrowserPreviewViewController *previewViewController() const { return m_preview; }
    OPXColoredButton *rescanButton() const { return m_rescanButton; }
    OPXColoredButton *removeButton() const { return m_removeButton; }
    QCheckBox *backupCheckbox() const { return m_backupCheckbox; }
    OPXPluginProgressView *progressView() const { return m_viewWithProgressIndicator; }
    OPXProgressBandStack *bandStack() const { return m_stack; }
    QTimer *reloadBrowserTimer() const { return m_reloadBrowserTimer; }
    int columnReloadCount() const { return m_columnReloadCount; }
    // The scanned folder's line above the browser.
    QLabel *folderLabel() const { return m_folderLabel; }
    // The header's line after the last removal: what went and the space it
    // freed (empty before the first removal).
    QString removalSummary() const { return m_removalSummary; }

signals:
    // The helper check refused a removal; the alert shows the reason.
    void removalRefused(const QString &reason);
    void removalFinished();

protected:
    void loadView() override;
    void showEvent(QShowEvent *event) override;

private:
    struct Scan;

    void startScanOperation(const std::shared_ptr<Scan> &scan, const QVDiskUsageFileNode::Ptr &node,
                            const QUrl &rootURL);
    static void queueListing(const std::shared_ptr<Scan> &scan, QPointer<QVDiskUsagePlugin> tool,
                             const QVDiskUsageFileNode::Ptr &node, const QUrl &url);
    static void listingDidFinish(const std::weak_ptr<Scan> &weakScan, QPointer<QVDiskUsagePlugin> tool,
                                 const QVDiskUsageFileNode::Ptr &node, const QUrl &url,
                                 const QList<QVDiskUsageFileNode::Ptr> &subFolders);
    static void completionTest(const std::shared_ptr<Scan> &scan, QPointer<QVDiskUsagePlugin> tool);
    void dropScan();
    void startAnimations();
    void stopAnimations();
    void startProgressIndicatorRemoveAnimations();
    void stopProgressIndicatorRemoveAnimations();
    void stopReloadBrowserTimer();
    void removingDidChange(bool removing);
    void continueRemoval(const QList<QVDiskUsageFileNode::Ptr> &chosen);
    void performRemoval(const QList<OPXQuickCleanupItem::Ptr> &items);
    // The confirmation, once the plan for the question is made.
    void confirmRemoval(const QVDiskUsageRemovalPlan &plan, const QVDiskUsageFileNode::Ptr &root,
                        const QList<QVDiskUsageFileNode::Ptr> &chosen);
    // A node whose removal succeeded: counted for the summary line (with the
    // size its removal found on disk), and let go of by the preview.
    void noteRemoved(const QVDiskUsageFileNode &node, quint64 bytes);
    // After a removal: each kept entry still in the tree shows what it holds
    // on disk (read off the main thread) and is unchecked where nothing of
    // it went (QVDiskUsageSettleKept); then `done`.
    void settleKeptFolders(const QList<QVDiskUsageRemovalPlan::Kept> &kept, const std::function<void()> &done);
    void keptFoldersMeasured(const QList<QVDiskUsageRemovalPlan::Kept> &kept,
                             const QList<std::optional<quint64>> &held);
    void browserClicked();
    void currentNodeChanged(const QModelIndex &current);
    int reloadColumns();
    void layoutButtons();

    QVDiskUsageFileNode::Ptr m_rootNode;
    std::shared_ptr<Scan> m_scan;
    QPointer<QTimer> m_reloadBrowserTimer;
    QModelIndex m_menuIndex;
    bool m_backupSwitchLoaded = false;
    bool m_reloadPending = false;
    int m_columnReloadCount = 0;
    bool m_planningRemoval = false; // the question's plan is being made
    quint64 m_removedCount = 0;
    quint64 m_removedBytes = 0;
    QSet<const QVDiskUsageFileNode *> m_removedNodes; // of the running removal
    QString m_removalSummary;
    OPXRemovalKept m_helperKept; // what the helper left of the running removal, with why
    // The nodes of the running removal the helper left whole or in part: what
    // they listed is no longer what they hold.
    QList<QVDiskUsageFileNode::Ptr> m_helperKeptNodes;

    OPXPluginHeaderView *m_titleView = nullptr;
    OPXProgressBandStack *m_stack = nullptr;
    QWidget *m_toolbarView = nullptr;
    QColumnView *m_browser = nullptr;
    OPXPluginProgressView *m_viewWithProgressIndicator = nullptr;
    OPXBottomBarView *m_viewWithButtons = nullptr;
    OPXColoredButton *m_rescanButton = nullptr;
    OPXColoredButton *m_removeButton = nullptr;
    QCheckBox *m_backupCheckbox = nullptr;
    QPushButton *m_quickLookButton = nullptr;
    QLabel *m_folderLabel = nullptr;
    QVDiskUsageTreeModel *m_model = nullptr;
    OPXDiskUsageCell *m_cell = nullptr;
    QVBrowserPreviewViewController *m_preview = nullptr;
    OPXTableMenuController *m_menuController = nullptr;
};
