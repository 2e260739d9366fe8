// The Files Finder tool's custom preset commands and its search folder.
#include "Classes/Plugins/FilesFinder/QVFilesFinderOutlineModel.h"
#include "Classes/Plugins/FilesFinder/ui/QVFilesFinderPlugin.h"
#include "Classes/Plugins/FilesFinder/ui/QVPredicateEditor.h"
#include "core/Extensions/LUNURLResource.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "core/ui/Controls/OPXColoredButton.h"

#include <QAction>
#include <QDir>
#include <QPointer>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <functional>

namespace {

const QString kOPXErrorDomain = QStringLiteral("OPXErrorDomain");

void openFolderDialog(QWidget *parent, const QUrl &start, const std::function<void(const QUrl &)> &done)
{
    auto *panel = new QFileDialog(parent ? parent->window() : nullptr);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setDirectoryUrl(start);
    panel->setWindowModality(Qt::WindowModal);
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, done](int result) {
        const QList<QUrl> urls = panel->selectedUrls();
        done(result == QDialog::Accepted && !urls.isEmpty() ? urls.first() : QUrl());
    });
    panel->open();
}

} // namespace

void QVFilesFinderPlugin::connectPresetCommands()
{
    connect(m_addButton, &QToolButton::clicked, this, &QVFilesFinderPlugin::addCustomPreset);
    connect(m_removeButton, &QToolButton::clicked, this, &QVFilesFinderPlugin::removeCustomPreset);
    for (QAction *action : m_popUpButton->menu()->actions()) {
        if (action->objectName() == QLatin1String("duplicateAction"))
            connect(action, &QAction::triggered, this, &QVFilesFinderPlugin::duplicate);
        else if (action->objectName() == QLatin1String("renameAction"))
            connect(action, &QAction::triggered, this, &QVFilesFinderPlugin::rename);
    }
    connect(m_limitTextField, &QLineEdit::textEdited, this, &QVFilesFinderPlugin::limitTextDidChange);
    connect(m_changeFolderButton, &QAbstractButton::clicked, this, &QVFilesFinderPlugin::changeFolder);
    connect(m_outlineModel, &QVFilesFinderOutlineModel::presetRenamed, this, [this] { savePluginSettings(); });
    connect(m_outlineModel, &QAbstractItemModel::modelReset, this, &QVFilesFinderPlugin::fitOutlineToPresetNames);
    connect(m_outlineModel, &QAbstractItemModel::layoutChanged, this, &QVFilesFinderPlugin::fitOutlineToPresetNames);
    connect(m_outlineModel, &QAbstractItemModel::rowsInserted, this, &QVFilesFinderPlugin::fitOutlineToPresetNames);
    connect(m_outlineModel, &QAbstractItemModel::dataChanged, this, &QVFilesFinderPlugin::fitOutlineToPresetNames);
    fitOutlineToPresetNames();
}

void QVFilesFinderPlugin::fitOutlineToPresetNames()
{
    // Every preset counts, shown or in a closed group, so that opening or
    // closing one does not move the outline's edge.
    constexpr int kWidest = 320;
    int widest = 0;
    const int rootIndent = m_outlineView->rootIsDecorated() ? m_outlineView->indentation() : 0;
    const std::function<void(const QModelIndex &, int)> visit = [&](const QModelIndex &parent, int depth) {
        for (int row = 0; row < m_outlineModel->rowCount(parent); ++row) {
            const QModelIndex index = m_outlineModel->index(row, 0, parent);
            widest = std::max(widest, rootIndent + depth * m_outlineView->indentation()
                                          + m_outlineView->sizeHintForIndex(index).width());
            visit(index, depth + 1);
        }
    };
    visit(QModelIndex(), 0);
    const int frame = 2 * m_outlineView->frameWidth() + m_outlineView->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_outlineView->setMinimumWidth(std::min(widest + frame, kWidest));
}

void QVFilesFinderPlugin::selectPresetAlone(const QVFilesFinderModel::PresetPtr &preset)
{
    reloadOutlineView();
    m_outlineView->expand(m_outlineModel->indexForGroup(m_model.customPresetsFiles()));
    selectPreset(preset);
}

void QVFilesFinderPlugin::addCustomPreset()
{
    auto preset = std::make_shared<QVChildFilesFinderCategory>();
    preset->name = m_model.nameForNewCustomPresetCategory();
    preset->filesFinderSubcategory = 13;
    const auto selected = selectedFilesFinderCategory();
    storeEditorPredicateInSelectedPreset();
    preset->setSearchPredicate(selected ? selected->searchPredicate()
                                        : QVFilesFinderModel::defaultPredicateForNewCustomPresetSubcategory());
    m_model.customPresetsFiles()->addChild(preset);
    selectPresetAlone(preset);
}

