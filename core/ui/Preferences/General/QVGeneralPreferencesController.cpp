/*
 * Builds the General pane in code and ties its controls to the settings storage behind the pane
 * model. Both constructors set m_model and then call build(), which creates the controls, lays
 * them out, connects them and finally calls setUp() to load stored values. After that, a user's
 * change goes from a control's signal to the model or its storage, while a change to the retention
 * days comes back through the storage's own signal. Loading must not look like a user's change, so
 * values are set either before the signals are connected or with signals that do not fire.
 */
#include "core/ui/Preferences/General/QVGeneralPreferencesController.h"

#include "Common/LUNPreferredLanguages.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/OPXAppInfo.h"
#include "core/OPXConstants.h"
#include "core/Preferences/OPXGeneralPreferencesPaneModel.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/Settings/OPXGeneralPreferencesStorage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const QString kDaysKey = QStringLiteral("numberOfDaysToKeepBackups");

QString localized(const QString &key)
{
    return tw::Bundle::mainBundle().localizedString(key);
}


} // namespace

// Owns its model, unlike the other constructor: m_ownedModel keeps it alive and m_model points at
// it, so the rest of the class uses m_model without caring who owns it. m_model must be set before
// build(), which reads the storage through it at once.
QVGeneralPreferencesController::QVGeneralPreferencesController(QWidget *parent)
    : QWidget(parent)
{
    auto *controller = QVPellamyPreferencesController::sharedInstance();
    m_ownedModel = std::make_unique<OPXGeneralPreferencesPaneModel>(*controller->generalPreferencesController(),
                                                                    tw::UserDefaults::standard());
    m_model = m_ownedModel.get();
    m_model->registerMenuApplicationAtStart();
    build(OPXGeneralPreferencesPaneModel::mainBundleFileSystemIsUnmountable());
}

QVGeneralPreferencesController::QVGeneralPreferencesController(OPXGeneralPreferencesPaneModel &model,
                                                               bool runsFromDiskImage, QWidget *parent)
    : QWidget(parent)
    , m_model(&model)
{
    build(runsFromDiskImage);
}

// Defined here because the header only forward-declares the model, and unique_ptr needs the
// complete type to delete it.
QVGeneralPreferencesController::~QVGeneralPreferencesController() = default;

// The row is the id given to addButton in build(), so 0 and 1 are the valid values; for another id
// the group has no button and the result is null.
QRadioButton *QVGeneralPreferencesController::matrixRow(int row) const
{
    return qobject_cast<QRadioButton *>(m_matrix->button(row));
}

// The comparison is exact: "zh-Hant" gives true, while "zh-Hans" and "en" give false.
bool QVGeneralPreferencesController::daysFieldFirst(const QString &firstPreferredLanguage)
{
    return firstPreferredLanguage == QLatin1String("zh-Hant");
}

