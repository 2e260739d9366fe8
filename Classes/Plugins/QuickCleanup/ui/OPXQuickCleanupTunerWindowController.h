#pragma once
// The "Customize Your Scan" sheet: every cleaner of the driver with an On/Off
// control. A switch takes effect at once on the driver's cleaner and is saved
// at once under "FastCleanUpPlugin" (all nine entries, 1 on, 0 off). The sheet
// refuses to close while no cleaner is on. "Start Scan" ends it with
// kStartScanReturnCode, "Save" and Escape with 0.
//
// Main thread only; a window-modal dialog over its parent's window.

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupManager.h"

#include <QColor>
#include <QDialog>
#include <memory>

class QLabel;
class QPushButton;
class QTableWidget;

class OPXQuickCleanupTunerWindowController : public QDialog {
    Q_OBJECT

public:
    static constexpr int kStartScanReturnCode = -1002;
    // The fill of a row's chosen segment: "On" (0) or "Off" (1).
    static QColor segmentOnColor();
    static QColor segmentOffColor();
    static QString segmentStyleSheet(int segment);

    explicit OPXQuickCleanupTunerWindowController(QWidget *parent = nullptr);

    OPXQuickCleanupManager *QCManager() const { return m_manager.get(); }
    void setQCManager(std::shared_ptr<OPXQuickCleanupManager> manager);

    // Buttons, then the rows.
    void update();
    void updateButtons();
    // Inverts the row's cleaner's switch, saves, updates the buttons.
    void toggleRow(int row);
    void savePluginsStates();

    void performScanAction();
    void saveAction();
    // Escape: closes unless no cleaner is on (then it beeps).
    void reject() override;

    QPushButton *scanButton() const { return m_scanButton; }
    QPushButton *saveButton() const { return m_saveButton; }
    QTableWidget *tableView() const { return m_tableView; }

private:
    void reloadTable();

    std::shared_ptr<OPXQuickCleanupManager> m_manager;
    QLabel *m_titleLabel;
    QLabel *m_subtitleLabel;
    QTableWidget *m_tableView;
    QPushButton *m_scanButton;
    QPushButton *m_saveButton;
};
