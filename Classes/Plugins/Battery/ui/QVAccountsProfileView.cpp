/*
 * Shows one controller's profiles twice, as a tree for renaming and adjusting settings and as a
 * table for loading and opening the edit sheet. Both models read the same controller, and thin
 * proxies add the icons and colours. User actions become controller calls, and the controller's
 * signals bring back the label text, the selection and list reloads. Widgets placed in tree cells
 * are lost on a model reset, so installCellWidgets() runs after each reset and for each branch as
 * it is expanded.
 */
#include "Classes/Plugins/Battery/ui/QVAccountsProfileView.h"

#include "Classes/Plugins/Battery/QVProfilesOutlineModel.h"
#include "Classes/Plugins/Battery/QVProfilesTableModel.h"
#include "Classes/Plugins/Battery/ui/QVBatteryImages.h"
#include "Classes/Plugins/Battery/ui/QVNewProfileController.h"
#include "Classes/Plugins/Battery/ui/QVSliderCell.h"
#include "Platform/Foundation/StringTable.h"
#include "core/ui/Alerts/QVAlertFactory.h"
#include "core/ui/Controls/QVImageAndTextCell.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Pictures and colours the logic model names but cannot draw.
class OutlinePresentation : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // Turns the model's own roles into ones Qt draws: the image name becomes the decoration, and
    // the loaded flag becomes red text. Half and parameter rows return nothing for the loaded
    // flag, which reads as false, so their colour comes from the source model as usual.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (index.column() == 0 && role == Qt::DecorationRole)
            return QIcon(
                QVBatteryImageNamed(QIdentityProxyModel::data(index, QVProfilesOutlineModel::ImageNameRole).toString()));
        if (index.column() == 0 && role == Qt::ForegroundRole
            && QIdentityProxyModel::data(index, QVProfilesOutlineModel::IsLoadedRole).toBool())
            return QColor(Qt::red);
        return QIdentityProxyModel::data(index, role);
    }
};

class TablePresentation : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Answered for every column, so the colour covers the full row; rows that are not loaded
        // get plain white and not the view's own background.
        if (role == Qt::BackgroundRole)
            return QIdentityProxyModel::data(index, QVProfilesTableModel::IsLoadedRole).toBool()
                       ? QColor::fromRgbF(QVProfilesTableModel::kLoadedRed, QVProfilesTableModel::kLoadedGreen,
                                          QVProfilesTableModel::kLoadedBlue)
                       : QColor(Qt::white);
        return QIdentityProxyModel::data(index, role);
    }
};

// The in-place rename: blank text reverts while typing; the editor decides at the end.
class ProfileNameDelegate : public QVImageAndTextCell {
public:
    ProfileNameDelegate(QVAccountsProfileController *controller, QObject *parent)
        : QVImageAndTextCell(parent)
        , m_controller(controller)
    {
    }
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QVImageAndTextCell::createEditor(parent, option, index);
        // The controller hears of an edit only when the base class really made a line edit, and it
        // hears of the start before the first change.
        if (auto *field = qobject_cast<QLineEdit *>(editor)) {
            m_controller->controlTextDidBeginEditing();
            // textEdited fires for typing but not for setText(), so putting the controller's text
            // back does not call this handler again. The field is also the context object, which
            // ends the connection when the editor is destroyed.
            connect(field, &QLineEdit::textEdited, field, [field, controller = m_controller](const QString &text) {
                const QString shown = controller->controlTextDidChange(text);
                // setText() moves the cursor to the end and clears the undo history, so it is
                // called only when the controller returned something different from what was
                // typed.
                if (shown != text)
                    field->setText(shown);
            });
        }
        return editor;
    }

private:
    QPointer<QVAccountsProfileController> m_controller;
};

} // namespace

QVAccountsProfileView::QVAccountsProfileView(QWidget *parent)
    : QVAccountsProfileView(nullptr, parent)
{
}