void QVGeneralPreferencesController::build(bool runsFromDiskImage)
{
    setObjectName(QStringLiteral("QVGeneralPreferencesController"));
    OPXGeneralPreferencesStorage &storage = m_model->storage();

    m_enableMenuAppButton = new QCheckBox(this);
    m_requestsUserAttentionButton = new QCheckBox(this);
    m_requestUserAttentionTypeButton = new QCheckBox(this);
    m_matrix = new QButtonGroup(this);
    auto *row0 = new QRadioButton(this);
    auto *row1 = new QRadioButton(this);
    m_matrix->addButton(row0, 0);
    m_matrix->addButton(row1, 1);
    m_daysTextField = new QLineEdit(this);
    // Limits typing to whole numbers from 0 to 99999, so what daysEdited() receives from the field
    // converts without a sign or overflow. The field is the validator's parent and deletes it.
    m_daysTextField->setValidator(new QIntValidator(0, 99999, m_daysTextField));
    m_daysTextField->setFixedWidth(48);
    m_daysTextField->setAlignment(Qt::AlignRight);
    m_backupLabelA = new QLabel(this);
    m_backupLabelB = new QLabel(this);
    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::HLine);
    m_trackingButton = new QCheckBox(this);
    m_trackingLabelTop = new QLabel(this);
    m_trackingLabelBottom = new QLabel(this);

    // Only the menu application switch depends on the disk image; the other controls stay usable.
    // The tooltip tells the user why the box is grey.
    if (runsFromDiskImage) {
        m_enableMenuAppButton->setEnabled(false);
        m_enableMenuAppButton->setToolTip(
            tw::stringWithFormat(localized(QStringLiteral("This feature is disabled because %@ is running from a disk image")), {kOPXProductName}));
    }
    m_enableMenuAppButton->setText(tw::stringWithFormat(localized(QStringLiteral("Enable %@ Menu application")), {kOPXProductName}));
    m_requestsUserAttentionButton->setText(localized(QStringLiteral("Bounce the Dock icon:")));
    m_requestUserAttentionTypeButton->setText(localized(QStringLiteral("Until I click")));
    row0->setText(localized(QStringLiteral("When one of the scans is complete")));
    row1->setText(localized(QStringLiteral("When all scans are complete")));
    m_backupLabelA->setText(localized(QStringLiteral("PreferencesGeneralBackupLabelA")));
    m_backupLabelB->setText(localized(QStringLiteral("PreferencesGeneralBackupLabelB")));
    m_trackingButton->setText(tw::stringWithFormat(localized(QStringLiteral("preferences.tracking.button")), {OPXAppInfo::name()}));
    m_trackingLabelTop->setText(
        tw::stringWithFormat(localized(QStringLiteral("preferences.tracking.labelTop")), {OPXAppInfo::name(), QStringLiteral("Zavrin")}));
    m_trackingLabelBottom->setText(localized(QStringLiteral("preferences.tracking.labelBottom")));
    m_trackingLabelTop->setWordWrap(true);
    m_trackingLabelBottom->setWordWrap(true);

    // These two boxes are filled before their toggled signals are connected below, so showing the
    // stored state does not run menuAppSetEnabled or toggleTracking.
    m_enableMenuAppButton->setChecked(storage.isMenuApplicationEnabled());
    m_trackingButton->setChecked(storage.allowTracking());
    // The analytics opt-out is not offered in this version.
    for (QWidget *hidden : {static_cast<QWidget *>(m_divider), static_cast<QWidget *>(m_trackingButton),
                            static_cast<QWidget *>(m_trackingLabelTop), static_cast<QWidget *>(m_trackingLabelBottom)})
        hidden->setVisible(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(6);
    layout->addWidget(m_enableMenuAppButton);
    layout->addSpacing(6);
    layout->addWidget(m_requestsUserAttentionButton);
    auto *attention = new QVBoxLayout;
    attention->setContentsMargins(22, 0, 0, 0);
    attention->addWidget(m_requestUserAttentionTypeButton);
    attention->addWidget(row0);
    attention->addWidget(row1);
    layout->addLayout(attention);
    layout->addSpacing(6);
    // Kept as a member because layoutRetentionLine() fills it; it has to exist and belong to the
    // pane's layout before that call.
    m_retentionLine = new QHBoxLayout;
    m_retentionLine->setSpacing(8);
    layout->addLayout(m_retentionLine);
    // A box layout gives hidden widgets no room, so the hidden block adds nothing to the pane's
    // height, yet it keeps its place in the order.
    layout->addWidget(m_divider);
    layout->addWidget(m_trackingButton);
    layout->addWidget(m_trackingLabelTop);
    layout->addWidget(m_trackingLabelBottom);
    layout->addStretch(1);
    layoutRetentionLine();

    connect(m_enableMenuAppButton, &QCheckBox::toggled, this, [this](bool on) { m_model->menuAppSetEnabled(on); });
    connect(m_requestsUserAttentionButton, &QCheckBox::toggled, this, [this](bool on) {
        // Store first, then refresh: update() reads the switch from the storage and not from the
        // signal's argument.
        m_model->storage().setRequestsUserAttention(on);
        update();
    });
    connect(m_requestUserAttentionTypeButton, &QCheckBox::toggled, this, [this](bool on) {
        m_model->storage().setRequestUserAttentionType(OPXGeneralPreferencesPaneModel::typeForCheckState(on));
    });
    // idClicked comes from user clicks and not from setChecked(), so setUp() can select a row
    // without writing the frequency back.
    connect(m_matrix, &QButtonGroup::idClicked, this, [this](int row) {
        m_model->storage().setRequestUserAttentionFrequency(OPXGeneralPreferencesPaneModel::frequencyForRow(row));
    });
    connect(m_trackingButton, &QCheckBox::toggled, this, [this](bool on) { m_model->toggleTracking(on); });
    connect(m_daysTextField, &QLineEdit::editingFinished, this, &QVGeneralPreferencesController::daysEdited);
    // Shows a retention value changed elsewhere. setText() does not emit editingFinished, so this
    // does not lead back into daysEdited().
    connect(&storage, &OPXGeneralPreferencesStorage::numberOfDaysToKeepBackupsChanged, this,
            [this](quint64 days) { m_daysTextField->setText(QString::number(days)); });

    setUp();
    // An explicit resize sets Qt::WA_Resized, which makes QVPellamyPreferencesWindow::setPaneView
    // take 202 as the pane's height instead of asking the layout. The width of 420 does not last
    // there, since the window stretches a shown pane to its own width.
    resize(420, kPaneHeight);
}

