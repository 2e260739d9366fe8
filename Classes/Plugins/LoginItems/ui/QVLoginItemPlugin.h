#pragma once
// The login-items tool: the user's session login items (tw::SessionLoginItems)
// in a hover table with an icon-and-name column ("title"), an open-hidden
// check box ("hide") and whether the desktop starts the item in this session
// ("starts": "Yes", else "No" and why; such a row's name is greyed). The
// user adds an application (the Add button, or the
// plus of a row: the new item goes after the selected or that row's item, or
// first), removes items (Remove, or the minus of a row), filters by name,
// reveals the selected items and opens the shared table menu on a row.
//
// The list is re-read on every change wherever it comes from (the list's
// watcher), and every reload posts the applications-summary notification.
// The product's own items never show: an item named kOPXProductName (without
// its extension, letter case counting) and the status-menu helper's entry.
// An item whose target is missing stays listed, greyed, until the user
// removes it. Removing puts the user's own entry in the Trash and switches a
// system entry off (tw::SessionLoginItems::moveToTrash).
//
// The list, its watcher and the rows are kept from the tool's creation; the
// screen is made when the tool is first shown (the widget accessors are null
// until then; the actions on a selection make it first).
//
// Main thread, except the filtering that follows a change of the search
// text, which runs on the tool's serial queue and hands its rows back to the
// main thread.

#include "Classes/Plugins/LoginItems/ui/QVLoginItemPluginTableViewDelegate.h"
#include "Platform/Foundation/Dispatch.h"
#include "core/ui/Lists/OPXTableMenuController.h"
#include "core/ui/Plugins/OPXPluginViewController.h"

#include "Platform/LaunchServices/UserFiles.h"

#include <QStringList>
#include <functional>
#include <memory>

class QAbstractTableModel;
class QLineEdit;
class QPushButton;
class OPXColoredButton;
class OPXGradientToolbar;
class OPXBottomBarView;
class OPXPluginHeaderView;
class QVMouseTrackingTableView;
class QVLoginItemTableModel;

namespace tw {
class SessionLoginItems;
}

class QVLoginItemPlugin : public OPXPluginViewController,
                          public OPXTableMenuControllerDataSource,
                          public QVLoginItemPluginTableViewDelegate {
    Q_OBJECT

public:
    static inline const QString kSearchQueueLabel =
        QStringLiteral("com.orlanex.GCD.loginItemPluginApplySearchStringSerialQueue");
    static inline const QString kTitleColumn = QStringLiteral("title");
    static inline const QString kHideColumn = QStringLiteral("hide");
    static inline const QString kStartsColumn = QStringLiteral("starts");
    enum Column { TitleColumn = 0, HideColumn = 1, StartsColumn = 2 };

    explicit QVLoginItemPlugin(QWidget *parent = nullptr);
    ~QVLoginItemPlugin() override;

    static int domain() { return 3; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString screenName() const override;
    // Re-reads the list; takes no last-scan stamp and never sets scanning.
    void scan() override;

    // Actions.
    void add();
    void remove();
    void quickLook();
    void applySearchString(const QString &text);
    void reloadTableView();
    void setEnabledStateOfRemoveButton();

    void tableViewDidSelectedAddLoginItemButtonInCell(QVMouseTrackingTableView *table, QVLoginItemCell *cell,
                                                      qint64 row) override;
    void tableViewDidSelectedRemoveLoginItemButtonInCell(QVMouseTrackingTableView *table, QVLoginItemCell *cell,
                                                         qint64 row) override;
    QStringList pathsForMenuController(OPXTableMenuController *controller) override;

    // The list (none when it could not be opened) and its items.
    tw::SessionLoginItems *list() const { return m_list.get(); }
    QStringList loginItemsList() const { return m_loginItemsList; }
    QStringList filteredLoginItemsList() const { return m_filteredLoginItemsList; }
    QString sharedFileListItemAtIndex(qint64 row) const;
    QString selectedSharedFileListItem() const;
    // The item's target when it exists, else an empty string.
    QString URLForSharedFileListItem(const QString &item) const;

    QVMouseTrackingTableView *tableView() const { return m_tableView; }
    QLineEdit *searchTextField() const { return m_searchTextField; }
    OPXColoredButton *addButton() const { return m_addButton; }
    OPXColoredButton *removeButton() const { return m_removeButton; }
    QPushButton *quickLookButton() const { return m_quickLook; }
    OPXPluginHeaderView *titleView() const { return m_titleView; }
    QAbstractTableModel *tableModel() const;

signals:
    // After every reloadTableView().
    void tableReloaded();

protected:
    void loadView() override;

private:
    void loginItemsChanged();
    void controlTextDidChange();
    void insertApplication(const QString &path, bool afterRow, qint64 row);
    using ItemChange = std::function<bool(tw::SessionLoginItems &list, const QString &item, tw::UserFileChange &change)>;
    void changeItems(const QStringList &items, const ItemChange &change, const QString &failureTitle,
                     const std::function<void()> &after);
    void removeItems(const QStringList &items, const std::function<void()> &after);
    void layoutButtons();
    bool isOwnItem(const QString &item) const;
    void tableContextMenu(const QPoint &position);

    std::unique_ptr<tw::SessionLoginItems> m_list;
    QStringList m_loginItemsList;
    QStringList m_filteredLoginItemsList;
    quint64 m_filterGeneration = 0;

    OPXTableMenuController *m_menuController;
    QVLoginItemTableModel *m_model;
    OPXPluginHeaderView *m_titleView = nullptr;
    OPXGradientToolbar *m_toolbar = nullptr;
    QLineEdit *m_searchTextField = nullptr;
    QVMouseTrackingTableView *m_tableView = nullptr;
    OPXBottomBarView *m_bottomViewWithButtons = nullptr;
    QPushButton *m_quickLook = nullptr;
    OPXColoredButton *m_addButton = nullptr;
    OPXColoredButton *m_removeButton = nullptr;
    // Declared last: destroyed first, while the list it reads still exists.
    std::unique_ptr<tw::dispatch::SerialQueue> m_applySearchStringSerialQueue;

    friend class QVLoginItemTableModel;
};
