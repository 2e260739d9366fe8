// The main window's menu bar: building and localising the menus, enabling
// their items, and the commands behind them.
#include "core/ui/MainWindow/OPXMainWindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "Platform/Foundation/StringTable.h"
#include "core/MainWindow/OPXMenuValidation.h"
#include "core/MainWindow/OPXUninstallerLaunch.h"
#include "core/OPXConstants.h"
#include "core/ui/Plugins/OPXPluginViewController.h"

namespace {

// Commands this window carries besides the ones the validation table names.
const QStringList kOwnCommands = {
    QStringLiteral("provideFeedback:"),
    QStringLiteral("askQuestion:"),
    QStringLiteral("uninstallAction:"),
};

} // namespace

// The title is an untranslated key, which setUpMenu later localises. Enabled states are worked out
// anew each time the menu opens.
QMenu *OPXMainWindow::addMenuWithTitle(const QString &title)
{
    QMenu *menu = menuBar()->addMenu(title);
    connect(menu, &QMenu::aboutToShow, this, [this, menu]() { validateMenu(menu); });
    return menu;
}

// The selector is stored as the action's data, where validateMenu reads it, and as the key in
// m_actions. Use each selector for one item: a second one would replace the first in the table,
// and menuAction would no longer find it.
QAction *OPXMainWindow::addCommand(QMenu *menu, const QString &title, const QString &action,
                                   const QKeySequence &shortcut)
{
    QAction *item = menu->addAction(title);
    item->setData(action);
    // A standard key without a binding on this platform gives an empty sequence, and the item then
    // gets no shortcut.
    if (!shortcut.isEmpty())
        item->setShortcut(shortcut);
    // Validated again here because a shortcut can fire without the menu having opened, when the
    // item's enabled state may be out of date.
    connect(item, &QAction::triggered, this, [this, action]() {
        if (validateMenuAction(action))
            performMenuAction(action);
    });
    m_actions.insert(action, item);
    return item;
}

// Titles go in as string table keys, with %@ where the product's name belongs. The loop at the end
// translates them and fills in the name, so add new menus and items above it.
void OPXMainWindow::setUpMenu()
{
    QMenu *app = addMenuWithTitle(QStringLiteral("%@"));
    // On macOS the role makes Qt move the item to the application menu. Setting it outright avoids
    // a guess from the text, which changes with the language.
    addCommand(app, QStringLiteral("About %@"), QStringLiteral("aboutPellamy:"))->setMenuRole(QAction::AboutRole);
    app->addSeparator();
    // Desktops without a standard preferences key get the usual Ctrl+,.
    const QKeySequence preferencesKey = QKeySequence(QKeySequence::Preferences).isEmpty()
                                            ? QKeySequence(Qt::CTRL | Qt::Key_Comma)
                                            : QKeySequence(QKeySequence::Preferences);
    addCommand(app, QStringLiteral("Preferences..."), QStringLiteral("preferences:"), preferencesKey)
        ->setMenuRole(QAction::PreferencesRole);
    addCommand(app, QStringLiteral("Check for Updates..."), QStringLiteral("checkForUpdates:"));
    app->addSeparator();
    addCommand(app, QStringLiteral("Uninstall %@..."), QStringLiteral("uninstallAction:"));
    app->addSeparator();
    // Made without addMenuWithTitle, so its table entry, its selector and its validation on
    // opening are set up by hand. The selector sits on the submenu's own action because
    // validateMenu reads it there when the parent menu opens.
    QMenu *services = app->addMenu(QStringLiteral("Services"));
    m_actions.insert(QStringLiteral("services:"), services->menuAction());
    services->menuAction()->setData(QStringLiteral("services:"));
    addCommand(services, QStringLiteral("No Services Apply"), QStringLiteral("noServicesApply:"));
    connect(services, &QMenu::aboutToShow, this, [this, services]() { validateMenu(services); });
    // The system-wide services menu exists on one desktop only; the item
    // keeps its place and rules but is not shown here.
    services->menuAction()->setVisible(false);
    addCommand(app, QStringLiteral("Quit %@"), QStringLiteral("quitPellamy:"), QKeySequence::Quit)
        ->setMenuRole(QAction::QuitRole);

    QMenu *window = addMenuWithTitle(QStringLiteral("Window"));
    // On macOS Qt::CTRL stands for the Command key.
    addCommand(window, QStringLiteral("Minimize"), QStringLiteral("minimize:"), QKeySequence(Qt::CTRL | Qt::Key_M));
    addCommand(window, QStringLiteral("Zoom"), QStringLiteral("zoom:"));
    addCommand(window, QStringLiteral("Close"), QStringLiteral("close:"), QKeySequence::Close);
    window->addSeparator();
    addCommand(window, QStringLiteral("Bring All to Front"), QStringLiteral("bringAllToFront:"));

    QMenu *help = addMenuWithTitle(QStringLiteral("Help"));
    addCommand(help, QStringLiteral("%@ Help"), QStringLiteral("PellamyHelp:"), QKeySequence::HelpContents);
    addCommand(help, QStringLiteral("Provide Feedback"), QStringLiteral("provideFeedback:"));
    addCommand(help, QStringLiteral("Ask a Question"), QStringLiteral("askQuestion:"));

    // Translation comes first because the table is searched with %@ still in the key; "About %@"
    // with the name already filled in would no longer match it.
    for (QAction *top : menuBar()->actions()) {
        if (QMenu *menu = top->menu()) {
            localizeMenu(menu);
            setAppName(menu);
        }
    }
}

