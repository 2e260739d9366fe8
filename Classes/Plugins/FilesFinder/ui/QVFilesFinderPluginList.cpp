// The Files Finder tool's result list: the search filter, check states, the
// check-all pop-up and the backup check box.
#include "Classes/Plugins/FilesFinder/QVFilesFinderResultsModel.h"
#include "Classes/Plugins/FilesFinder/ui/QVFilesFinderPlugin.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXThreeStatePopup.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

#include <utility>

void QVFilesFinderPlugin::connectList()
{
    connect(m_popupSegmentedControl, &OPXThreeStatePopup::triggered, this, &QVFilesFinderPlugin::checkUncheck);
    connect(m_arrayController, &QVFilesFinderResultsModel::checksChanged, this, [this] {
        setCorrectStateOfCheckUncheckSegmentedControl();
        if (!isScanning())
            setEnabledStateOfScanviewRemoveButton();
    });
    connect(m_searchTextField, &QLineEdit::textChanged, this, &QVFilesFinderPlugin::searchTextDidChange);
    connect(m_arrayController, &QAbstractItemModel::modelReset, this, &QVFilesFinderPlugin::updateEmptyResultsMessage);
    connect(m_arrayController, &QAbstractItemModel::rowsInserted, this, &QVFilesFinderPlugin::updateEmptyResultsMessage);
    connect(m_arrayController, &QAbstractItemModel::rowsRemoved, this, &QVFilesFinderPlugin::updateEmptyResultsMessage);
    connect(this, &OPXPluginViewController::scanningChanged, this, &QVFilesFinderPlugin::updateEmptyResultsMessage);
    connect(m_arrayController, &QAbstractItemModel::rowsInserted, this, &QVFilesFinderPlugin::fitResultColumnsSoon);
    connect(m_needToCreateBackupsCheckBox, &QCheckBox::clicked, this, [](bool checked) {
        QVPellamyPreferencesController::sharedInstance()->setNeedToCreateBackupsForFilesFinderPlugin(checked);
    });
}

QVChildFilesFinderCategory::Items QVFilesFinderPlugin::filteredObjectsWithSelectionState(qint64 state) const
{
    return m_arrayController->arrangedObjectsWithCheckState(state);
}

void QVFilesFinderPlugin::updateSelectionState(qint64 state)
{
    m_arrayController->setCheckStateOfArrangedObjects(state);
}

void QVFilesFinderPlugin::checkUncheck()
{
    updateSelectionState(m_popupSegmentedControl->state() == OPXThreeStatePopup::On ? OPXQuickCleanupItem::Checked
                                                                                    : OPXQuickCleanupItem::Unchecked);
    setEnabledStateOfScanviewRemoveButton();
    setCorrectStateOfCheckUncheckSegmentedControl();
}

void QVFilesFinderPlugin::setEnabledStateOfScanviewRemoveButton()
{
    m_scanViewRemoveButton->setEnabled(!filteredObjectsWithSelectionState(OPXQuickCleanupItem::Checked).isEmpty());
}

void QVFilesFinderPlugin::setCorrectStateOfCheckUncheckSegmentedControl()
{
    const auto shown = m_arrayController->arrangedObjects();
    const qsizetype total = shown.size();
    const qsizetype checked = filteredObjectsWithSelectionState(OPXQuickCleanupItem::Checked).size();
    const qsizetype unchecked = filteredObjectsWithSelectionState(OPXQuickCleanupItem::Unchecked).size();
    int state = OPXThreeStatePopup::Mixed;
    if (total == unchecked)
        state = OPXThreeStatePopup::Off;
    else if (total == checked)
        state = OPXThreeStatePopup::On;
    m_popupSegmentedControl->setState(state);
    m_popupSegmentedControl->setEnabled(total != 0);
}

void QVFilesFinderPlugin::updateEmptyResultsMessage()
{
    // A finished search without results (or none left by the search text)
    // says so instead of showing an empty table.
    const bool nothing = !isScanning() && m_arrayController->arrangedObjects().isEmpty();
    m_emptyResultsLabel->setText(m_searchTextField->text().trimmed().isEmpty()
                                     ? localized(QStringLiteral("No files were found"))
                                     : localized(QStringLiteral("No files match the search text")));
    m_emptyResultsLabel->setVisible(nothing);
    m_scanViewTableView->setVisible(!nothing);
}

void QVFilesFinderPlugin::searchTextDidChange(const QString &text)
{
    m_arrayController->setFilterText(text);
    setCorrectStateOfCheckUncheckSegmentedControl();
    setEnabledStateOfScanviewRemoveButton();
}

void QVFilesFinderPlugin::fitResultColumnsSoon()
{
    if (std::exchange(m_resultColumnsFitPending, true))
        return;
    QTimer::singleShot(0, this, [this] {
        m_resultColumnsFitPending = false;
        // The path, last, still stretches over what the others leave.
        for (int column : {QVFilesFinderResultsModel::CheckColumn, QVFilesFinderResultsModel::NameColumn,
                           QVFilesFinderResultsModel::SizeColumn})
            m_scanViewTableView->resizeColumnToContents(column);
    });
}
