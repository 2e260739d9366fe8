#pragma once
// The details sheet of one cleaner's results: its items, largest first
// (arranged once), each with its own check box; a three-state pop-up marking
// all or none; "Quick Look" for the selected items; an info button with the
// cleaner's explanation; "Create Backup" (shown while the cleaner's backup
// switch is on; unticking it turns the switch off); "Continue" closes.
// A right-click offers the context menu on the rows' files.
// Marks set here are the items' own marks, so the results and the removal see
// them at once. The sheet works on the group's children list in place and
// changes no list.
//
// Main thread only; a window-modal dialog.

#include "Classes/Plugins/QuickCleanup/Tree/OPXQuickCleanupNode.h"
#include "core/ui/Plugins/OPXPluginViewController.h"

#include <QDialog>
#include <QPointer>

class OPXColoredButton;
class OPXResultsContextMenu;
class OPXThreeStatePopup;
class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;

class OPXQuickCleanupDetailedResultsWindowController : public QDialog, public OPXScreenTracking {
    Q_OBJECT

public:
    enum Column { CheckColumn = 0, NameColumn = 1, SizeColumn = 2, PathColumn = 3 };

    explicit OPXQuickCleanupDetailedResultsWindowController(OPXQuickCleanupNode::Ptr pluginNode,
                                                           QWidget *parent = nullptr);
    ~OPXQuickCleanupDetailedResultsWindowController() override;

    OPXQuickCleanupNode::Ptr pluginNode() const { return m_pluginNode; }
    // The leaves in the order shown.
    const QList<OPXQuickCleanupNode::Ptr> &arrangedObjects() const { return m_arranged; }

    // The pop-up's state: 1 when every leaf is checked (also without leaves),
    // 0 when every leaf is unchecked, -1 otherwise; posts the selection change.
    void updatedSegmentedControl();
    static int popupStateForGroup(const OPXQuickCleanupNode &group);
    // Applies the pop-up's state to every leaf (-1 marks them all).
    void checkUncheckAction();
    // A row's check box.
    void setRowChecked(int row, bool checked);
    void quickLook();
    void infoButtonAction();
    void continueAction();

    // Paths of the selected leaves' files that exist (what a preview shows);
    // a leftover leaf gives each of its files.
    QStringList previewPaths() const;

    void track() override;
    QString screenName() const override;
    static QString screenNameForPlugin(const OPXQuickCleanupPlugin *plugin);

    OPXThreeStatePopup *checkUncheckPopupControl() const { return m_popup; }
    QCheckBox *backupButton() const { return m_backupButton; }
    QTableWidget *tableView() const { return m_tableView; }
    QPushButton *quickLookButton() const { return m_quickLookButton; }
    // The table's context menu: the clicked row's files (the selected rows'
    // when the clicked row is one of them); nothing outside the rows.
    OPXResultsContextMenu *contextMenu() const { return m_contextMenu; }
    // The info pop-over while shown.
    QWidget *popover() const { return m_popover; }

signals:
    void selectionDidChange();

private:
    void reloadTable();

    OPXQuickCleanupNode::Ptr m_pluginNode;
    QList<OPXQuickCleanupNode::Ptr> m_arranged;
    QLabel *m_pluginIcon;
    QLabel *m_pluginTitle;
    QToolButton *m_infoImage;
    OPXThreeStatePopup *m_popup;
    QCheckBox *m_backupButton;
    QTableWidget *m_tableView;
    OPXResultsContextMenu *m_contextMenu = nullptr;
    QPushButton *m_quickLookButton;
    OPXColoredButton *m_continueButton;
    QPointer<QWidget> m_popover;
    bool m_reloading = false;
};
