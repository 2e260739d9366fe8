/*
 * Shows the retained languages as a searchable table of check boxes, with the list of search
 * folders below it. The table model stores nothing: it reads the controller's list on demand and
 * resets when contentChanged arrives. A click on a check box passes through the filter proxy and
 * the model to setNeedToRetain(). Folder requests go to the controller, and its foldersChanged
 * signal refills the folder view. The layouts are read again whenever the pane is shown.
 */
#include "QVLanguagesCutterPreferencesPane.h"

#include "Classes/Plugins/QuickCleanup/BinariesCutter/ui/OPXSearchFoldersView.h"
#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/QVLanguagesCutterPreferencesController.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/ui/Preferences/QVPellamyPreferencesWindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

OPXLanguagesTableModel::OPXLanguagesTableModel(QVLanguagesCutterPreferencesController *controller, QObject *parent)
    : QAbstractTableModel(parent)
    , m_controller(controller)
{
    // The signal does not say which rows changed, so the whole model is reset, and views drop
    // their selection.
    connect(controller, &QVLanguagesCutterPreferencesController::contentChanged, this, [this]() {
        beginResetModel();
        endResetModel();
    });
}

int OPXLanguagesTableModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_controller->content().size());
}

int OPXLanguagesTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant OPXLanguagesTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_controller->content().size())
        return {};
    const OPXLanguagePreferenceItem &item = m_controller->content().at(index.row());
    if (index.column() == 0 && role == Qt::CheckStateRole)
        return item.needToRetain ? Qt::Checked : Qt::Unchecked;
    if (index.column() == 1 && role == Qt::DisplayRole)
        return item.languageName();
    if (role == Qt::ToolTipRole)
        return item.languageCode;
    return {};
}

bool OPXLanguagesTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole)
        return false;
    // The proxy has already mapped the index to this model, so the row fits the controller's list
    // even while a search hides some languages. Any state other than Qt::Checked clears the mark.
    m_controller->setNeedToRetain(index.row(), value.toInt() == Qt::Checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags OPXLanguagesTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A language retained by a keyboard layout still shows its check box, but the user cannot
    // toggle it.
    if (index.column() == 0 && !m_controller->content().at(index.row()).isDefaultLanguage)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QVariant OPXLanguagesTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? tw::localizedString(QStringLiteral("Retain")) : tw::localizedString(QStringLiteral("Language"));
}

QVLanguagesCutterPreferencesPane *QVLanguagesCutterPreferencesPane::install(QVPellamyPreferencesWindow *window,
                                                                            QVPellamyPreferencesController *facade)
{
    // The pane takes ownership of this new controller and sets it up in its constructor.
    auto *pane = new QVLanguagesCutterPreferencesPane(new QVLanguagesCutterPreferencesController, facade);
    if (window)
        window->setPaneView(identifier(), pane);
    return pane;
}

// The controller is borrowed: the caller must set it up and keep it alive as long as the pane.
// Without a facade, nothing is registered or unregistered for it here.
QVLanguagesCutterPreferencesPane *QVLanguagesCutterPreferencesPane::installView(
    QVPellamyPreferencesWindow *window, QVLanguagesCutterPreferencesController *controller)
{
    auto *pane = new QVLanguagesCutterPreferencesPane(controller, nullptr, false, nullptr);
    if (window)
        window->setPaneView(identifier(), pane);
    return pane;
}

QVLanguagesCutterPreferencesPane::QVLanguagesCutterPreferencesPane(QVLanguagesCutterPreferencesController *controller,
                                                                   QVPellamyPreferencesController *facade, QWidget *parent)
    : QVLanguagesCutterPreferencesPane(controller, facade, true, parent)
{
}