// A null controller makes the view create its own, as its child; one passed in keeps the owner it
// had. Either way both models get the same controller, which keeps tree and table on one list.
QVAccountsProfileView::QVAccountsProfileView(QVAccountsProfileController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller ? controller : new QVAccountsProfileController(this))
    , m_outlineModel(new QVProfilesOutlineModel(m_controller, this))
    , m_tableModel(new QVProfilesTableModel(m_controller, this))
    , m_label(new QLabel(this))
    , m_add(new QToolButton(this))
    , m_remove(new QToolButton(this))
    , m_outline(new QTreeView(this))
    , m_table(new QTableView(this))
    , m_sheet(new QVNewProfileController(this))
{
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(m_label, 1);
    m_add->setText(tw::localizedString(QStringLiteral("Add")));
    m_add->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    m_remove->setText(tw::localizedString(QStringLiteral("Remove")));
    m_remove->setIcon(QIcon::fromTheme(QStringLiteral("list-remove")));
    // Nothing is selected yet; selectionChanged() switches the button from here on.
    m_remove->setEnabled(false);
    top->addWidget(m_add);
    top->addWidget(m_remove);
    layout->addLayout(top);

    auto *outlinePresentation = new OutlinePresentation(this);
    outlinePresentation->setSourceModel(m_outlineModel);
    m_outline->setModel(outlinePresentation);
    m_outline->setItemDelegateForColumn(0, new ProfileNameDelegate(m_controller, this));
    // A single click is left for selecting a row, and renaming takes a double click or the
    // platform's edit key.
    m_outline->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_outline->setSelectionMode(QAbstractItemView::SingleSelection);
    m_outline->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_outline->header()->hide();
    layout->addWidget(m_outline, 3);

    auto *tablePresentation = new TablePresentation(this);
    tablePresentation->setSourceModel(m_tableModel);
    m_table->setModel(tablePresentation);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->verticalHeader()->hide();
    // The table acts on the clicked cell alone, so it has no selection that could compete with the
    // one in the tree.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(m_table, 1);

    // The controller decides when to ask and the view supplies the dialog. The callback is handed
    // on to the alert, so the answer arrives through it and not as a return value.
    m_controller->setRemovalConfirmation([](bool isOneProfile, std::function<void(int)> done) {
        QVAlertFactory::alertAccountDeleteCheckedProfiles(std::move(done), isOneProfile);
    });
    // This alert only informs, so its answer goes to an empty callback.
    m_controller->setDuplicateNameAlert([](const QString &name) {
        QVAlertFactory::alertAccountProfileWithTheSameNameIsAlreadyExists(name, [](int) {});
    });

    // The number selects the action: 0 for the add button, 1 for the remove button.
    connect(m_add, &QToolButton::clicked, m_controller, [this] { m_controller->addOrRemoveProfile(0); });
    connect(m_remove, &QToolButton::clicked, m_controller, [this] { m_controller->addOrRemoveProfile(1); });
    connect(m_controller, &QVAccountsProfileController::profileLabelTextChanged, m_label, &QLabel::setText);
    connect(m_controller, &QVAccountsProfileController::editProfileObjectChanged, m_sheet,
            [this](const QVProfileObjectPtr &profile) { m_sheet->setEditProfileObject(profile); });
    connect(m_controller, &QVAccountsProfileController::listLayoutRequested, this, &QVAccountsProfileView::layoutList);
    // Connected after the proxy took its source model. Qt runs slots in order of connection, so
    // the proxy and the tree have been reset by the time new cell widgets go in; installed
    // earlier, they would be thrown away with the old rows.
    connect(m_outlineModel, &QAbstractItemModel::modelReset, this, [this] {
        installCellWidgets({});
        m_controller->currentProfileObject(); // refreshes the label
    });
    // Rows here are positions in the profile list, which are the top-level rows of the tree. A
    // negative row leaves the tree with nothing selected.
    connect(m_controller, &QVAccountsProfileController::selectRowRequested, this, [this](int row) {
        m_outline->clearSelection();
        if (row >= 0)
            m_outline->setCurrentIndex(m_outline->model()->index(row, 0));
    });
    // Has to follow setModel(), which gives the view a new selection model; a connection made
    // before would listen to the old one.
    connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QVAccountsProfileView::selectionChanged);
    // The children get their widgets only now, because installCellWidgets() does not descend into
    // collapsed rows.
    connect(m_outline, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        installCellWidgets(index);
        m_controller->outlineItemDidExpandOrCollapse();
    });
    connect(m_outline, &QTreeView::collapsed, m_controller, &QVAccountsProfileController::outlineItemDidExpandOrCollapse);
    // Load and Edit are ordinary cells, so a click on the table stands in for a button press; the
    // model ignores the remaining columns.
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex &index) {
        m_tableModel->pressButton(index.row(), index.column());
    });
    connect(m_tableModel, &QVProfilesTableModel::editRequested, this, &QVAccountsProfileView::editProfileObject);
    // The controller deals with the result first, then the signal resets both models, so tree and
    // table are rebuilt from the list as it stands after the sheet. This runs for each way of
    // closing it, with the code telling them apart.
    connect(m_sheet, &QDialog::finished, m_controller, [this](int code) {
        m_controller->editProfileDidEnd(code);
        emit m_controller->profilesReloaded();
    });
    // The profiles the controller already holds.
    installCellWidgets({});
    // The label signal reports later changes only, so the present text is fetched once.
    m_label->setText(m_controller->profileLabelText());
}

QVAccountsProfileView::~QVAccountsProfileView() = default;

void QVAccountsProfileView::loadAccountProfiles()
{
    m_controller->loadAccountProfiles();
    m_controller->awakeFromNib();
}

void QVAccountsProfileView::editProfileObject(const QVProfileObjectPtr &profile)
{
    if (!profile)
        return;
    // The sheet receives its profile and the current list before it is shown. open() returns at
    // once, and the outcome arrives through the finished signal connected in the constructor.
    m_sheet->importProfileObject(profile, m_controller->profileObjects());
    m_sheet->open();
}

