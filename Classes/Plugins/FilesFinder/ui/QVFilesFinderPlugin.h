#pragma once
// The Files Finder tool: a preset outline (built-in groups and the user's
// custom presets), the panel of the selected preset (how-to steps for a
// built-in preset, the condition editor and result limit for a custom one,
// the results once searched) and the bottom bar of scan, folder, Quick Look,
// remove and backup controls.
//
// The presets and their rules live in the QVFilesFinderModel the tool owns;
// the outline and the results table are models over it. Those exist from the
// start; the screens are made when the tool is first shown (or a scan
// starts), and their control states follow the scanning and removing flags
// from then on.
//
// A scan runs one metadata query over the selected preset's folder; its
// workers make finished result items (size and last-use date included), a
// pass on the tool's serial queue filters them and hands each accepted one
// to the main thread. Main thread, except the pass and the query's hook.

#include "Classes/Plugins/FilesFinder/QVFilesFinderModel.h"
#include "core/ui/Lists/OPXTableMenuController.h"
#include "core/ui/Plugins/OPXPluginViewController.h"

#include <QMutex>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <mutex>
#include <functional>
#include <memory>

namespace tw {
class MetadataItem;
class MetadataQuery;
namespace dispatch {
class SerialQueue;
}
} // namespace tw

class OPXColoredButton;
class OPXGradientToolbar;
class OPXHowToFilesFinderView;
class OPXPluginHeaderView;
class OPXPluginProgressView;
class OPXThreeStatePopup;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolButton;
class QTreeView;
class QVFilesFinderOutlineModel;
class QVFilesFinderResultsModel;
class QVPredicateEditor;

class QVFilesFinderPlugin : public OPXPluginViewController, public OPXTableMenuControllerDataSource {
    Q_OBJECT

public:
    explicit QVFilesFinderPlugin(QWidget *parent = nullptr);
    ~QVFilesFinderPlugin() override;

