/*
 * Builds the settings pane for the smallest file size to search and the folder names to ignore.
 * The widgets hold no settings: edits go to the controller, and its settingsChanged signal refills
 * the ignore list. The size field and unit are loaded once, at construction, and that signal
 * leaves them alone. When a facade is given, the pane registers its controller there and withdraws
 * it on destruction.
 */
#include "QVDuplicatesPreferencesPane.h"

#include "Classes/Plugins/Duplicates/QVDuplicatesPreferencesController.h"
#include "Classes/Plugins/Duplicates/ui/QVAddFolderNameForIgnoreController.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/ui/OPXSearchFoldersView.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/ui/Preferences/QVPellamyPreferencesWindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// The new controller belongs to the pane and is published through the facade. Window and facade
// may each be null; without a window the pane is only returned, and placing it is up to the
// caller.
QVDuplicatesPreferencesPane *QVDuplicatesPreferencesPane::install(QVPellamyPreferencesWindow *window,
                                                                  QVPellamyPreferencesController *facade)
{
    auto *pane = new QVDuplicatesPreferencesPane(new QVDuplicatesPreferencesController, facade);
    if (window)
        window->setPaneView(identifier(), pane);
    return pane;
}

// Shows a controller that belongs to the caller: it is neither reparented nor registered with a
// facade, so it must stay alive as long as the pane is in use.
QVDuplicatesPreferencesPane *QVDuplicatesPreferencesPane::installView(QVPellamyPreferencesWindow *window,
                                                                      QVDuplicatesPreferencesController *controller)
{
    auto *pane = new QVDuplicatesPreferencesPane(controller, nullptr, false, nullptr);
    if (window)
        window->setPaneView(identifier(), pane);
    return pane;
}

QVDuplicatesPreferencesPane::QVDuplicatesPreferencesPane(QVDuplicatesPreferencesController *controller,
                                                         QVPellamyPreferencesController *facade, QWidget *parent)
    : QVDuplicatesPreferencesPane(controller, facade, true, parent)
{
}