// Fills the rows under one parent, then goes down into those that are expanded; an invalid parent
// stands for the top level. The tree owns each widget it is given and deletes the earlier one when
// an index gets a replacement, so running this again over the same rows is fine.
void QVAccountsProfileView::installCellWidgets(const QModelIndex &parent)
{
    QAbstractItemModel *model = m_outline->model();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex title = model->index(row, 0, parent);
        const auto kind = QVProfilesOutlineModel::ItemKind(model->data(title, QVProfilesOutlineModel::ItemKindRole).toInt());
        if (kind == QVProfilesOutlineModel::ProfileItem) {
            auto *copy = new QPushButton(model->data(model->index(row, 2, parent)).toString());
            // Profiles occur only at the top level, so the row is also the position in the
            // controller's list. The click handler holds this shared pointer and so stays tied to
            // the profile, not to a row number.
            const QVProfileObjectPtr profile = m_controller->profileObjects().value(row);
            connect(copy, &QPushButton::clicked, m_controller, [this, profile] {
                // copyToNewProfile() takes no argument, so the controller has to be told first
                // which profile the button belongs to.
                m_controller->didTrackRowOf(profile);
                m_controller->copyToNewProfile();
            });
            m_outline->setIndexWidget(model->index(row, 2, parent), copy);
        } else if (kind == QVProfilesOutlineModel::ParameterItem) {
            // The parent is an index of the proxy and has to be mapped back before the source
            // model can use it.
            QVProfileParameter *parameter = m_outlineModel->parameterAt(m_outlineModel->index(row, 0,
                static_cast<QIdentityProxyModel *>(model)->mapToSource(parent)));
            if (!parameter)
                continue;
            const QModelIndex valueIndex = model->index(row, 1, parent);
            QWidget *cell = nullptr;
            if (parameter->profileParameterType() == 1) {
                // Type 1 gets a slider. It holds the parameter through the retained pointer, so
                // the profile outlives a reload for as long as the slider exists.
                auto *slider = new QVSliderCell(parameter->profileOwner()->retainedParameter(parameter));
                connect(slider, &QVSliderCell::trackingFinished, m_controller,
                        [this](QVProfileParameter *p, double value) { m_controller->setParameterValue(p, value); });
                cell = slider;
            } else {
                cell = new QWidget;
                auto *row = new QHBoxLayout(cell);
                row->setContentsMargins(0, 0, 0, 0);
                auto *group = new QButtonGroup(cell);
                // The button ids equal the model's segment numbers: a checked parameter reports 0,
                // so On is pressed, and an unchecked one reports 1, so Off is.
                for (const auto &[id, key] : {std::pair{0, "On"}, std::pair{1, "Off"}}) {
                    auto *segment = new QToolButton(cell);
                    segment->setText(tw::localizedString(QLatin1String(key)));
                    segment->setCheckable(true);
                    segment->setChecked(model->data(valueIndex, QVProfilesOutlineModel::SegmentRole).toInt() == id);
                    group->addButton(segment, id);
                    row->addWidget(segment);
                }
                row->addStretch();
                connect(group, &QButtonGroup::idClicked, this, [this, valueIndex, model](int id) {
                    // Writing this role flips the state whatever number is sent, so a click on the
                    // segment already in force must be dropped. With On in force, a second click
                    // on On would otherwise switch the setting off.
                    if (model->data(valueIndex, QVProfilesOutlineModel::SegmentRole).toInt() != id)
                        model->setData(valueIndex, id, QVProfilesOutlineModel::SegmentRole);
                });
            }
            m_outline->setIndexWidget(valueIndex, cell);
        }
        // Collapsed rows are skipped; the expanded handler fills them when they open.
        if (m_outline->isExpanded(title))
            installCellWidgets(title);
    }
}

void QVAccountsProfileView::selectionChanged()
{
    const QModelIndexList rows = m_outline->selectionModel()->selectedRows();
    // Remove follows the tree's selection. When the selection becomes empty the method stops below
    // without telling the controller, which gets no call for a deselection.
    m_remove->setEnabled(!rows.isEmpty());
    if (rows.isEmpty())
        return;
    auto *proxy = static_cast<QIdentityProxyModel *>(m_outline->model());
    // The selection belongs to the proxy, while kindOf() and profileAt() expect indexes of the
    // source model.
    const QModelIndex source = proxy->mapToSource(rows.first());
    if (m_outlineModel->kindOf(source) == QVProfilesOutlineModel::ProfileItem)
        m_controller->selectProfileObject(m_outlineModel->profileAt(source));
}

void QVAccountsProfileView::layoutList()
{
    // The page's layout sizes the outline; only the shadow-free list height rule is the editor's.
    m_outline->updateGeometry();
}
