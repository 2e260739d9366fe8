#pragma once
// The Battery tool's profiles page: the current-profile label, the Add/Remove
// control, the profiles outline (names with their halves and parameters,
// sliders and On/Off switches in place, "Copy to new profile" per profile),
// the flat list of profiles and the edit sheet. A thin view over
// QVAccountsProfileController: its own, or one that lives longer (the tool
// keeps its controller from its creation and makes this page when first
// shown; the page then shows the profiles already loaded). Main thread.

#include "Classes/Plugins/Battery/QVAccountsProfileController.h"

#include <QWidget>

class QButtonGroup;
class QLabel;
class QTableView;
class QToolButton;
class QTreeView;
class QVNewProfileController;
class QVProfilesOutlineModel;
class QVProfilesTableModel;

class QVAccountsProfileView : public QWidget {
    Q_OBJECT

public:
    explicit QVAccountsProfileView(QWidget *parent = nullptr);
    // Over the caller's controller, which must outlive the page.
    explicit QVAccountsProfileView(QVAccountsProfileController *controller, QWidget *parent = nullptr);
    ~QVAccountsProfileView() override;

    QVAccountsProfileController *controller() const { return m_controller; }
    QTreeView *outlineView() const { return m_outline; }
    QTableView *tableView() const { return m_table; }
    QLabel *profileLabel() const { return m_label; }
    QToolButton *addButton() const { return m_add; }
    QToolButton *removeButton() const { return m_remove; }
    QVProfilesOutlineModel *outlineModel() const { return m_outlineModel; }
    QVNewProfileController *profileController() const { return m_sheet; }

    void loadAccountProfiles();
    // Opens the edit sheet on the profile.
    void editProfileObject(const QVProfileObjectPtr &profile);

private:
    void installCellWidgets(const QModelIndex &parent);
    void selectionChanged();
    void layoutList();

    QVAccountsProfileController *m_controller;
    QVProfilesOutlineModel *m_outlineModel;
    QVProfilesTableModel *m_tableModel;
    QLabel *m_label;
    QToolButton *m_add;
    QToolButton *m_remove;
    QTreeView *m_outline;
    QTableView *m_table;
    QVNewProfileController *m_sheet;
};
