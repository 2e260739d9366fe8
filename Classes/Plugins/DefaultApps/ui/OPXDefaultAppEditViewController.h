#pragma once
// The default-application chooser: the title "Change File Association for:"
// with the extension upper-cased in bold, a line naming the other extensions
// a change also changes (files of the same type) when there are any, the
// applications able to open it with one check on the default (the default
// listed first, the others by name), a link-style button for another
// application, and a notice when no application is known. A click on an
// application calls the update handler (also when it is already the default)
// and moves the check only when the handler made the change; a link to a
// file that is not the user's in its way is asked about first
// (OPXOwnCopyQuestion), and a change not made leaves the check where it was,
// an alert saying why. The view widens to the title's width plus 40 and
// never narrows. Main thread.

#include "Classes/Plugins/DefaultApps/OPXApplication.h"
#include "Classes/Plugins/DefaultApps/QVDefaultAppObject.h"

#include "Platform/LaunchServices/UserFiles.h"

#include <QList>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;

class OPXDefaultAppEditViewController : public QWidget {
    Q_OBJECT
public:
    explicit OPXDefaultAppEditViewController(QWidget *parent = nullptr);

    QVDefaultAppObject defaultObject() const { return m_defaultObject; }
    // Fills the chooser.
    void setDefaultObject(const QVDefaultAppObject &object);
    void setChooseOtherHandler(std::function<void()> handler) { m_chooseOtherHandler = std::move(handler); }
    // Answers whether the change was made, with what came of it (the reason,
    // or a link in the way) when it was not.
    using UpdateHandler =
        std::function<bool(const QString &path, const QString &extension, tw::UserFileChange &change)>;
    void setUpdateDefaultAppForExtensionHandler(UpdateHandler handler) { m_updateHandler = std::move(handler); }

    void chooseOtherAction();
    // Applies a click on a row (-1: none).
    void columnChangeSelected(int row);

    QList<OPXApplication> applications() const { return m_applications; }
    QList<OPXApplication> appsForCurrentExtension() const;
    QLabel *popoverTitle() const { return m_popoverTitle; }
    // The other extensions a change also changes; hidden when none.
    QLabel *alsoChangesLabel() const { return m_alsoChanges; }
    QPushButton *chooseOtherButton() const { return m_chooseOtherButton; }
    QTableView *tableView() const { return m_tableView; }
    QWidget *noAppsView() const { return m_noAppsView; }

private:
    void initialize();
    void setupTitleWithFirstPart(const QString &first, const QString &second);
    void reloadList();
    void changeFinished(const QString &path, bool made, const QString &reason);

    QVDefaultAppObject m_defaultObject;
    std::function<void()> m_chooseOtherHandler;
    UpdateHandler m_updateHandler;
    QList<OPXApplication> m_applications;
    QLabel *m_popoverTitle;
    QLabel *m_alsoChanges;
    QPushButton *m_chooseOtherButton;
    QTableView *m_tableView;
    QStandardItemModel *m_model;
    QWidget *m_noAppsView;
    QLabel *m_noAppsTitle;
};

// A link-style title: underlined, in the system's link colour.
void OPXMakeLinkButton(QPushButton *button, const QString &title, Qt::Alignment alignment = {});
