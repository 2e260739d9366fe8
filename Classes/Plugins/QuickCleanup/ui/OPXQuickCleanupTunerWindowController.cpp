/*
 * Lets the user choose which cleaners a scan runs, working directly on the driver's cleaner
 * objects. setQCManager rebuilds the table with one row per entry of plugins(), and a row's number
 * is its index in that list. A click on the other segment goes through toggleRow, which flips the
 * cleaner, writes all the switches to the preferences and then refreshes the buttons. Closing
 * therefore has nothing left to store, and the result code only tells the caller whether to start
 * a scan.
 */
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupTunerWindowController.h"

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPreferences.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupViewController.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QString tr_(const char *key)
{
    return OPXQuickCleanupViewController::localized(QString::fromUtf8(key));
}
} // namespace

OPXQuickCleanupTunerWindowController::OPXQuickCleanupTunerWindowController(QWidget *parent)
    : QDialog(parent)
    , m_titleLabel(new QLabel(tr_("Customize Your Scan"), this))
    , m_subtitleLabel(new QLabel(OPXQuickCleanupViewController::localized(QStringLiteral("QuickCleanupConfigureSubtitle"), QStringLiteral("Choose the cleaners that take part in the scan.")), this))
    , m_tableView(new QTableWidget(this))
    , m_scanButton(new QPushButton(tr_("Start Scan"), this))
    , m_saveButton(new QPushButton(tr_("Save"), this))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr_("Customize Your Scan"));
    QFont titleFont = m_titleLabel->font();
    titleFont.setBold(true);
    // Scales the heading from the platform's own font size, so 13 points become 18.2.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    m_titleLabel->setFont(titleFont);
    m_subtitleLabel->setWordWrap(true);

    m_tableView->setColumnCount(2);
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    // The text column takes all spare width, and the control column is only as wide as its two
    // segments.
    m_tableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_tableView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // Cells can be neither selected nor edited, which leaves the segments as the only way to
    // change a row.
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setIconSize(QSize(32, 32));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_scanButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_subtitleLabel);
    layout->addWidget(m_tableView, 1);
    layout->addLayout(buttons);
    resize(560, 520);

    connect(m_scanButton, &QPushButton::clicked, this, &OPXQuickCleanupTunerWindowController::performScanAction);
    connect(m_saveButton, &QPushButton::clicked, this, &OPXQuickCleanupTunerWindowController::saveAction);
}

// The rows hold pointers to the cleaners of the driver they were built from, so a new driver must
// rebuild them at once. A null driver empties the table and disables both buttons.
void OPXQuickCleanupTunerWindowController::setQCManager(std::shared_ptr<OPXQuickCleanupManager> manager)
{
    m_manager = std::move(manager);
    update();
}

void OPXQuickCleanupTunerWindowController::update()
{
    updateButtons();
    reloadTable();
}

void OPXQuickCleanupTunerWindowController::updateButtons()
{
    // Both buttons follow the same condition as reject, so no way of closing the sheet works while
    // every cleaner is off.
    const bool any = m_manager && !m_manager->enabledPlugins().isEmpty();
    m_scanButton->setEnabled(any);
    m_saveButton->setEnabled(any);
}

void OPXQuickCleanupTunerWindowController::reloadTable()
{
    const QList<OPXQuickCleanupPlugin *> plugins = m_manager ? m_manager->plugins() : QList<OPXQuickCleanupPlugin *>();
    m_tableView->clearContents();
    m_tableView->setRowCount(int(plugins.size()));
    for (int row = 0; row < plugins.size(); ++row) {
        OPXQuickCleanupPlugin *plugin = plugins.at(row);
        // Name and description share one cell as two lines, which the row height of 48 leaves room
        // for. The table takes ownership of the item and, further down, of the control.
        auto *item = new QTableWidgetItem(OPXQuickCleanupViewController::iconNamed(plugin->iconName()),
                                          plugin->name() + QLatin1Char('\n') + plugin->description());
        item->setToolTip(plugin->info());
        m_tableView->setItem(row, 0, item);

        auto *control = new QWidget;
        auto *controlLayout = new QHBoxLayout(control);
        controlLayout->setContentsMargins(4, 0, 4, 0);
        controlLayout->setSpacing(0);
        // A button group is exclusive by default, so checking one segment unchecks the other. The
        // ids are the segment numbers, 0 for "On" and 1 for "Off".
        auto *group = new QButtonGroup(control);
        const QStringList labels{tr_("On"), tr_("Off")};
        for (int segment = 0; segment < 2; ++segment) {
            auto *button = new QToolButton(control);
            button->setText(labels.at(segment));
            button->setCheckable(true);
            // Checks the segment that matches the cleaner. If it is enabled, segment 0 compares
            // true with true and is checked, while segment 1 compares false with true and is not.
            // If it is disabled, the results swap.
            button->setChecked((segment == 0) == plugin->isEnabled());
            button->setStyleSheet(segmentStyleSheet(segment));
            group->addButton(button, segment);
            controlLayout->addWidget(button);
        }
        // A click on the segment already chosen is reported too, and toggleRow inverts blindly, so
        // without the test such a click would switch the cleaner against what the row shows.
        connect(group, &QButtonGroup::idClicked, this, [this, row, plugin](int segment) {
            // Only a change of segment switches the cleaner.
            if ((segment == 0) != plugin->isEnabled())
                toggleRow(row);
        });
        m_tableView->setCellWidget(row, 1, control);
        m_tableView->setRowHeight(row, 48);
    }
}

