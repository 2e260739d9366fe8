/*
 * Shows refused items in a window-modal sheet and lets the user add some of them after all. The
 * constructor feeds the items through its own array controller and table model into the table; a
 * check toggled there comes back as a signal that decides anew whether the Add button is enabled.
 * Pressing Add reads the checked paths from the controller, calls the delegate, and only then ends
 * the dialog.
 */
#include "Classes/Plugins/Shredder/ui/OPXPathsReviewWindowController.h"

#include "Classes/Plugins/Shredder/ui/OPXShredderPluginTableView.h"
#include "Platform/Foundation/StringTable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

OPXPathsReviewWindowController::OPXPathsReviewWindowController(
    const QList<OPXShredderArrayController::ShredderItem> &items, QWidget *parent)
    : QDialog(parent),
      m_arrayController(new OPXShredderArrayController(this)),
      m_model(new OPXShredderTableModel(m_arrayController,
                                        {QStringLiteral("Check"), QStringLiteral("Icon"), QStringLiteral("Title"),
                                         QStringLiteral("Path"), QStringLiteral("Reason")},
                                        this)),
      m_tableView(new OPXShredderPluginTableView(this)),
      m_titleLabel(new QLabel(this)),
      m_descriptionLabel(new QLabel(this)),
      m_addButton(new QPushButton(this)),
      m_closeButton(new QPushButton(this))
{
    setWindowModality(Qt::WindowModal);
    m_titleLabel->setText(tw::localizedString(QStringLiteral("Add item(s) problems")));
    QFont bold = m_titleLabel->font();
    bold.setBold(true);
    m_titleLabel->setFont(bold);
    m_descriptionLabel->setText(tw::localizedString(QStringLiteral("Unable to add item(s) from your selection")));
    m_addButton->setText(tw::localizedString(QStringLiteral("Add Anyway")));
    m_closeButton->setText(tw::localizedString(QStringLiteral("Close")));
    // Return chooses Close unless another button has the focus, so adding a refused item takes a
    // deliberate step.
    m_closeButton->setDefault(true);

    // The sheet shows the judged items themselves, all unchecked.
    m_arrayController->setSizeFunction([](const QString &) { return quint64(0); });
    QList<OPXArrayController::Item> rows;
    for (const auto &item : items) {
        // Cleared before the rows are added, so the controller receives them unchecked whatever
        // flag they carried from the list that judged them.
        item->setChecked(false);
        rows.append(item);
    }
    m_arrayController->addItems(rows);
    m_tableView->setShredderModel(m_model);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_descriptionLabel);
    // The table alone has a stretch factor, so it takes the extra height when the sheet grows.
    layout->addWidget(m_tableView, 1);
    layout->addLayout(buttons);
    resize(620, 340);

    connect(m_model, &OPXShredderTableModel::checkToggled, this, &OPXPathsReviewWindowController::updateView);
    connect(m_addButton, &QPushButton::clicked, this, &OPXPathsReviewWindowController::addButtonAction);
    connect(m_closeButton, &QPushButton::clicked, this, &OPXPathsReviewWindowController::closeButtonAction);
    // No toggle has been signalled yet, so the button's first state is set by hand; with the rows
    // unchecked it starts disabled.
    updateView();
}

void OPXPathsReviewWindowController::updateView()
{
    m_addButton->setEnabled(m_arrayController->containsCheckedItems());
}

void OPXPathsReviewWindowController::addButtonAction()
{
    const QStringList paths = m_arrayController->checkedItemsPaths();
    // The delegate may be null. The sheet still ends as accepted then, so that result alone does
    // not prove that any paths were handed over.
    if (m_delegate && !paths.isEmpty())
        m_delegate->windowControllerDidAddPaths(this, paths);
    done(QDialog::Accepted);
}

void OPXPathsReviewWindowController::closeButtonAction()
{
    done(QDialog::Rejected);
}
