/*
 * Shows a list of paths and turns button clicks into signals for the owner. After changing its
 * list the owner calls setFolders(), which refills the table and drops the selection, and then
 * selectRow() if a row is to be selected. The static chooser and error functions use an installed
 * replacement if there is one, and otherwise open a Qt dialog without waiting for it to close.
 */
#include "OPXSearchFoldersView.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Shared by all views in the process. An empty function means the built-in dialog, so installing
// an empty one brings that back.
OPXSearchFoldersView::FolderChooser installedChooser;
OPXSearchFoldersView::ErrorPresenter installedPresenter;

} // namespace

OPXSearchFoldersView::OPXSearchFoldersView(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(title, this))
    , m_table(new QTableWidget(0, 1, this))
    , m_add(new QPushButton(QStringLiteral("+"), this))
    , m_remove(new QPushButton(QStringLiteral("\u2212"), this))
{
    m_table->setObjectName(QStringLiteral("title"));
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_add->setObjectName(QStringLiteral("addButton"));
    m_remove->setObjectName(QStringLiteral("removeButton"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_title);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    connect(m_add, &QPushButton::clicked, this, &OPXSearchFoldersView::addRequested);
    connect(m_remove, &QPushButton::clicked, this, [this]() {
        // Keeps the -1 of an empty selection from reaching the owner as a row.
        if (selectedRow() >= 0)
            emit removeRequested(selectedRow());
    });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &OPXSearchFoldersView::setEnabledStateOfRemoveButton);
    // The table starts empty and no selection signal has come yet, so the button's first state has
    // to be set by hand.
    setEnabledStateOfRemoveButton();
}

void OPXSearchFoldersView::setFolders(const QStringList &folders)
{
    m_table->clearSelection();
    m_table->setRowCount(int(folders.size()));
    // The table owns the items, and setItem() deletes the one that was in the cell before, so
    // refilling does not leak.
    for (int row = 0; row < folders.size(); ++row)
        m_table->setItem(row, 0, new QTableWidgetItem(folders.at(row)));
    setEnabledStateOfRemoveButton();
}

QStringList OPXSearchFoldersView::folders() const
{
    QStringList list;
    // A cell without an item gives an empty string instead of being skipped, so that an index in
    // the answer stays equal to its row.
    for (int row = 0; row < m_table->rowCount(); ++row)
        list.append(m_table->item(row, 0) ? m_table->item(row, 0)->text() : QString());
    return list;
}

void OPXSearchFoldersView::selectRow(int row)
{
    m_table->clearSelection();
    if (row >= 0 && row < m_table->rowCount())
        m_table->selectRow(row);
    setEnabledStateOfRemoveButton();
}

int OPXSearchFoldersView::selectedRow() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void OPXSearchFoldersView::setEnabledStateOfRemoveButton()
{
    m_remove->setEnabled(selectedRow() >= 0);
}

void OPXSearchFoldersView::setFolderChooser(FolderChooser chooser)
{
    installedChooser = std::move(chooser);
}

void OPXSearchFoldersView::chooseFolder(QWidget *parent, std::function<void(const QString &path)> chosen)
{
    if (installedChooser) {
        installedChooser(parent, std::move(chosen));
        return;
    }
    // open() returns at once, so the panel must outlive this call: it lives on the heap and
    // deletes itself when closed.
    auto *panel = new QFileDialog(parent ? parent->window() : nullptr);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setDirectory(QStringLiteral("/"));
    panel->setWindowModality(Qt::WindowModal);
    // The callback is captured by copy because the user answers after this function has returned.
    // Cancelling emits no fileSelected.
    QObject::connect(panel, &QFileDialog::fileSelected, panel, [chosen](const QString &path) { chosen(path); });
    panel->open();
}

void OPXSearchFoldersView::setErrorPresenter(ErrorPresenter presenter)
{
    installedPresenter = std::move(presenter);
}

void OPXSearchFoldersView::presentError(QWidget *parent, const QString &message, const QString &reason)
{
    if (installedPresenter) {
        installedPresenter(parent, message, reason);
        return;
    }
    // The message serves as both window title and text; the reason goes below it as the smaller
    // informative text.
    auto *box = new QMessageBox(QMessageBox::Warning, message, message, QMessageBox::Ok, parent ? parent->window() : nullptr);
    box->setInformativeText(reason);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}
