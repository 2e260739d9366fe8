#pragma once
// The sheet that lists the items the shredder would not add, with their
// reasons. Every item starts unchecked; only items that allow checking (the
// protected ones) can be checked, and "Add Anyway" is enabled while one is.
// Add Anyway hands the checked paths to the delegate and ends the sheet;
// Close only ends it. Main thread.

#include "Classes/Plugins/Shredder/OPXShredderArrayController.h"

#include <QDialog>

class OPXPathsReviewWindowController;
class OPXShredderPluginTableView;
class OPXShredderTableModel;
class QLabel;
class QPushButton;

class OPXPathsReviewWindowControllerDelegate {
public:
    virtual ~OPXPathsReviewWindowControllerDelegate() = default;
    virtual void windowControllerDidAddPaths(OPXPathsReviewWindowController *controller,
                                             const QStringList &paths) = 0;
};

class OPXPathsReviewWindowController : public QDialog {
    Q_OBJECT
public:
    OPXPathsReviewWindowController(const QList<OPXShredderArrayController::ShredderItem> &items,
                                   QWidget *parent = nullptr);

    void setDelegate(OPXPathsReviewWindowControllerDelegate *delegate) { m_delegate = delegate; }

    OPXShredderArrayController *arrayController() const { return m_arrayController; }
    OPXShredderPluginTableView *tableView() const { return m_tableView; }
    QPushButton *addButton() const { return m_addButton; }
    QPushButton *closeButton() const { return m_closeButton; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *descriptionLabel() const { return m_descriptionLabel; }

    void updateView();
    void addButtonAction();
    void closeButtonAction();

private:
    OPXPathsReviewWindowControllerDelegate *m_delegate = nullptr;
    OPXShredderArrayController *m_arrayController;
    OPXShredderTableModel *m_model;
    OPXShredderPluginTableView *m_tableView;
    QLabel *m_titleLabel;
    QLabel *m_descriptionLabel;
    QPushButton *m_addButton;
    QPushButton *m_closeButton;
};
