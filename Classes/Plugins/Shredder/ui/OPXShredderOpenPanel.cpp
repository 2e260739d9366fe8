#include "Classes/Plugins/Shredder/ui/OPXShredderOpenPanel.h"

#include "Platform/Foundation/StringTable.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

namespace ShredderPlugin {
namespace {

ItemsChooser &chooserOverride()
{
    static ItemsChooser chooser;
    return chooser;
}

// Qt's own panel picks either files or one folder; here its views allow an
// extended selection and Open takes whatever is selected, folders included.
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
    if (auto *buttons = dialog->findChild<QDialogButtonBox *>()) {
        QObject::disconnect(buttons, &QDialogButtonBox::accepted, dialog, nullptr);
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, chosen] {
            QStringList paths;
            for (const QString &path : dialog->selectedFiles()) {
                if (QFileInfo::exists(path) && !paths.contains(path))
                    paths.append(path);
            }
            if (paths.isEmpty())
                return;
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
            if (chosen)
                chosen(paths);
        });
    }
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