    static int domain() { return 2; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    // "FilesFinderMain" without a selected preset, else the preset's screen
    // name (none for a number outside 0–13).
    QString screenName() const override;
    static QString filesFinderScreenNameForSubcategory(qint32 subcategory);

    void initialize() override;
    void pluginsViewDidAppear() override;
    void pluginsViewDidDisappear() override;
    void savePluginSettings() override;
    void scanDidStart() override;
    void scanDidFinish() override;

    QVFilesFinderModel &model() { return m_model; }
    QVFilesFinderModel::PresetPtr selectedFilesFinderCategory() const { return m_model.selectedCategory(); }
    // Selects the preset's outline row (which loads it into the controls).
    void selectPreset(const QVFilesFinderModel::PresetPtr &preset);

    // What selecting a preset does; runs on every outline selection change.
    void outlineViewSelectionDidChange();
    void reloadOutlineView();
    // Shows the explanation view.
    void back();

    // The list.
    void cleanNonExistFilesInSelectedCategory();
    void updateTotalSize();
    bool hasSelectedObjects() const;
    void setCorrectStateOfCheckUncheckSegmentedControl();
    void reloadNeedToCreateBackupsCheckBox();
    // The shown results (QVFilesFinderPluginList.cpp).
    QVChildFilesFinderCategory::Items filteredObjectsWithSelectionState(qint64 state) const;
    void updateSelectionState(qint64 state);
    // The check-all pop-up's action.
    void checkUncheck();
    void setEnabledStateOfScanviewRemoveButton();
    void searchTextDidChange(const QString &text);
    void updateEmptyResultsMessage();

    // Control states around a scan and a removal.
    void startAnimations();
    void stopAnimations();
    void hideAllControlsBeforeRemoving();
    void showAllControlsAfterRemoving();

    // The editor's rows or values changed: a selected custom preset takes the
    // editor's predicate (and number 13) unless a selection is loading.
    void ruleEditorRowsDidChange();
    void predicateEditorChanged();

    // Custom preset commands (QVFilesFinderPluginPresets.cpp).
    void addCustomPreset();
    void duplicate();
    void removeCustomPreset();
    void rename();
    // The limit field's text: its leading integer, 0 without one.
    void limitTextDidChange(const QString &text);
    // Stores the editor's predicate, asks for a folder and, when one is
    // chosen for the selected preset, makes it the preset's search folder and
    // sends searchFolderChosen (the search starts on it).
    void changeFolder();
    // A folder the search may use: a folder on a local disk, not a link.
    // Otherwise the error "OPXErrorDomain" 101.
    static tw::OptionalError validateSearchFolder(const QString &path);
    // How a folder is asked for: the start folder and where the answer goes
    // (an empty URL for Cancel). Default: a window-modal folder dialog.
    using FolderPicker = std::function<void(const QUrl &start, std::function<void(const QUrl &chosen)> done)>;
    void setFolderPicker(FolderPicker picker) { m_folderPicker = std::move(picker); }

    // --- The scan (QVFilesFinderPluginScan.cpp) ---------------------------
    // The scan button: Stop while scanning, else a new scan when the last one
    // has stopped.
    void startScanAction();
    // Stamps the scan date, then startScan().
    void scan() override;
    // Empties the list and starts a query for the selected preset.
    void startScan();
    tw::Predicate predicateForSelectedSubcategory() const;
    bool isCustomPresetsSelected() const;
    void queryDidStart();
    void queryProgressing();
    // Stops the query and queues the result pass (once per query). From the
    // query's finish, `finished` names the query (a stale one is ignored).
    void initalGatherComplete(QObject *finished = nullptr);
    // The finished item of a match; any thread.
    // scanStarted: when the search began (tw::scanStartNow), recorded with
    // the result's entry; a folder is sized and listed by one walk
    // (lun_listedSize), so its removal takes only what that walk saw.
    static OPXFilesFinderItem::Ptr replacementObjectForResultObject(const tw::MetadataItem &result, qint64 scanStarted);
    // The preset's own acceptance rule; `custom`: the preset is in the
    // Custom Presets group.
    static bool needToAddFileWithPath(const OPXFilesFinderItem &item, const QVChildFilesFinderCategory &preset,
                                      bool custom);
    static bool isDirectoryInThePath(const QString &path);
    // The path and extension verdicts p and e combined by the preset's mode
    // and its flags P, E and O.
    static bool acceptsByConditions(qint32 mode, bool hasPath, bool hasExtension, bool hasOther, bool pathPasses,
                                    bool extensionPasses);
    void addNewObjectFromMetadataItem(const OPXFilesFinderItem::Ptr &item);
    tw::MetadataQuery *metadataSearch() const { return m_metadataSearch.get(); }

    // --- Results: removal, Quick Look, menu (QVFilesFinderPluginRemoval.cpp)
    // A confirmed removal takes the shown, checked results at once; the
    // controls stay disabled until it ends or the helper check refuses it.
    void remove();
    void removeCheckedFiles();
    void removeItemsDidEnd(int returnCode);
    void quickLook();
    QStringList pathsForMenuController(OPXTableMenuController *controller) override;
    OPXTableMenuController *menuController() const { return m_menuController; }
    // The row a context menu was asked over (-1: none).
    void setClickedRow(int row) { m_clickedRow = row; }

    // Controls.
    OPXPluginHeaderView *topView() const { return m_topView; }
    QTreeView *outlineView() const { return m_outlineView; }
    QVFilesFinderOutlineModel *outlineModel() const { return m_outlineModel; }
    QAbstractButton *addButton() const;
    QAbstractButton *removeButton() const;
    QToolButton *popUpButton() const { return m_popUpButton; }
    QStackedWidget *tabViewItemForFiles() const { return m_tabViewItemForFiles; }
    OPXHowToFilesFinderView *notCustomPresetsView() const { return m_notCustomPresetsView; }
    QWidget *customPresetsView() const { return m_customPresetsView; }
    QWidget *scanView() const { return m_scanView; }
    QWidget *emptyView() const { return m_emptyView; }
    QVPredicateEditor *predicateEditor() const { return m_predicateEditor; }
    QLabel *limitLabel() const { return m_limitLabel; }
    // The last removal's closing line: what went, and what stayed with why
    // (the header's third row shows it).
    QString removalSummary() const { return m_removalSummary; }
    // Shown instead of the results table when a finished search has none.
    QLabel *emptyResultsLabel() const { return m_emptyResultsLabel; }
    QLineEdit *limitTextField() const { return m_limitTextField; }
    QTableView *scanViewTableView() const { return m_scanViewTableView; }
    QVFilesFinderResultsModel *arrayController() const { return m_arrayController; }
    QLineEdit *searchTextField() const { return m_searchTextField; }
    OPXThreeStatePopup *popupSegmentedControl() const { return m_popupSegmentedControl; }
    OPXColoredButton *scanButton() const { return m_scanButton; }
    OPXColoredButton *changeFolderButton() const { return m_changeFolderButton; }
    OPXColoredButton *scanViewRemoveButton() const { return m_scanViewRemoveButton; }
    QCheckBox *needToCreateBackupsCheckBox() const { return m_needToCreateBackupsCheckBox; }
    QPushButton *quickLookButton() const { return m_quickLookButton; }
    OPXPluginProgressView *viewWithProgressIndicator() const { return m_viewWithProgressIndicator; }
    OPXGradientToolbar *gradientBottomBarView() const { return m_gradientBottomBarView; }

    bool scaningStoppedInFact() const { return m_scaningStoppedInFact; }
    void setScaningStoppedInFact(bool stopped) { m_scaningStoppedInFact = stopped; }
    QMutex &changingLock() { return m_changingLock; }

signals:
    void searchFolderChosen();
    // The end of a scan, after the presets were saved.
    void scanFinished();
    // A removal ended (also one refused before it began).
    void removalFinished();

protected:
    void loadView() override;

private:
    void buildControls();
    void connectPresetCommands();
    void connectList();
    // The outline as wide as its longest preset name asks (within a limit).
    void fitOutlineToPresetNames();
    // Once the rows added now are in: the fitted columns take their widest
    // cells (a header fits its columns only to rows it was reset with).
    void fitResultColumnsSoon();
    void selectPresetAlone(const QVFilesFinderModel::PresetPtr &preset);
    void awakeFromNib();
    void layoutButtons();
    void storeEditorPredicateInSelectedPreset();
    void installObservers();
    void setListContent(const QVChildFilesFinderCategory::Items &items);
    void connectResults();
    void finishScan();
    void startRemoval(const QList<OPXQuickCleanupItem::Ptr> &checked);
    void removeFromList(const QVChildFilesFinderCategory::Items &items);

    QVFilesFinderModel m_model;
    FolderPicker m_folderPicker;
    QMutex m_changingLock;
    QMutex m_totalSizeLock;
    bool m_scaningStoppedInFact = true;
    bool m_scanTitledOnce = false;
    bool m_observersInstalled = false;
    bool m_resultColumnsFitPending = false;

    // The scan.
    std::shared_ptr<tw::MetadataQuery> m_metadataSearch;
    QVFilesFinderModel::PresetPtr m_scannedPreset;
    std::shared_ptr<tw::dispatch::SerialQueue> m_updateDataSourceSerialQueue;
    std::mutex m_serialQueueMutex;
    // The scanning flag as the pass reads it, and whether the tool still
    // exists; shared with queued work.
    struct ScanFlags {
        std::atomic<bool> scanning{false};
        std::atomic<bool> alive{true};
        std::atomic<quint64> generation{0}; // of the latest scan
    };
    std::shared_ptr<ScanFlags> m_flags = std::make_shared<ScanFlags>();
    // The result pass, on the serial queue; it reaches the tool only on the
    // main thread, through `guard`.
    static void updateResultsFromQuery(const QPointer<QVFilesFinderPlugin> &guard,
                                       const std::shared_ptr<ScanFlags> &flags, quint64 generation,
                                       const std::shared_ptr<tw::MetadataQuery> &query,
                                       const QVFilesFinderModel::PresetPtr &preset);

    OPXTableMenuController *m_menuController = nullptr;
    int m_clickedRow = -1;

    OPXPluginHeaderView *m_topView = nullptr;
    QTreeView *m_outlineView = nullptr;
    QVFilesFinderOutlineModel *m_outlineModel = nullptr;
    QToolButton *m_addButton = nullptr;
    QToolButton *m_removeButton = nullptr;
    QToolButton *m_popUpButton = nullptr;
    QStackedWidget *m_tabViewItemForFiles = nullptr;
    QWidget *m_emptyView = nullptr;
    OPXHowToFilesFinderView *m_notCustomPresetsView = nullptr;
    QWidget *m_customPresetsView = nullptr;
    QVPredicateEditor *m_predicateEditor = nullptr;
    QLabel *m_limitLabel = nullptr;
    QString m_removalSummary; // the last removal's closing line
    QLabel *m_emptyResultsLabel = nullptr;
    QLineEdit *m_limitTextField = nullptr;
    QWidget *m_scanView = nullptr;
    QWidget *m_scanViewTopView = nullptr;
    QWidget *m_scrollViewWithTableView = nullptr;
    QTableView *m_scanViewTableView = nullptr;
    QVFilesFinderResultsModel *m_arrayController = nullptr;
    QLineEdit *m_searchTextField = nullptr;
    OPXThreeStatePopup *m_popupSegmentedControl = nullptr;
    OPXColoredButton *m_scanButton = nullptr;
    OPXColoredButton *m_changeFolderButton = nullptr;
    OPXColoredButton *m_scanViewRemoveButton = nullptr;
    QCheckBox *m_needToCreateBackupsCheckBox = nullptr;
    QPushButton *m_quickLookButton = nullptr;
    OPXPluginProgressView *m_viewWithProgressIndicator = nullptr;
    OPXGradientToolbar *m_gradientBottomBarView = nullptr;
};