QString OPXQuickCleanupTunerWindowController::segmentStyleSheet(int segment)
{
    // The chosen segment is filled: "On" in the accent colour, "Off" in grey,
    // so a row's state reads at a glance by colour and by side.
    const QColor chosen = segment == 0 ? segmentOnColor() : segmentOffColor();
    // Only the outer corners are rounded, "On" at the left and "Off" at the right. With no spacing
    // between them the pair looks like one control.
    const QString corners = segment == 0 ? QStringLiteral("border-top-left-radius: 4px; border-bottom-left-radius: 4px;")
                                         : QStringLiteral("border-top-right-radius: 4px; border-bottom-right-radius: 4px;");
    // The chosen colour fills both places marked %2. For "Off" it is #808080, since 128 is 80 in
    // hexadecimal.
    return QStringLiteral("QToolButton { border: 1px solid #a8a8a8; background: #f6f6f6; color: #303030;"
                          " padding: 3px 12px; min-width: 28px; %1 }"
                          " QToolButton:checked { background: %2; border-color: %2; color: white; font-weight: bold; }")
        .arg(corners, chosen.name());
}

QColor OPXQuickCleanupTunerWindowController::segmentOnColor()
{
    return OPXToQColor(OPXDesignDefines::accentColor());
}

QColor OPXQuickCleanupTunerWindowController::segmentOffColor()
{
    return QColor(128, 128, 128);
}

// A row outside the list, or a missing driver, is ignored. The segments are not touched here,
// because the click that leads here has already moved them.
void OPXQuickCleanupTunerWindowController::toggleRow(int row)
{
    if (!m_manager || row < 0 || row >= m_manager->plugins().size())
        return;
    OPXQuickCleanupPlugin *plugin = m_manager->plugins().at(row);
    plugin->setEnabled(!plugin->isEnabled());
    savePluginsStates();
    updateButtons();
}

void OPXQuickCleanupTunerWindowController::savePluginsStates()
{
    // Without a driver nothing is written, so an empty map does not replace the saved switches.
    if (!m_manager)
        return;
    QVariantMap states;
    // Every cleaner is written, not just the changed one, because the map replaces the stored
    // value as a whole. Cleaners are keyed by identifier, so their order in the list does not
    // matter.
    for (OPXQuickCleanupPlugin *plugin : m_manager->plugins())
        states.insert(plugin->identifier(), plugin->isEnabled() ? 1 : 0);
    tw::UserDefaults &defaults = OPXQuickCleanupPreferences::defaults();
    defaults.setObject(OPXQuickCleanupManager::kEnabledCleanersKey, states);
    defaults.synchronize();
}

void OPXQuickCleanupTunerWindowController::performScanAction()
{
    // Starts no scan itself; the caller has to act on the code. Being -1002, it cannot be confused
    // with the usual dialog results 0 and 1.
    done(kStartScanReturnCode);
}

void OPXQuickCleanupTunerWindowController::saveAction()
{
    // The switches were saved as they were flipped, so closing is all that remains.
    done(0);
}

// Qt also sends the window's close button through here, so it is held back in the same way as
// Escape. With no driver the sheet beeps and stays open as well.
void OPXQuickCleanupTunerWindowController::reject()
{
    if (m_manager && !m_manager->enabledPlugins().isEmpty()) {
        done(0);
        return;
    }
    QApplication::beep();
}
