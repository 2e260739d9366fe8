#pragma once
// The shredder's list screen: the chosen files and folders with their check
// boxes, sizes and reasons; Add, Remove, Remove All, Quick Look, Start Over,
// the secure level and Shred. Every path entering the list is judged by the
// engine first: ordinary paths are added checked, the others go to the
// review sheet, from which protected ones may be added anyway. Paths already
// listed are skipped. While the review sheet or the confirmation shows, the
// list takes no drops. From a press of Shred until the run starts or is
// called off (the helper check, the confirmation), the controls that change
// the list are disabled and Shred cannot start a second run. Main thread.

#include "Classes/Plugins/Shredder/OPXShredderArrayController.h"
#include "Classes/Plugins/Shredder/ui/OPXDraggingDestinationView.h"
#include "Classes/Plugins/Shredder/ui/OPXPathsReviewWindowController.h"
#include "core/ui/Lists/OPXTableMenuController.h"

#include <QPointer>
#include <QWidget>

class OPXColoredButton;
class OPXPluginHeaderView;
class OPXSecureLevelPopUpButton;
class OPXShredderPluginListViewController;
class OPXShredderPluginTableView;
class OPXShredderTableModel;
class OPXThreeStatePopup;
class QPushButton;

class OPXShredderPluginListViewControllerDelegate {
public:
    virtual ~OPXShredderPluginListViewControllerDelegate() = default;
    virtual void shredderPluginListViewControllerDidSelectPaths(OPXShredderPluginListViewController *controller,
                                                                const QStringList &paths) = 0;
    virtual void shredderPluginListViewControllerDidUpdatePotentialSize(
        OPXShredderPluginListViewController *controller, quint64 size) = 0;
    virtual void shredderPluginListViewControllerDidFinish(OPXShredderPluginListViewController *controller) = 0;
};

class OPXShredderPluginListViewController : public QWidget,
                                            public OPXDraggingDestinationViewDelegate,
                                            public OPXPathsReviewWindowControllerDelegate,
                                            public OPXArrayControllerDelegate,
                                            public OPXTableMenuControllerDataSource {
    Q_OBJECT
public:
    explicit OPXShredderPluginListViewController(QWidget *parent = nullptr);
    ~OPXShredderPluginListViewController() override;

    void setDelegate(OPXShredderPluginListViewControllerDelegate *delegate) { m_delegate = delegate; }

    // The list.
    void addPaths(const QStringList &paths);
    void addPathsForced(const QStringList &paths);
    OPXShredderArrayController::ShredderItem itemForPath(const QString &path, quint64 engineState, qint64 listedAt) const;
    void addItems(const QList<OPXShredderArrayController::ShredderItem> &items);
    void removePath(const QString &path);
    // Unchecks the item at `path` and shows `why` as its reason.
    void leavePath(const QString &path, const QString &why);
    void removeSelectedItems();
    void removeAllItems();
    // Hands the checked paths to the tool, which starts the run.
    void startShredding();
    // Whether Shred was pressed and the run has not started or been called
    // off yet; the controls that change the list are disabled meanwhile.
    bool isStarting() const { return m_starting; }

    qint64 secureLevel() const;
    bool containsItemsToProcess() const;
    QStringList pathsToProcess() const;
    quint64 sizeToProcess() const;
    int countToProcess() const;
    bool containsPotentialItemsToProcess() const;

    // View.
    void updateView();
    void updateCheckControlState();
    QString messageForMoreInfo() const;

    // Actions.
    void checkControlAction();
    void addAction();
    void quickLookAction();
    void startOverAction();
    void shredButtonAction();
    void secureLevelChanged(int index);

    // Delegates.
    void draggingDestinationViewDidReceivePaths(OPXDraggingDestinationView *view, const QStringList &paths) override;
    void windowControllerDidAddPaths(OPXPathsReviewWindowController *controller, const QStringList &paths) override;
    void arrayControllerDidUpdateItem(OPXArrayController *controller,
                                      const std::shared_ptr<OPXListItem> &item) override;
    QStringList pathsForMenuController(OPXTableMenuController *controller) override;

    // Widgets, for the tool and tests.
    OPXShredderArrayController *arrayController() const { return m_arrayController; }
    OPXDraggingDestinationView *dropView() const { return m_dropView; }
    OPXPluginHeaderView *titleView() const { return m_titleView; }
    OPXShredderPluginTableView *tableView() const { return m_tableView; }
    OPXThreeStatePopup *checkControl() const { return m_checkControl; }
    QPushButton *addButton() const { return m_addButton; }
    QPushButton *removeButton() const { return m_removeButton; }
    QPushButton *removeAllButton() const { return m_removeAllButton; }
    QPushButton *quickLookButton() const { return m_quickLookButton; }
    OPXColoredButton *startOverButton() const { return m_startOverButton; }
    OPXColoredButton *shredButton() const { return m_shredButton; }
    OPXSecureLevelPopUpButton *secureLevelButton() const { return m_secureLevelButton; }
    OPXPathsReviewWindowController *currentSheetController() const { return m_currentSheetController; }

private:
    void reviewItems(const QList<OPXShredderArrayController::ShredderItem> &items);
    void beginSheet(OPXPathsReviewWindowController *controller);
    void sheetDidEnd();
    void confirmRemoval();
    void setStarting(bool starting);
    void startShreddingPaths(const QStringList &paths);
    void setStrings();
    void layoutControls();
    QStringList selectedPaths() const;

    OPXShredderPluginListViewControllerDelegate *m_delegate = nullptr;
    OPXShredderArrayController *m_arrayController;
    OPXTableMenuController *m_menuController;
    OPXDraggingDestinationView *m_dropView;
    OPXPluginHeaderView *m_titleView;
    OPXShredderTableModel *m_model;
    OPXShredderPluginTableView *m_tableView;
    OPXThreeStatePopup *m_checkControl;
    QPushButton *m_addButton;
    QPushButton *m_removeButton;
    QPushButton *m_removeAllButton;
    QPushButton *m_quickLookButton;
    OPXColoredButton *m_startOverButton;
    OPXSecureLevelPopUpButton *m_secureLevelButton;
    OPXColoredButton *m_shredButton;
    QPointer<OPXPathsReviewWindowController> m_currentSheetController;
    bool m_starting = false;
};
