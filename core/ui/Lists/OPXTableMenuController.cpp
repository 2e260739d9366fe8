/*
 * Enables and runs file commands for a menu it does not own. When the menu is about to show, each
 * tagged action is validated against paths freshly read from the data source; a chosen command
 * then works on the paths kept from that validation. The Open With submenu is rebuilt on each
 * showing from the applications the workspace reports for the first path.
 */
#include "core/ui/Lists/OPXTableMenuController.h"

#include "Platform/LaunchServices/Workspace.h"

#include <QAction>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>

OPXTableMenuController::OPXTableMenuController(QObject *parent) : QObject(parent) {}

void OPXTableMenuController::attachToMenu(QMenu *menu)
{
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction *action : menu->actions())
            if (action->data().isValid())
                validateMenuItem(action);
    });
    connect(menu, &QMenu::triggered, this, [this](QAction *action) { perform(action); });
}

void OPXTableMenuController::getPaths()
{
    // Without a data source the list is empty, which disables the commands and makes them do
    // nothing.
    m_paths = m_dataSource ? m_dataSource->pathsForMenuController(this) : QStringList();
}

bool OPXTableMenuController::validateMenuItem(QAction *action)
{
    getPaths();
    bool enabled = false;
    if (!m_paths.isEmpty()) {
        switch (action->data().toInt()) {
        case RevealInFinder:
            // Revealing needs one existing file, opening needs the first: with a missing path
            // followed by a present one, Reveal is enabled and Open is not.
            enabled = isAnyExists();
            break;
        case Open:
            enabled = isFirstExists();
            break;
        case OpenWith: {
            QWidget *owner = action->parent() ? qobject_cast<QWidget *>(action->parent()) : nullptr;
            QMenu *menu = submenu(owner);
            if (!menu->actions().isEmpty()) {
                if (QMenu *previous = action->menu())
                    previous->deleteLater();
                action->setMenu(menu);
                enabled = true;
            } else {
                // Nothing else refers to the empty submenu yet, so it can be deleted at once; the
                // entry ends up disabled.
                delete menu;
            }
            break;
        }
        case OpenWithApplication:
            enabled = true;
            break;
        default:
            break;
        }
    }
    action->setEnabled(enabled);
    return enabled;
}

bool OPXTableMenuController::isFirstExists() const
{
    return !m_paths.isEmpty() && QFileInfo::exists(m_paths.first());
}

bool OPXTableMenuController::isAnyExists() const
{
    for (const QString &path : m_paths)
        if (QFileInfo::exists(path))
            return true;
    return false;
}

QMenu *OPXTableMenuController::submenu(QWidget *parent) const
{
    auto *menu = new QMenu(parent);
    const auto workspace = tw::Workspace::shared();
    for (const QString &application : arrangedApplicationsForPath(firstPath())) {
        QAction *item = menu->addAction(nameForApplication(application));
        item->setData(int(OpenWithApplication));
        item->setProperty("applicationPath", application);
        const QString iconName = workspace->iconNameForApplication(application);
        // An absolute name is an image file; other names are looked up in the icon theme.
        if (!iconName.isEmpty())
            item->setIcon(QFileInfo(iconName).isAbsolute() ? QIcon(iconName) : QIcon::fromTheme(iconName));
        connect(item, &QAction::triggered, this,
                [this, application] { const_cast<OPXTableMenuController *>(this)->openWithApplication(application); });
    }
    if (menu->actions().size() > 1)
        menu->insertSeparator(menu->actions().at(1));
    return menu;
}

QStringList OPXTableMenuController::arrangedApplicationsForPath(const QString &path) const
{
    if (path.isEmpty())
        return {};
    const auto workspace = tw::Workspace::shared();
    QStringList applications = workspace->applicationsForFile(path);
    const QString defaultApplication = workspace->defaultApplicationForFile(path);
    if (!applications.isEmpty()) {
        filterApplications(applications);
        // Searched after filtering, which shifts positions. An index of 0 is already in front and
        // -1 means not listed, so neither moves anything; for A, B, C with default C the result is
        // C, A, B.
        const qsizetype at = applications.indexOf(defaultApplication);
        if (!defaultApplication.isEmpty() && at > 0)
            applications.move(at, 0);
    } else if (!defaultApplication.isEmpty()) {
        // With no list from the workspace, the default application is offered alone.
        applications = {defaultApplication};
    }
    return applications;
}

void OPXTableMenuController::filterApplications(QStringList &applications) const
{
    QStringList names;
    QStringList kept;
    for (const QString &application : applications) {
        const QString name = nameForApplication(application);
        // The first application with a given display name wins and order is kept, so the menu
        // never shows two entries that look the same.
        if (names.contains(name))
            continue;
        names.append(name);
        kept.append(application);
    }
    applications = kept;
}

QString OPXTableMenuController::nameForApplication(const QString &applicationPath) const
{
    const QString name = tw::Workspace::shared()->localizedNameForApplication(applicationPath);
    if (!name.isEmpty())
        return name;
    // Without a localized name the file name serves, such as viewer.desktop for
    // /apps/viewer.desktop.
    return QFileInfo(applicationPath).fileName();
}

void OPXTableMenuController::revealInFinder()
{
    if (!m_paths.isEmpty())
        tw::Workspace::shared()->activateFileViewerSelectingFiles(m_paths);
}

void OPXTableMenuController::open()
{
    if (!m_paths.isEmpty())
        tw::Workspace::shared()->openFile(firstPath());
}

void OPXTableMenuController::openWithApplication(const QString &applicationPath)
{
    if (!m_paths.isEmpty())
        tw::Workspace::shared()->openFile(firstPath(), applicationPath);
}

void OPXTableMenuController::perform(QAction *action)
{
    // QMenu::triggered also reports choices made in a submenu, so Open With items arrive here too;
    // acting on them would open the file twice.
    switch (action->data().toInt()) {
    case RevealInFinder:
        revealInFinder();
        break;
    case Open:
        open();
        break;
    default:
        // Open With only carries the submenu; its items run their own command.
        break;
    }
}