// Runs once per menu, since a second pass would search the table for text that is already
// translated. An item with a submenu takes its text from the submenu's title, so the recursive
// call covers both.
void OPXMainWindow::localizeMenu(QMenu *menu)
{
    menu->setTitle(tw::localizedString(menu->title()));
    for (QAction *item : menu->actions()) {
        if (item->isSeparator())
            continue;
        if (item->menu())
            localizeMenu(item->menu());
        else
            item->setText(tw::localizedString(item->text()));
    }
}

// Works on the translated text, so the name lands where the translation put %@. The first menu's
// title is the placeholder alone and becomes just the name, unless its translation adds to it.
void OPXMainWindow::setAppName(QMenu *menu)
{
    if (menu->title().contains(QLatin1String("%@")))
        menu->setTitle(QString(menu->title()).replace(QLatin1String("%@"), kOPXProductName));
    for (QAction *item : menu->actions()) {
        if (item->menu())
            setAppName(item->menu());
        else if (item->text().contains(QLatin1String("%@")))
            item->setText(QString(item->text()).replace(QLatin1String("%@"), kOPXProductName));
    }
}

// Covers the menu's direct items, including the action that opens a submenu. The Services
// submenu's own items are validated when it opens.
void OPXMainWindow::validateMenu(QMenu *menu)
{
    for (QAction *item : menu->actions()) {
        if (!item->isSeparator())
            item->setEnabled(validateMenuAction(item->data().toString()));
    }
}

// Null for a selector that has no item.
QAction *OPXMainWindow::menuAction(const QString &action) const
{
    return m_actions.value(action);
}

// Gathers the state of the two windows and leaves the rule for each selector to
// OPXValidateMenuAction. It changes no item, so both the menus and a triggered shortcut can ask
// it.
bool OPXMainWindow::validateMenuAction(const QString &action) const
{
    OPXMenuValidationState state;
    // Qt still calls a minimised window visible, so that case is excluded separately.
    state.mainWindowVisible = isVisible() && !isMinimized();
    QWidget *preferences = m_services.preferencesWindow ? m_services.preferencesWindow() : nullptr;
    state.preferencesWindowVisible = preferences && preferences->isVisible();
    // True for the three selectors in kOwnCommands. A new command that the validation table does
    // not name has to be added to that list.
    state.respondsToAction = kOwnCommands.contains(action);
    return OPXValidateMenuAction(action, state);
}

// Sends 0 as the value, unlike the minimise events in changeEvent, which send an empty one.
void OPXMainWindow::trackInteraction(const QString &label)
{
    if (m_services.trackEvent)
        m_services.trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"), label, 0);
}