QVLanguagesCutterPreferencesPane::QVLanguagesCutterPreferencesPane(QVLanguagesCutterPreferencesController *controller,
                                                                   QVPellamyPreferencesController *facade,
                                                                   bool ownsController, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_facade(facade)
    , m_languageLabel(new QLabel(tw::localizedString(QStringLiteral("Languages to retain:")), this))
    , m_search(new QLineEdit(this))
    , m_languages(new QTableView(this))
    , m_folders(new OPXSearchFoldersView(tw::localizedString(QStringLiteral("Folders to be searched for language resources:")), this))
{
    // As a child of the pane, an owned controller is deleted with it. A borrowed one is left
    // untouched, setUp() included.
    if (ownsController) {
        m_controller->setParent(this);
        m_controller->setUp();
    }

    m_model = new OPXLanguagesTableModel(m_controller, this);
    m_filter = new QSortFilterProxyModel(this);
    m_filter->setSourceModel(m_model);
    // The search looks at the language names in column 1, not at the codes, which appear only as
    // tooltips.
    m_filter->setFilterKeyColumn(1);
    m_filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // The table takes its model when the pane first opens: a model set now
    // would build the language list where the pane is made.
    m_languages->verticalHeader()->hide();
    m_languages->horizontalHeader()->setStretchLastSection(true);
    m_languages->setSelectionBehavior(QAbstractItemView::SelectRows);
    // This turns off text editing only; check boxes still react, since the item delegate toggles
    // them without opening an editor.
    m_languages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_search->setPlaceholderText(tw::localizedString(QStringLiteral("Search")));
    m_search->setClearButtonEnabled(true);
    // The text is matched literally, so characters such as "(" or "." have no special meaning.
    connect(m_search, &QLineEdit::textChanged, m_filter, &QSortFilterProxyModel::setFilterFixedString);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_languageLabel);
    layout->addWidget(m_search);
    layout->addWidget(m_languages, 2);
    layout->addWidget(m_folders, 1);
    setMinimumHeight(360);

    connect(m_folders, &OPXSearchFoldersView::addRequested, this,
            &QVLanguagesCutterPreferencesPane::addFolderForSearchLocalizableStrings);
    connect(m_folders, &OPXSearchFoldersView::removeRequested, this,
            &QVLanguagesCutterPreferencesPane::removeFolderForSearchLocalizableStrings);
    connect(m_controller, &QVLanguagesCutterPreferencesController::foldersChanged, this,
            &QVLanguagesCutterPreferencesPane::reloadInterface);
    // Registered so that the facade can reach the controller to save the marks at quit.
    if (m_facade)
        m_facade->setPane(QVPellamyPreferencesController::Pane::LanguagesCutter, m_controller);
    // The first fill is made by hand: setUp() sent its foldersChanged before the connection above
    // existed, and a borrowed controller may have sent its own long before.
    reloadInterface();
}

void QVLanguagesCutterPreferencesPane::showEvent(QShowEvent *event)
{
    // Comes before the model is set, so the table starts out with the keyboard languages already
    // marked. On later shows a change reaches it through contentChanged.
    m_controller->refreshDefaultLanguages();
    if (m_languages->model() != m_filter)
        m_languages->setModel(m_filter);
    QWidget::showEvent(event);
}

QVLanguagesCutterPreferencesPane::~QVLanguagesCutterPreferencesPane()
{
    // An owned controller dies with the pane, so the facade must let go of it. The comparison
    // leaves the slot alone if another controller has been registered there since.
    if (m_facade && m_facade->pane(QVPellamyPreferencesController::Pane::LanguagesCutter) == m_controller)
        m_facade->setPane(QVPellamyPreferencesController::Pane::LanguagesCutter, nullptr);
}

void QVLanguagesCutterPreferencesPane::addFolderForSearchLocalizableStrings()
{
    // If the pane is destroyed before a folder is chosen, the guard turns null and the path is
    // dropped.
    QPointer<QVLanguagesCutterPreferencesPane> guard(this);
    OPXSearchFoldersView::chooseFolder(this, [guard](const QString &path) {
        if (guard)
            guard->folderChosen(path);
    });
}

void QVLanguagesCutterPreferencesPane::folderChosen(const QString &path)
{
    // A folder that fails validation is reported to the user and never reaches the controller.
    if (const tw::OptionalError error = OPXSearchFoldersList::validateFolder(path)) {
        OPXSearchFoldersView::presentError(this, error->localizedDescription,
                                           error->userInfo.value(QStringLiteral("NSLocalizedFailureReason")).toString());
        return;
    }
    m_controller->addFolderForSearchLocalizableStrings(path);
}

void QVLanguagesCutterPreferencesPane::removeFolderForSearchLocalizableStrings()
{
    const int row = m_folders->selectedRow();
    // A negative row means that nothing is selected.
    if (row < 0)
        return;
    // The controller signals foldersChanged during this call, so the view already shows the
    // shortened list when the next row is selected.
    const int next = m_controller->removeFolderForSearchLocalizableStrings(row);
    m_folders->selectRow(next);
}

void QVLanguagesCutterPreferencesPane::reloadInterface()
{
    // Replaces the view's whole list, so the controller's folders remain the one source for what
    // is shown.
    m_folders->setFolders(m_controller->listOfFoldersForSearchLocalizableStrings());
}
