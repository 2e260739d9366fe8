#include "Classes/Plugins/Shredder/ui/OPXShredderOpenPanel.h"

#include "Platform/Foundation/StringTable.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include <algorithm>
#include <memory>

namespace ShredderPlugin {
namespace {

ItemsChooser &chooserOverride()
{
    static ItemsChooser chooser;
    return chooser;
}

// Whether the file-name field names this folder: typing a folder's name
// selects it in the list as well, and Open then goes into it, as in every
// open panel. A folder picked in the list leaves the field as it was (the
// panel puts only files' names there), so Open takes it.
bool namesFolderTyped(QFileDialog *dialog, const QString &path)
{
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    const QString typed = name ? name->text().trimmed() : QString();
    if (typed.isEmpty() || !QFileInfo(path).isDir())
        return false;
    return QDir::cleanPath(dialog->directory().absoluteFilePath(typed)) == QDir::cleanPath(path);
}

// The entries selected in the folder the panel shows, in the panel's order:
// exactly what the user picked, files and folders alike. Only when nothing is
// selected do the names typed in the file-name field count (resolved in that
// folder); a name that names nothing is dropped, and so is the folder shown
// or one above it ("." or ".."): a choice of files never becomes their folder.
QStringList chosenPaths(QFileDialog *dialog)
{
    QStringList paths;
    const auto add = [&paths](const QString &path) {
        if (!path.isEmpty() && QFileInfo::exists(path) && !paths.contains(path))
            paths.append(path);
    };
    auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
    if (view && view->selectionModel()) {
        QModelIndexList rows = view->selectionModel()->selectedRows();
        std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
        for (const QModelIndex &index : std::as_const(rows)) {
            if (index.parent() == view->rootIndex())
                add(index.data(QFileSystemModel::FilePathRole).toString());
        }
    }
    if (!paths.isEmpty())
        return paths;
    const QString folder = QDir::cleanPath(dialog->directory().absolutePath());
    for (const QString &typed : dialog->selectedFiles()) {
        const QString path = QDir::cleanPath(QFileInfo(typed).absoluteFilePath());
        if (path != folder && !folder.startsWith(path + QLatin1Char('/')) && path != QStringLiteral("/"))
            add(path);
    }
    return paths;
}

// Qt's own panel picks either files or one folder; here its views allow an
// extended selection and Open takes whatever is selected, folders included.
// A double click on a file accepts the panel the dialog's own way; both ends
// hand over the same chosen paths.
void runPanel(QWidget *parent, PathsChosen chosen)
{
    auto *dialog = new QFileDialog(parent ? parent->window() : nullptr);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setLabelText(QFileDialog::Accept, tw::localizedString(QStringLiteral("Open")));
    for (QAbstractItemView *view : dialog->findChildren<QAbstractItemView *>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto taken = std::make_shared<QStringList>();
    if (auto *buttons = dialog->findChild<QDialogButtonBox *>()) {
        QObject::disconnect(buttons, &QDialogButtonBox::accepted, dialog, nullptr);
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, taken] {
            const QStringList paths = chosenPaths(dialog);
            if (paths.size() == 1 && namesFolderTyped(dialog, paths.first())) {
                dialog->setDirectory(paths.first());
                if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    name->clear();
                return;
            }
            *taken = paths;
            if (!taken->isEmpty())
                static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        });
    }
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, taken, chosen](int result) {
        if (result != QDialog::Accepted)
            return;
        if (taken->isEmpty())
            *taken = chosenPaths(dialog);
        if (chosen && !taken->isEmpty())
            chosen(*taken);
    });
    dialog->open();
}

} // namespace

void presentOpenPanel(QWidget *parent, PathsChosen chosen)
{
    if (chooserOverride()) {
        chooserOverride()(parent, std::move(chosen));
        return;
    }
    runPanel(parent, std::move(chosen));
}

void setItemsChooser(ItemsChooser chooser)
{
    chooserOverride() = std::move(chooser);
}

} // namespace ShredderPlugin