void QVFilesFinderPlugin::duplicate()
{
    const auto selected = selectedFilesFinderCategory();
    if (!selected)
        return;
    storeEditorPredicateInSelectedPreset();
    auto preset = std::make_shared<QVChildFilesFinderCategory>();
    preset->name = m_model.nameForNewCustomPresetCategoryDuplicatesFromFilesCategoryWithName(selected->localizedName());
    preset->filesFinderSubcategory = selected->filesFinderSubcategory;
    preset->setSearchPredicate(selected->searchPredicate());
    preset->filesCountLimitOfSearch = selected->filesCountLimitOfSearch;
    m_model.customPresetsFiles()->addChild(preset);
    selectPresetAlone(preset);
}

void QVFilesFinderPlugin::removeCustomPreset()
{
    const auto selected = selectedFilesFinderCategory();
    const QModelIndex row = selected ? m_outlineModel->indexForPreset(selected) : QModelIndex();
    const int rowNumber = row.row();
    const QModelIndex group = row.parent();
    const int groupRow = group.row();
    const bool removed = selected && m_model.customPresetsFiles()->childObjects.removeOne(selected);
    if (removed) {
        // The results table and the editor let go of the removed preset.
        m_model.setSelectedCategory(nullptr);
    }
    reloadOutlineView();
    m_outlineView->selectionModel()->clearSelection();
    m_scanButton->setEnabled(false);
    if (!row.isValid())
        return;
    const QModelIndex next = m_outlineModel->index(rowNumber, 0, m_outlineModel->index(groupRow, 0));
    if (const auto neighbour = m_outlineModel->presetForIndex(next))
        selectPreset(neighbour);
}

void QVFilesFinderPlugin::rename()
{
    const auto selected = selectedFilesFinderCategory();
    if (!selected)
        return;
    const QModelIndex row = m_outlineModel->indexForPreset(selected);
    if (row.isValid() && (m_outlineModel->flags(row) & Qt::ItemIsEditable))
        m_outlineView->edit(row);
}

void QVFilesFinderPlugin::limitTextDidChange(const QString &text)
{
    const auto selected = selectedFilesFinderCategory();
    if (selected) {
        const QString trimmed = text.trimmed();
        qsizetype digits = 0;
        while (digits < trimmed.size() && trimmed.at(digits).isDigit())
            ++digits;
        bool ok = false;
        const quint64 limit = trimmed.left(digits).toULongLong(&ok);
        selected->filesCountLimitOfSearch = ok ? limit : 0;
    }
    m_scanViewRemoveButton->setEnabled(hasSelectedObjects());
}

tw::OptionalError QVFilesFinderPlugin::validateSearchFolder(const QString &path)
{
    if (lun_isFolderAndLocatedOnMacHDD(path) && !lun_isAliasFile(path))
        return std::nullopt;
    return tw::Error(kOPXErrorDomain, 101, localized(QStringLiteral("Please select a disk that is located on your local hard drive.")),
                     {{QStringLiteral("NSLocalizedFailureReason"), QStringLiteral("The disk you have selected is not available")}});
}

void QVFilesFinderPlugin::changeFolder()
{
    const auto selected = selectedFilesFinderCategory();
    if (selected)
        storeEditorPredicateInSelectedPreset();
    const QUrl start = selected ? selected->searchURL : QUrl::fromLocalFile(QDir::homePath());
    QPointer<QVFilesFinderPlugin> self(this);
    const auto done = [self, selected](const QUrl &chosen) {
        if (!self || !selected || chosen.isEmpty())
            return;
        if (const tw::OptionalError refused = validateSearchFolder(chosen.toLocalFile())) {
            auto *alert = new OPXAlert(self);
            alert->setMessageText(refused->localizedDescription);
            alert->setInformativeText(refused->userInfo.value(QStringLiteral("NSLocalizedFailureReason")).toString());
            alert->addButtonWithTitle(QStringLiteral("OK"));
            OPXAlertPresenter::beginSheet(alert, self->window());
            return;
        }
        selected->searchURL = chosen;
        emit self->searchFolderChosen();
    };
    if (m_folderPicker)
        m_folderPicker(start, done);
    else
        openFolderDialog(this, start, done);
}
