#pragma once
// The default-applications tool: every extension the installed applications
// declare (the search of OPXDefaultAppEnumeratorSearch over the whole disk,
// run at the first appearance and on Refresh) with its default application,
// in a two-column table sorted by extension; filters by type, by the default
// application's origin and by a search text; and a chooser popover (left of
// a row's edit button) or an open panel to change a default.
//
// While shown the running search works at thread priority 0.5, while hidden
// at 0.1; Refresh waits until it has ended, and only the tool's end stops it
// (the destructor cancels it and waits for it). At most one row is in edit
// state, and a second chooser cannot open while one is open. The screen is
// made when the tool is first shown or first searches; the widget accessors
// are null until then. Main thread; the search reports on the main thread.

#include "Classes/Plugins/DefaultApps/OPXDefaultAppSearch.h"
#include "Classes/Plugins/DefaultApps/ui/OPXDefaultAppCells.h"
#include "core/ui/Lists/OPXTableMenuController.h"
#include "core/ui/Plugins/OPXPluginViewController.h"

#include <QDateTime>
#include <QPointer>
#include <memory>
#include <optional>

class QAbstractButton;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class OPXGradientToolbar;
class OPXPluginHeaderView;
class OPXPluginProgressView;
class OPXDefaultAppEditViewController;
class QVDefaultAppTableModel;

class QVDefaultAppPlugin : public OPXPluginViewController,
                           public OPXDefaultAppSearchProtocol,
                           public OPXDefaultAppTableViewDelegate,
                           public OPXTableMenuControllerDataSource {
    Q_OBJECT

public:
    explicit QVDefaultAppPlugin(QWidget *parent = nullptr);
    ~QVDefaultAppPlugin() override;

    static int domain() { return 3; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString screenName() const override;

    void scan() override;
    void pluginsViewDidAppear() override;
    void pluginsViewDidDisappear() override;
    void scanDidStart() override;
    void scanDidFinish() override;

    // Search delegate.
    void defaultApplicationsWillBeginSearching() override;
    void defaultAppDidFindApp(const QList<QVDefaultAppObject> &objects) override;
    void defaultApplicationsDidEndSearching() override;

    // Actions.
    void refresh();
    void showFilters(bool on);
    void clearAllFilters();
    void updateFilters();
    // Sets the filter on the next turn of the main loop.
    void applyFilterWithFileType(quint64 typeMask, quint64 kindMask, const QString &searchString);
    static quint64 makeFilterTypeForButtons(const QList<QAbstractButton *> &buttons);

    void tableViewDidSelectedButtonInCell(QAbstractItemView *table, OPXDefaultAppApplicationCell *cell,
                                          qint64 row) override;
    void popoverDidClose();
    void openOtherApplication(const QVDefaultAppObject &object);
    QStringList pathsForMenuController(OPXTableMenuController *controller) override;

    // Tests: the search engine to use (default: the disk walker) and the root.
    void setSearchEngineClass(OPXSearchEngineClass engineClass) { m_engineClass = std::move(engineClass); }
    void setSearchScope(const QString &root) { m_searchRoot = root; }

    std::shared_ptr<OPXDefaultAppEnumeratorSearch> defaultApplicationsFinderOperation() const { return m_operation; }
    QList<QVDefaultAppObject> extensions() const;
    QTableView *tableView() const { return m_tableView; }
    QAbstractItemModel *tableModel() const;
    QLineEdit *searchTextField() const { return m_searchTextField; }
    QLabel *numberOfExtensionsNumberLabel() const { return m_numberLabel; }
    QPushButton *refreshButton() const { return m_refreshButton; }
    QPushButton *showFilterButton() const { return m_showFilterButton; }
    QList<QAbstractButton *> typeButtons() const;
    QList<QAbstractButton *> kindButtons() const;
    QWidget *filterPanel() const { return m_filterPanel; }
    OPXDefaultAppEditViewController *editViewController() const;
    bool isChooserOpen() const { return m_chooserOpen; }
    std::optional<int> lastEditIndex() const { return m_lastEditIndex; }

signals:
    void filtersApplied();
    void searchEnded();

protected:
    void loadView() override;

private:
    void updateLocalization();
    void layoutShowFilterButton();
    void updateShowFilterButtonTitle();
    void startScanning();
    void stopScanning();
    void displayEditPopoverForObject(int row, const QRect &fromFrame);
    void editIndexDidClicked(std::optional<int> row);
    void cancelCurrentEditing();
    void invertEditStateOfRow(int row);

    std::shared_ptr<OPXDefaultAppEnumeratorSearch> m_operation;
    OPXSearchEngineClass m_engineClass;
    QString m_searchRoot = QStringLiteral("/");
    std::optional<int> m_lastEditIndex;
    bool m_chooserOpen = false; // the lock: held while a chooser is open
    QPointer<QWidget> m_popover;
    QDateTime m_scanStart;

    OPXTableMenuController *m_menuController;
    QVDefaultAppTableModel *m_model;
    OPXPluginHeaderView *m_titleView = nullptr;
    OPXGradientToolbar *m_toolbarView = nullptr;
    QLineEdit *m_searchTextField = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QPushButton *m_clearAllFilters = nullptr;
    QPushButton *m_showFilterButton = nullptr;
    QWidget *m_filterPanel = nullptr;
    QGroupBox *m_filterTypesBox = nullptr;
    QGroupBox *m_filterKindBox = nullptr;
    QTableView *m_tableView = nullptr;
    OPXPluginProgressView *m_progressView = nullptr;
    QLabel *m_numberTextLabel = nullptr;
    QLabel *m_numberLabel = nullptr;
};
