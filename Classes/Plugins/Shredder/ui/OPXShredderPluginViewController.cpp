/*
 * Joins the home, list and progress screens in one stack and acts as the delegate of all three.
 * Paths go from home to the list and from there, with the sizes and entries the list knows, to the
 * progress screen; what becomes of each item travels back to the list, which drops it or notes why
 * it was left. The list and progress screens are built on first use, so their accessors must be
 * used instead of the bare pointers.
 */
#include "Classes/Plugins/Shredder/ui/OPXShredderPluginViewController.h"

#include "core/OPXConstants.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Each name is the object name of its screen, the key present() searches for and the value
// screenName() returns, so the three must differ.
const QString kMainScreen = QStringLiteral("ShredderMain");
const QString kListScreen = QStringLiteral("ShredderItemsList");
const QString kProgressScreen = QStringLiteral("ShredderProgress");
} // namespace

OPXShredderPluginViewController::OPXShredderPluginViewController(QWidget *parent)
    : OPXPluginViewController(parent)
{
}

void OPXShredderPluginViewController::loadView()
{
    m_tabView = new QStackedWidget(this);
    m_home = new OPXShredderPluginHomeViewController;
    m_home->setDelegate(this);
    m_home->setObjectName(kMainScreen);
    m_tabView->addWidget(m_home);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabView);
    // Shown without tracking, as this is the starting state and not a move between screens.
    present(kMainScreen, false);
}

OPXShredderPluginListViewController *OPXShredderPluginViewController::listViewController() const
{
    // Built on the first call even though the method is const. Inserting at 1 holds for either
    // order of creation: if progress came first and sits at 1, it moves to 2.
    if (!m_list) {
        const_cast<OPXShredderPluginViewController *>(this)->loadViewIfNeeded();
        // Made without a parent; the stack becomes its parent, and so its owner, when it is
        // inserted.
        m_list = new OPXShredderPluginListViewController;
        m_list->setDelegate(const_cast<OPXShredderPluginViewController *>(this));
        m_list->setObjectName(kListScreen);
        // The stack keeps the order home, list, progress.
        m_tabView->insertWidget(1, m_list);
    }
    return m_list;
}

OPXShredderPluginProgressViewController *OPXShredderPluginViewController::progressViewController() const
{
    if (!m_progress) {
        const_cast<OPXShredderPluginViewController *>(this)->loadViewIfNeeded();
        m_progress = new OPXShredderPluginProgressViewController;
        m_progress->setDelegate(const_cast<OPXShredderPluginViewController *>(this));
        m_progress->setObjectName(kProgressScreen);
        // Appending keeps this screen last, whether or not the list exists yet.
        m_tabView->addWidget(m_progress);
    }
    return m_progress;
}

QString OPXShredderPluginViewController::identifier() const
{
    return kOPXShredderPluginIdentifier;
}

QString OPXShredderPluginViewController::name() const
{
    return localized(QStringLiteral("Shredder"));
}

QString OPXShredderPluginViewController::iconName() const
{
    return QStringLiteral("ShredderPluginIcon");
}

QString OPXShredderPluginViewController::screenName() const
{
    // Answers without loading the view, so asking for the name builds nothing.
    if (!m_tabView)
        return kMainScreen; // the screen shown first
    QWidget *current = m_tabView->currentWidget();
    return current ? current->objectName() : QString();
}

void OPXShredderPluginViewController::present(const QString &identifier, bool trackIt)
{
    loadViewIfNeeded();
    // A screen not built yet would not be found by the search below, so it is created first.
    if (identifier == kListScreen)
        listViewController();
    else if (identifier == kProgressScreen)
        progressViewController();
    // Searched by name because positions shift: progress is at 1 without the list and at 2 with
    // it. An unknown name leaves the current screen up.
    for (int i = 0; i < m_tabView->count(); ++i) {
        if (m_tabView->widget(i)->objectName() == identifier) {
            m_tabView->setCurrentIndex(i);
            break;
        }
    }
    // Last, so that screenName() already gives the new screen.
    if (trackIt)
        track();
}

void OPXShredderPluginViewController::shredderPluginHomeViewControllerDidSelectPaths(
    OPXShredderPluginHomeViewController *, const QStringList &paths)
{
    present(kListScreen);
    listViewController()->addPaths(paths);
}

void OPXShredderPluginViewController::shredderPluginListViewControllerDidSelectPaths(
    OPXShredderPluginListViewController *, const QStringList &paths)
{
    QHash<QString, quint64> sizes;
    QHash<QString, tw::ListedEntry> listed;
    // Covers all rows of the list, not just the chosen paths; the extra entries do no harm, as the
    // progress screen looks up only the paths it was given.
    for (const auto &item : listViewController()->arrayController()->shredderItems()) {
        // Left out when 0, which the progress screen assumes for a path without a size anyway.
        if (item->size() != 0)
            sizes.insert(item->path(), item->size());
        if (item->listedEntry())
            listed.insert(item->path(), *item->listedEntry());
    }
    present(kProgressScreen);
    progressViewController()->startWithPaths(paths, quint64(listViewController()->secureLevel()), sizes, listed);
}

void OPXShredderPluginViewController::shredderPluginListViewControllerDidUpdatePotentialSize(
    OPXShredderPluginListViewController *, quint64 size)
{
    setItemsSize(size);
}

void OPXShredderPluginViewController::shredderPluginListViewControllerDidFinish(OPXShredderPluginListViewController *)
{
    present(kMainScreen);
}

void OPXShredderPluginViewController::shredderPluginProgressViewControllerDidStart(
    OPXShredderPluginProgressViewController *)
{
    setScanning(true);
}

void OPXShredderPluginViewController::shredderPluginProgressViewControllerDidStop(
    OPXShredderPluginProgressViewController *)
{
    setScanning(false);
}

void OPXShredderPluginViewController::shredderPluginProgressViewControllerDidFinish(
    OPXShredderPluginProgressViewController *)
{
    // Removed items were taken off the list as their replies came in, so what is still there to
    // process was left over, and the user returns to it; otherwise to the home screen.
    present(listViewController()->containsPotentialItemsToProcess() ? kListScreen : kMainScreen);
}

void OPXShredderPluginViewController::shredderPluginProgressViewControllerDidRemoveItemAtPath(
    OPXShredderPluginProgressViewController *, const QString &path)
{
    // Also reached for an item that was removed with a note, since it no longer exists under this
    // path.
    listViewController()->removePath(path);
}

void OPXShredderPluginViewController::shredderPluginProgressViewControllerDidLeaveItemAtPath(
    OPXShredderPluginProgressViewController *, const QString &path, const QString &why)
{
    // `why` is the reason shown in the progress row, so both screens give the same words.
    listViewController()->leavePath(path, why);
}
