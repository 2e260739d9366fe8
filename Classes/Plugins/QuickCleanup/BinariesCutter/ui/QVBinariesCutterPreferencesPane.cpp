/*
 * Connects the folder view to the settings controller. A click in the view reaches the controller
 * through this pane, the controller saves and emits foldersChanged(), and reloadInterface() then
 * refills the view, so the table is filled only from the controller's list. A pane made by
 * install() owns its controller and registers it with the facade, while one made by installView()
 * does neither.
 */
#include "QVBinariesCutterPreferencesPane.h"

#include "Classes/Plugins/QuickCleanup/BinariesCutter/QVBinariesCutterPreferencesController.h"
#include "OPXSearchFoldersView.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/ui/Preferences/QVPellamyPreferencesWindow.h"

#include <QVBoxLayout>

QVBinariesCutterPreferencesPane *QVBinariesCutterPreferencesPane::install(QVPellamyPreferencesWindow *window,
                                                                          QVPellamyPreferencesController *facade)
{
    // The pane is created without a parent, so with a null window the caller has to take care of
    // deleting it.
    auto *pane = new QVBinariesCutterPreferencesPane(new QVBinariesCutterPreferencesController, facade);
    if (window)
        window->setPaneView(identifier(), pane);
    return pane;
}

QVBinariesCutterPreferencesPane *QVBinariesCutterPreferencesPane::installView(
    QVPellamyPreferencesWindow *window, QVBinariesCutterPreferencesController *controller)
{
    // The null facade also keeps the destructor away from the registration made at start-up.
    auto *pane = new QVBinariesCutterPreferencesPane(controller, nullptr, false, nullptr);
    if (window)
        window->setPaneView(identifier(), pane);
    return pane;
}

QVBinariesCutterPreferencesPane::QVBinariesCutterPreferencesPane(QVBinariesCutterPreferencesController *controller,
                                                                 QVPellamyPreferencesController *facade, QWidget *parent)
    : QVBinariesCutterPreferencesPane(controller, facade, true, parent)
{
}

QVBinariesCutterPreferencesPane::QVBinariesCutterPreferencesPane(QVBinariesCutterPreferencesController *controller,
                                                                 QVPellamyPreferencesController *facade,
                                                                 bool ownsController, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_facade(facade)
    , m_folders(new OPXSearchFoldersView(tw::localizedString(QStringLiteral("Folders to be searched for universal binaries:")), this))
{
    // As a child the controller is deleted by the QWidget base, after this class's destructor
    // body, so that body can still compare the pointer.
    if (ownsController)
        m_controller->setParent(this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_folders);
    setMinimumHeight(260);

    connect(m_folders, &OPXSearchFoldersView::addRequested, this, &QVBinariesCutterPreferencesPane::addFolderForSearchBinaries);
    connect(m_folders, &OPXSearchFoldersView::removeRequested, this,
            &QVBinariesCutterPreferencesPane::removeFolderForSearchBinaries);
    connect(m_controller, &QVBinariesCutterPreferencesController::foldersChanged, this,
            &QVBinariesCutterPreferencesPane::reloadInterface);
    if (m_facade)
        m_facade->setPane(QVPellamyPreferencesController::Pane::BinariesCutter, m_controller);
    // The controller loaded its list in its own constructor, before anything was connected, so the
    // first fill needs a direct call.
    reloadInterface();
}

QVBinariesCutterPreferencesPane::~QVBinariesCutterPreferencesPane()
{
    // The slot is emptied only while it still holds this controller; one registered later by
    // another pane stays. m_facade is a QPointer and reads as null if the facade was destroyed
    // first.
    if (m_facade && m_facade->pane(QVPellamyPreferencesController::Pane::BinariesCutter) == m_controller)
        m_facade->setPane(QVPellamyPreferencesController::Pane::BinariesCutter, nullptr);
}

void QVBinariesCutterPreferencesPane::addFolderForSearchBinaries()
{
    // The panel may be answered after the pane is gone; the guard is null then and the path is
    // dropped.
    QPointer<QVBinariesCutterPreferencesPane> guard(this);
    OPXSearchFoldersView::chooseFolder(this, [guard](const QString &path) {
        if (guard)
            guard->folderChosen(path);
    });
}

void QVBinariesCutterPreferencesPane::folderChosen(const QString &path)
{
    if (const tw::OptionalError error = OPXSearchFoldersList::validateFolder(path)) {
        OPXSearchFoldersView::presentError(this, error->localizedDescription,
                                           error->userInfo.value(QStringLiteral("NSLocalizedFailureReason")).toString());
        return;
    }
    // The table is not refilled here: foldersChanged() does it for a new folder, and for one
    // already listed there is nothing to show.
    m_controller->addFolderForSearchBinaries(path);
}

void QVBinariesCutterPreferencesPane::removeFolderForSearchBinaries()
{
    const int row = m_folders->selectedRow();
    if (row < 0)
        return;
    // foldersChanged() is emitted inside this call, and the refill it causes clears the selection,
    // so the next row can be selected only afterwards. Removing row 1 of 3 selects row 1 again,
    // which now shows the former third folder.
    const int next = m_controller->removeFolderForSearchBinaries(row);
    m_folders->selectRow(next);
}

void QVBinariesCutterPreferencesPane::reloadInterface()
{
    m_folders->setFolders(m_controller->listOfFoldersForSearchBinaries());
}
