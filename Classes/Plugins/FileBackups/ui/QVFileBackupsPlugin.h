#pragma once
// The File Backups tool: the list of restore points with a search filter,
// the all / none pop-up, Restore and Remove after a confirmation (which takes
// the checked units shown at that moment; the list's checks, pop-up and
// filter stay disabled until the batch ends), the progress band while they
// run, and the expiry check every 60 s from the
// tool's creation (the registry creates every tool at start-up, so expired
// restore points go also when the tool is never shown). The screen is made
// when the tool is first shown; the widget accessors are null until then.
//
// A thin view: the batches' bookkeeping and the summary report live in
// QVFileBackupsOperations. Main thread only.

#include "Classes/Plugins/FileBackups/QVFileBackupsOperations.h"
#include "core/ui/Plugins/OPXPluginViewController.h"

#include <memory>

class OPXColoredButton;
class OPXPluginHeaderView;
class OPXPluginProgressView;
class OPXThreeStatePopup;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;
class QVFileBackupsStorage;
class QVFileBackupsTableModel;

class QVFileBackupsPlugin : public OPXPluginViewController {
    Q_OBJECT

public:
    static inline const QString kIdentifier = QStringLiteral("1616xx00xx1616");

    // Over the shared store.
    explicit QVFileBackupsPlugin(QWidget *parent = nullptr);
    // Over another storage and backend (tests).
    QVFileBackupsPlugin(QVFileBackupsStorage *storage, std::unique_ptr<QVFileBackupsBackend> backend,
                        QWidget *parent = nullptr);
    ~QVFileBackupsPlugin() override;

    static int domain() { return 2; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString screenName() const override;
    void pluginsViewDidAppear() override {}
    void pluginsViewDidDisappear() override {}

    QVFileBackupsOperations *operations() const { return m_operations; }

    // Actions.
    void restoreCheckedBackups();
    void removeCheckedBackups();
    void checkUncheck();
    void checkUncheckConcreteItem();
    // The confirmations' answers (OPXAlertFirstButtonReturn is OK).
    void restoreCheckedBackupsAlertDidEnd(int returnCode);
    void removeCheckedBackupsAlertDidEnd(int returnCode);

    // The arranged (filtered) units, and those of them that are checked.
    QList<QVFilesBackupUnitPtr> arrangedUnits() const;
    QList<QVFilesBackupUnitPtr> checkedFilesBackupUnitsInFilteredArray() const;
    void changeSelectionStateTo(qint64 state);
    void updateSegmentControlState();
    bool allFilteredItemsAreChecked() const;
    bool allFilteredItemsAreNotChecked() const;

    // Widgets, for the shell and tests.
    QTableView *tableView() const { return m_tableView; }
    QLineEdit *searchTextField() const { return m_searchTextField; }
    OPXThreeStatePopup *segmentedControl() const { return m_segmentedControl; }
    OPXColoredButton *restoreButton() const { return m_restoreButton; }
    OPXColoredButton *removeButton() const { return m_removeButton; }
    OPXPluginProgressView *viewWithProgressIndicator() const { return m_viewWithProgressIndicator; }
    OPXPluginHeaderView *titleView() const { return m_titleView; }

protected:
    void loadView() override;
    void showEvent(QShowEvent *event) override;

private:
    enum class UserBatch { None, Restore, Remove };

    void build();
    void loadList();
    void layout();
    void setupRestoreButton();
    void setupRemoveButton();
    void setupRestoreButtonAsStopButton();
    void setupRemoveButtonAsStopButton();
    void updateButtons();
    void startAnimations();
    void stopAnimations();
    void updateProgress(qint64 value, qint64 maximum);
    void batchFinished();
    // After a restore the helper refused for some units (damaged: their
    // index does not match what it recorded), asks whether to delete them.
    void offerToDeleteDamaged(const QList<QVFilesBackupUnitPtr> &units);
    void setListLocked(bool locked);

    QVFileBackupsStorage *m_storage;
    QVFileBackupsOperations *m_operations;
    QVFileBackupsTableModel *m_model = nullptr;
    QSortFilterProxyModel *m_arranged = nullptr;
    OPXPluginHeaderView *m_titleView = nullptr;
    QWidget *m_topView = nullptr;
    OPXThreeStatePopup *m_segmentedControl = nullptr;
    QLineEdit *m_searchTextField = nullptr;
    QTableView *m_tableView = nullptr;
    OPXPluginProgressView *m_viewWithProgressIndicator = nullptr;
    QWidget *m_bottomView = nullptr;
    OPXColoredButton *m_restoreButton = nullptr;
    OPXColoredButton *m_removeButton = nullptr;
    UserBatch m_userBatch = UserBatch::None;
    QList<QVFilesBackupUnitPtr> m_restoring; // the units of the user's restore batch
    bool m_usesSharedStorage = false;
    bool m_bandShown = false; // between the operations' band signals
};
