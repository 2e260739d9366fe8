/*
 * Asks for one folder to ignore, typed into the field or picked with the folder chooser, and ends
 * with result 1 for a non-empty entry confirmed with OK. A picked folder must pass validateFolder
 * before it replaces the text, while typed text is only checked for being empty. The value is read
 * from the field when OK is pressed, so a picked folder can still be edited.
 */
#include "QVAddFolderNameForIgnoreController.h"

#include "Classes/Plugins/QuickCleanup/BinariesCutter/OPXSearchFoldersList.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/ui/OPXSearchFoldersView.h"
#include "Platform/Foundation/StringTable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QVAddFolderNameForIgnoreController::QVAddFolderNameForIgnoreController(QWidget *parent)
    : QDialog(parent)
    , m_label(new QLabel(tw::localizedString(QStringLiteral("Directory name to ignore:")), this))
    , m_textField(new QLineEdit(this))
    , m_openPanelButton(new QPushButton(this))
    , m_okayButton(new QPushButton(tw::localizedString(QStringLiteral("OK")), this))
    , m_cancelButton(new QPushButton(tw::localizedString(QStringLiteral("Cancel")), this))
{
    setWindowModality(Qt::WindowModal);
    m_openPanelButton->setIcon(QIcon::fromTheme(QStringLiteral("folder-open")));
    m_openPanelButton->setToolTip(tw::localizedString(QStringLiteral("Choose a folder")));
    m_okayButton->setDefault(true);
    // Both buttons take the larger of their two widths.
    const int width = std::max(m_okayButton->sizeHint().width(), m_cancelButton->sizeHint().width());
    m_okayButton->setMinimumWidth(width);
    m_cancelButton->setMinimumWidth(width);

    auto *entry = new QHBoxLayout;
    entry->addWidget(m_textField, 1);
    entry->addWidget(m_openPanelButton);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okayButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addLayout(entry);
    layout->addLayout(buttons);
    setMinimumWidth(380);

    connect(m_okayButton, &QPushButton::clicked, this, &QVAddFolderNameForIgnoreController::ok);
    connect(m_cancelButton, &QPushButton::clicked, this, &QVAddFolderNameForIgnoreController::cancel);
    connect(m_openPanelButton, &QPushButton::clicked, this,
            &QVAddFolderNameForIgnoreController::openPanelToSelectFolderForIgnore);
}

void QVAddFolderNameForIgnoreController::setValueOfFolderNameForIgnore(const QString &value)
{
    m_folderNameForIgnore = value;
    m_textField->setText(value);
}

// Takes the text as it stands, without trimming, so spaces alone are accepted. Empty text ends as
// a cancel, and by then it has already replaced the value set earlier.
void QVAddFolderNameForIgnoreController::ok()
{
    m_folderNameForIgnore = m_textField->text();
    if (m_folderNameForIgnore.isEmpty()) {
        cancel();
        return;
    }
    done(1);
}

// The result -1 differs from QDialog's own Rejected (0), which Escape gives, so a caller has to
// test for 1 and not for non-zero. The stored value is left as it was.
void QVAddFolderNameForIgnoreController::cancel()
{
    done(-1);
}

void QVAddFolderNameForIgnoreController::openPanelToSelectFolderForIgnore()
{
    // The chooser's answer may come after this dialog is gone; the guard is then null and the
    // answer is dropped.
    QPointer<QVAddFolderNameForIgnoreController> guard(this);
    OPXSearchFoldersView::chooseFolder(this, [guard](const QString &path) {
        if (guard)
            guard->folderChosen(path);
    });
    m_openPanelButton->setDown(false);
}

// A refused folder leaves both the text field and the stored value unchanged.
void QVAddFolderNameForIgnoreController::folderChosen(const QString &path)
{
    if (const tw::OptionalError error = OPXSearchFoldersList::validateFolder(path)) {
        OPXSearchFoldersView::presentError(this, error->localizedDescription,
                                           error->userInfo.value(QStringLiteral("NSLocalizedFailureReason")).toString());
        return;
    }
    setValueOfFolderNameForIgnore(path);
}