// Reloads the attention controls and the days field. It can be called again at any time after
// build(), as it changes only what is displayed.
void QVGeneralPreferencesController::setUp()
{
    const OPXGeneralPreferencesStorage &storage = m_model->storage();
    // The toggled handlers are already connected, and without the blockers each setChecked() that
    // changes a box would write the value straight back to the storage.
    const QSignalBlocker blockAttention(m_requestsUserAttentionButton);
    const QSignalBlocker blockType(m_requestUserAttentionTypeButton);
    m_requestsUserAttentionButton->setChecked(storage.requestsUserAttention());
    m_requestUserAttentionTypeButton->setChecked(
        OPXGeneralPreferencesPaneModel::checkStateForType(storage.requestUserAttentionType()));
    // The button is used without a null check, so rowForFrequency must return 0 or 1, the two ids
    // added in build().
    m_matrix->button(OPXGeneralPreferencesPaneModel::rowForFrequency(storage.requestUserAttentionFrequency()))->setChecked(true);
    m_daysTextField->setText(QString::number(storage.numberOfDaysToKeepBackups()));
    // Needed because the blocked toggled signal did not run the handler that normally refreshes
    // the dependent controls.
    update();
}

void QVGeneralPreferencesController::update()
{
    const bool enabled = m_model->storage().requestsUserAttention();
    m_requestUserAttentionTypeButton->setEnabled(enabled);
    for (QAbstractButton *row : m_matrix->buttons())
        row->setEnabled(enabled);
}

void QVGeneralPreferencesController::layoutRetentionLine()
{
    // takeAt() hands over the layout item, which must be deleted here; the widgets themselves
    // belong to the pane and survive. Emptying the line first lets the method run again without
    // leaving old items or a second stretch.
    while (m_retentionLine->count() > 0)
        delete m_retentionLine->takeAt(0);
    const QList<QWidget *> order = daysFieldFirst(LUNPreferredLanguage())
        ? QList<QWidget *>{m_daysTextField, m_backupLabelA, m_backupLabelB}
        : QList<QWidget *>{m_backupLabelA, m_daysTextField, m_backupLabelB};
    for (QWidget *widget : order)
        m_retentionLine->addWidget(widget);
    m_retentionLine->addStretch(1);
}

void QVGeneralPreferencesController::daysEdited()
{
    OPXGeneralPreferencesStorage &storage = m_model->storage();
    const QString text = m_daysTextField->text().trimmed();
    if (text.isEmpty())
        storage.setNilValueForKey(kDaysKey); // an emptied field restores the default
    else
        storage.setNumberOfDaysToKeepBackups(text.toULongLong());
    // Reads the value back so that the field shows what the storage holds, not what was typed:
    // "007" is stored as the number 7 and, if the storage keeps it, shown as "7".
    m_daysTextField->setText(QString::number(storage.numberOfDaysToKeepBackups()));
}
