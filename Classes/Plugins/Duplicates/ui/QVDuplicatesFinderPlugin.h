#pragma once
// The Duplicates Finder tool: the user picks a folder (the home folder at
// first), scans it, sees the duplicate groups arrive largest first (heads in
// batches during the scan, their files attached at the end), keeps checked
// the copies to remove (every file but the first of a group after a scan),
// previews files and removes the checked ones, into a restore point when the
// backup switch is on.
//
// The search runs as a QVDuplicatesFindOperation on the shared background
// queue, at thread priority 0.5 while the tool is shown and 0.1 otherwise.
// A removal takes the checked members of the groups shown when the user
// confirms, and the controls that change the list stay disabled from then
// until it ends; the helper check runs first (a failure shows why, sends
// nothing and gives the controls back). A member the removal refused (its
// file, or every kept copy of its group, changed since the scan; it is now
// the kept file) stays in its group unchecked; one whose removal failed stays
// checked. The closing text, in the header until the next scan, says what
// went and names each checked copy that stayed, with why. The screens are
// made when the tool is first shown (or a scan starts); their control states
// follow the scanning and removing flags from then on. The list's model and
// the search exist without them. Main thread.

#include "Classes/Plugins/Duplicates/Search/QVDuplicatesFindOperation.h"
#include "core/Backups/QVBackupOwner.h"
#include "core/Backups/QVFilesBackupUnit.h"
#include "core/ui/Lists/OPXTableMenuController.h"
#include "core/ui/Plugins/OPXPluginViewController.h"

#include <QPointer>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>

class OPXBottomBarView;
class OPXColoredButton;
class OPXPluginHeaderView;
class OPXPluginProgressView;
class OPXThreeStatePopup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTreeView;
class QVDuplicatesOutlineModel;
class QVDuplicatesRemovingOperation;
class QVPellamyPreferencesController;