QVDuplicatesPreferencesPane::QVDuplicatesPreferencesPane(QVDuplicatesPreferencesController *controller,
                                                         QVPellamyPreferencesController *facade, bool ownsController,
                                                         QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_facade(facade)
    , m_sizeLabel(new QLabel(tw::localizedString(QStringLiteral("Search for files with sizes greater than:")), this))
    , m_fileSizeTextField(new QLineEdit(this))
    , m_fileSizeUnitPopUpButton(new QComboBox(this))
    , m_list(new OPXSearchFoldersView(tw::localizedString(QStringLiteral("Ignore directories with names:")), this))
{
    // As a child, the controller is deleted together with the pane.
    if (ownsController)
        m_controller->setParent(this);
    // The position in the pop-up is what the controller receives as the unit, so the items must
    // keep the order of unitKeys().
    for (const QString &unit : QVDuplicatesPreferencesController::unitKeys())
        m_fileSizeUnitPopUpButton->addItem(tw::localizedString(unit));
    m_fileSizeTextField->setFixedWidth(100);

    // The size field 8 points right of its label, the pop-up 8 right of the field.
    auto *sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(8);
    sizeRow->addWidget(m_sizeLabel);
    sizeRow->addWidget(m_fileSizeTextField);
    sizeRow->addWidget(m_fileSizeUnitPopUpButton);
    sizeRow->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(sizeRow);
    layout->addWidget(m_list, 1);
    setMinimumHeight(260);

    // textEdited fires for typing only, not for setText(), so loading the saved size or rewriting
    // the field below doesn't come back as an edit.
    connect(m_fileSizeTextField, &QLineEdit::textEdited, this, &QVDuplicatesPreferencesPane::calculateMinFileSizeInfo);
    // When editing ends, the field takes whatever text the controller returns for the entry and
    // the chosen unit.
    connect(m_fileSizeTextField, &QLineEdit::editingFinished, this, [this] {
        m_fileSizeTextField->setText(
            m_controller->controlTextDidEndEditing(m_fileSizeTextField->text(), m_fileSizeUnitPopUpButton->currentIndex()));
    });
    // activated fires only when the user picks an item, so setting the index from the saved
    // settings stores nothing.
    connect(m_fileSizeUnitPopUpButton, &QComboBox::activated, this, &QVDuplicatesPreferencesPane::calculateMinFileSizeInfo);
    connect(m_list, &OPXSearchFoldersView::addRequested, this,
            &QVDuplicatesPreferencesPane::addFolderForSearchLocalizableStrings);
    connect(m_list, &OPXSearchFoldersView::removeRequested, this,
            &QVDuplicatesPreferencesPane::removeFolderForSearchLocalizableStrings);
    connect(m_controller, &QVDuplicatesPreferencesController::settingsChanged, this,
            &QVDuplicatesPreferencesPane::reloadInterface);

    if (m_facade)
        m_facade->setPane(QVPellamyPreferencesController::Pane::Duplicates, m_controller);
    setMinFileSizeFromSavedSettings();
    reloadInterface();
}

// The facade is cleared only if it still holds this pane's controller; a pane registered later
// keeps its own. An owned controller is still alive here, as child objects are deleted after this
// body has run.
QVDuplicatesPreferencesPane::~QVDuplicatesPreferencesPane()
{
    if (m_facade && m_facade->pane(QVPellamyPreferencesController::Pane::Duplicates) == m_controller)
        m_facade->setPane(QVPellamyPreferencesController::Pane::Duplicates, nullptr);
}

void QVDuplicatesPreferencesPane::setMinFileSizeFromSavedSettings()
{
    m_fileSizeUnitPopUpButton->setCurrentIndex(m_controller->selectedUnitIndex());
    m_fileSizeTextField->setText(m_controller->fileSizeText());
}

void QVDuplicatesPreferencesPane::calculateMinFileSizeInfo()
{
    m_controller->calculateMinFileSizeInfo(m_fileSizeTextField->text(), m_fileSizeUnitPopUpButton->currentIndex());
}

// The selected row is read before the list is refilled and put back afterwards. It is kept by
// number, so after a change in the list it may point to another name.
void QVDuplicatesPreferencesPane::reloadInterface()
{
    const int selected = m_list->selectedRow();
    m_list->setFolders(m_controller->ignoreList());
    m_list->selectRow(selected);
}

// The sheet is made on first use and then reused. Its signal is connected only at creation, since
// connecting at each opening would add the same name several times. open() returns at once, and
// the answer arrives through finished.
void QVDuplicatesPreferencesPane::addFolderForSearchLocalizableStrings()
{
    if (!m_sheet) {
        m_sheet = new QVAddFolderNameForIgnoreController(this);
        connect(m_sheet, &QDialog::finished, this, &QVDuplicatesPreferencesPane::sheetAddFolderNameForIgnoreWindowDidEnd);
    }
    m_sheet->setValueOfFolderNameForIgnore(QString());
    m_sheet->open();
}

void QVDuplicatesPreferencesPane::sheetAddFolderNameForIgnoreWindowDidEnd(int returnCode)
{
    // 1 is QDialog::Accepted; with any other result the entered name is dropped.
    if (returnCode == 1 && m_sheet)
        m_controller->addIgnoreEntry(m_sheet->folderNameForIgnore());
    if (m_sheet)
        m_sheet->hide();
}

// Does nothing without a selection. The row the controller returns is selected last, so it
// replaces the old number that reloadInterface() puts back if settingsChanged arrives during the
// removal.
void QVDuplicatesPreferencesPane::removeFolderForSearchLocalizableStrings()
{
    const int row = m_list->selectedRow();
    if (row < 0)
        return;
    const int next = m_controller->removeIgnoreEntry(row);
    m_list->selectRow(next);
}