// Does not validate: addCommand's handler has done so, and other callers must do it themselves. A
// selector without a branch, such as "noServicesApply:", does nothing, and so does a command whose
// service is unset.
void OPXMainWindow::performMenuAction(const QString &action)
{
    // The address is a function, called only when the command runs and a service to open it is
    // set.
    auto open = [this](const std::function<QUrl()> &address) {
        if (m_services.openURL && address)
            m_services.openURL(address());
    };

    if (action == QLatin1String("aboutPellamy:")) {
        if (m_services.showAboutPanel)
            m_services.showAboutPanel();
    } else if (action == QLatin1String("preferences:")) {
        preferences();
    } else if (action == QLatin1String("quitPellamy:")) {
        if (m_services.terminate)
            m_services.terminate();
    } else if (action == QLatin1String("minimize:")) {
        showMinimized();
    } else if (action == QLatin1String("zoom:")) {
        // Toggles: a maximised window goes back to its normal size, and one in another state is
        // maximised.
        isMaximized() ? showNormal() : showMaximized();
    } else if (action == QLatin1String("close:")) {
        close();
    } else if (action == QLatin1String("bringAllToFront:")) {
        bringAllToFront();
    } else if (action == QLatin1String("checkForUpdates:")) {
        // The interaction is recorded before the command runs, so it counts even when the service
        // behind the command is unset.
        trackInteraction(QStringLiteral("systemMenuCheckForUpdates"));
        if (m_services.postDistributedNotification)
            m_services.postDistributedNotification(kOPXCheckForUpdatesNotification, QVariantMap());
    } else if (action == QLatin1String("PellamyHelp:")) {
        trackInteraction(QStringLiteral("systemMenuHelp"));
        open(m_services.helpURL);
    } else if (action == QLatin1String("provideFeedback:")) {
        trackInteraction(QStringLiteral("systemMenuProvideFeedback"));
        open(m_services.feedbackURL);
    } else if (action == QLatin1String("askQuestion:")) {
        trackInteraction(QStringLiteral("systemMenuAskQuestion"));
        open(m_services.answersURL);
    } else if (action == QLatin1String("uninstallAction:")) {
        trackInteraction(QStringLiteral("systemMenuUninstall"));
        uninstallAction();
    }
}

// Opens the duplicates page when that tool is selected and the general page otherwise, also when
// no tool has been selected yet.
void OPXMainWindow::preferences()
{
    const bool duplicates = m_selectedPlugin && m_selectedPlugin->inherits("QVDuplicatesFinderPlugin");
    if (m_services.showPreferences)
        m_services.showPreferences(duplicates ? QStringLiteral("PreferencesDuplicatesFinder")
                                              : QStringLiteral("PreferencesGeneral"));
}

// The active window is raised last and so ends on top: with this window active, the preferences
// come up first and this one over them. Nothing moves unless both windows are visible and one of
// them is active.
void OPXMainWindow::bringAllToFront()
{
    QWidget *preferences = m_services.preferencesWindow ? m_services.preferencesWindow() : nullptr;
    if (!preferences || !isVisible() || !preferences->isVisible())
        return;
    if (isActiveWindow()) {
        preferences->raise();
        raise();
    } else if (preferences->isActiveWindow()) {
        raise();
        preferences->raise();
    }
}

// Unset services give empty strings and a total of 0; launch.isValid() then decides whether
// anything is started.
void OPXMainWindow::uninstallAction()
{
    const OPXUninstallerLaunch launch = OPXMakeUninstallerLaunch(
        m_services.uninstallerExecutablePath ? m_services.uninstallerExecutablePath() : QString(),
        m_services.buildID ? m_services.buildID() : QString(),
        m_services.lastScanResult ? m_services.lastScanResult() : 0);
    // Started without checking the result: a failure leaves the application as it was.
    if (launch.isValid() && m_services.startDetached)
        m_services.startDetached(launch.program, launch.arguments);
}