class QVDuplicatesFinderPlugin : public OPXPluginViewController,
                                 public DuplicatesFinderProtocol,
                                 public OPXTableMenuControllerDataSource {
    Q_OBJECT

public:
    explicit QVDuplicatesFinderPlugin(QWidget *parent = nullptr);
    ~QVDuplicatesFinderPlugin() override;

    static int domain() { return 2; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString screenName() const override;

    // Hooks.
    void initialize() override;
    void handleCommandLineArguments(const QStringList &arguments) override;
    void scan() override;
    void scanDidStart() override;
    void scanDidFinish() override;
    void pluginsViewDidAppear() override;
    void pluginsViewDidDisappear() override;

    // The search's delegate.
    void duplicatesWillBeginSearching() override;
    void updateDuplicatesInfo(const QVDuplicateItem::List &heads) override;

    // The table menu's paths: those of the selected rows, in selection order.
    QStringList pathsForMenuController(OPXTableMenuController *controller) override;
    QStringList selectedPaths() const;

    // Actions of the controls.
    void scanAction();
    void removeAction();
    void changeFolder();
    void quickLook();
    void checkUncheck();
    void cellDidCliked();
    void needToCreatBackupsCheckBox(bool on);
    void searchTextDidChange(const QString &text);

    void reloadNeedToCreateBackupsCheckBox();
    void checkAllItems();
    void uncheckAllItems();
    static bool hasSelectedObjectsInArray(const QVDuplicateItem::List &heads);
    bool hasSelectedObjects() const;
    void setCorrectStateOfCheckUncheckSegmentedControl();
    // The checked members of the groups shown (the search field hides the
    // others, which keep their checks), in order.
    QList<OPXQuickCleanupItem::Ptr> checkedItems() const;
    // The sum of the sizes of the groups listed.
    quint64 sizeOfGroups() const;
    // The closing text of the last removal: how many copies went, which, and
    // the space that came back, then each checked copy that stayed and why.
    QString removalSummary() const { return m_removalSummary; }

    QUrl searchURL() const { return m_searchURL; }
    void setSearchURL(const QUrl &url) { m_searchURL = url; }
    QVDuplicateItem::List duplicates() const;
    std::shared_ptr<QVDuplicatesFindOperation> findDuplicatesOperation() const { return m_findDuplicatesOperation; }

    // A folder the search may use: a folder on a local disk, not a link.
    // Otherwise the error "OPXErrorDomain" 101.
    static tw::OptionalError validateSearchFolder(const QString &path);

    // Seams. How a folder is asked for (an empty URL for Cancel; default: a
    // window-modal folder dialog), which settings facade is read (default: the
    // shared one) and how a restore point is made (default: the backup store).
    using FolderPicker = std::function<void(const QUrl &start, std::function<void(const QUrl &chosen)> done)>;
    void setFolderPicker(FolderPicker picker) { m_folderPicker = std::move(picker); }
    static void setPreferencesController(QVPellamyPreferencesController *controller);
    using BackupUnitCreator = std::function<QVFilesBackupUnitPtr(const QVBackupOwner &owner)>;
    static void setBackupUnitCreator(BackupUnitCreator creator);

    // Controls.
    OPXPluginHeaderView *titleView() const { return m_titleView; }
    QTreeView *outlineView() const { return m_outlineView; }
    QVDuplicatesOutlineModel *outlineController() const { return m_outlineController; }
    OPXThreeStatePopup *popupSegmentedControl() const { return m_popupSegmentedControl; }
    QLineEdit *searchTextField() const { return m_searchTextField; }
    OPXPluginProgressView *viewWithProgressIndicator() const { return m_viewWithProgressIndicator; }
    OPXColoredButton *scanButton() const { return m_scanButton; }
    OPXColoredButton *removeButton() const { return m_removeButton; }
    OPXColoredButton *changeFolderButton() const { return m_changeFolderButton; }
    QPushButton *quickLookButton() const { return m_quickLookButton; }
    QCheckBox *needToCreateBackupsCheckBox() const { return m_needToCreateBackupsCheckBox; }

signals:
    // A removal was refused before anything was sent; the reason.
    void removalRefused(const QString &reason);

protected:
    void loadView() override;

private:
    void buildControls();
    void awakeFromNib();
    void layoutButtons();
    void installObservers();
    void removeItemsDidEnd(int returnCode);
    void startRemoval(const QList<OPXQuickCleanupItem::Ptr> &items);
    void didRemoveItem(const QVDuplicateItem::Ptr &item, const tw::OptionalError &error);
    void removalDidFinish(const QVFilesBackupUnitPtr &unit);
    void disableControlsForRemoval();
    void enableControlsAfterRemoval();
    void searchDidFinish(const std::shared_ptr<QVDuplicatesFindOperation> &operation);
    void followProgress(const LUNProgress::Ptr &progress, bool determinate);
    QVPellamyPreferencesController *preferences() const;

    QUrl m_searchURL;
    std::shared_ptr<QVDuplicatesFindOperation> m_findDuplicatesOperation;
    std::shared_ptr<QVDuplicatesRemovingOperation> m_removal;
    tw::OptionalError m_helperFailure; // the removal's first answer that failed on the helper's connection
    // What the removal under way took, and what stayed (a sentence each).
    quint64 m_removedCount = 0;
    quint64 m_removedBytes = 0;
    QStringList m_removedNames;
    QStringList m_stayed;
    QString m_removalSummary;
    FolderPicker m_folderPicker;
    bool m_observersInstalled = false;
    bool m_scanTitledOnce = false;
    QMetaObject::Connection m_progressConnection;
    std::atomic<quint64> m_generation{0}; // of the search whose batches are shown

    OPXPluginHeaderView *m_titleView = nullptr;
    QWidget *m_topView = nullptr;
    QWidget *m_scrollViewWithOutlineView = nullptr;
    QTreeView *m_outlineView = nullptr;
    QVDuplicatesOutlineModel *m_outlineController = nullptr;
    OPXThreeStatePopup *m_popupSegmentedControl = nullptr;
    QLineEdit *m_searchTextField = nullptr;
    OPXPluginProgressView *m_viewWithProgressIndicator = nullptr;
    OPXBottomBarView *m_bottomView = nullptr;
    OPXColoredButton *m_scanButton = nullptr;
    OPXColoredButton *m_removeButton = nullptr;
    OPXColoredButton *m_changeFolderButton = nullptr;
    QPushButton *m_quickLookButton = nullptr;
    QCheckBox *m_needToCreateBackupsCheckBox = nullptr;
    OPXTableMenuController *m_menuController = nullptr;
};
