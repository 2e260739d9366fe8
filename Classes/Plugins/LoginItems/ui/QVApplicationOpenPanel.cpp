/*
 * Runs a file dialog in which both the Open button and entering a bundle folder end in
 * chooseBundle(). That method validates the path, then either shows a warning over the panel or
 * emits fileSelected and closes. chooseApplication() is the way in: it hands over to an installed
 * chooser if there is one, and otherwise opens the panel without blocking and passes the path on
 * through the signal.
 */
#include "Classes/Plugins/LoginItems/ui/QVApplicationOpenPanel.h"

#include "Classes/Plugins/LoginItems/QVApplicationPicker.h"
#include "Platform/Foundation/SearchPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace {
QVApplicationOpenPanel::Chooser &installedChooser()
{
    static QVApplicationOpenPanel::Chooser chooser;
    return chooser;
}
} // namespace

QVApplicationOpenPanel::QVApplicationOpenPanel(QWidget *parent)
    : QFileDialog(parent)
{
    setOption(QFileDialog::DontUseNativeDialog, true);
    // Links stay links in the result, so validate() can refuse them; resolved, they would pass as
    // their targets.
    setOption(QFileDialog::DontResolveSymlinks, true);
    // Files too: a desktop entry or a program is an application here.
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setDirectory(startDirectory());
    // Opening a bundle chooses it rather than browsing into it.
    connect(this, &QFileDialog::directoryEntered, this, [this](const QString &path) {
        if (path.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive)) {
            // Goes back to the parent folder first, so that a refused bundle leaves the panel
            // showing the folder it lies in.
            setDirectory(QFileInfo(path).absolutePath());
            chooseBundle(path);
        }
    });
}

QString QVApplicationOpenPanel::startDirectory()
{
    const QString applications = tw::rootPath(QStringLiteral("/Applications"));
    return QFileInfo(applications).isDir() ? applications : tw::homeDirectory();
}

void QVApplicationOpenPanel::setChooser(Chooser chooser)
{
    installedChooser() = std::move(chooser);
}

void QVApplicationOpenPanel::chooseApplication(QWidget *parent, Completion done)
{
    if (installedChooser()) {
        // The chooser's answer passes the same validation as a choice in the panel, but a refused
        // path is dropped without a message.
        installedChooser()(parent, [done](const QString &path) {
            if (!path.isEmpty() && !QVApplicationPicker::validate(path))
                done(path);
        });
        return;
    }
    auto *panel = new QVApplicationOpenPanel(parent ? parent->window() : nullptr);
    // No pointer to the panel is kept: closing it deletes it, and the connection below goes with
    // it.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    connect(panel, &QFileDialog::fileSelected, panel, [done](const QString &path) { done(path); });
    panel->open();
}

void QVApplicationOpenPanel::accept()
{
    // The base accept() is not called, since it would emit fileSelected itself, without the
    // validation.
    const QStringList files = selectedFiles();
    if (files.isEmpty())
        return;
    chooseBundle(files.constFirst());
}

void QVApplicationOpenPanel::chooseBundle(const QString &path)
{
    if (m_finished)
        return;
    // The box opens without blocking and m_finished stays false, so the user can choose again once
    // it is closed.
    if (const auto error = QVApplicationPicker::validate(path)) {
        auto *box = new QMessageBox(QMessageBox::Warning, error->localizedDescription,
                                    error->localizedDescription, QMessageBox::Ok, this);
        box->setInformativeText(error->userInfo.value(QStringLiteral("NSLocalizedFailureReason")).toString());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->open();
        return;
    }
    // Set before the signal goes out, so a further call made while it is handled returns at once
    // and the completion runs only once.
    m_finished = true;
    // fileSelected carries the path itself, not what the line edit holds.
    setResult(QDialog::Accepted);
    emit fileSelected(QDir::cleanPath(path));
    done(QDialog::Accepted);
}
