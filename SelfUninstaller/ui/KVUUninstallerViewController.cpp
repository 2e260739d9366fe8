/*
 * Builds the uninstaller's window and ties it to a LUNUninstaller. A click on the uninstall button
 * locks the controls, passes on the checkbox's state and starts the run; didFinish then either
 * unlocks them and shows the error, or shows what is left to say, opens the farewell page and
 * quits. Restore points and user lines are read once, at construction, and updateQuestion reuses
 * them each time the checkbox changes. The text builders are static and work from their arguments
 * alone. Messages, the page and quitting go through replaceable function members, and an empty one
 * is skipped.
 */
#include "SelfUninstaller/ui/KVUUninstallerViewController.h"

#include "Common/LUNByteCountFormatter.h"
#include "Common/LUNServerUtil.h"
#include "Common/LUNUtil.h"
#include "core/KZPPathController.h"
#include "core/OPXConstants.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/StringTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

namespace {
QString text(const QString &key)
{
    return tw::Bundle::mainBundle().localizedString(key);
}
QString bundleName()
{
    const QString name = tw::Bundle::mainBundle().objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString();
    // A bundle without a name, or with an empty one, falls back to the constant, so the title is
    // not taken from an empty value.
    return name.isEmpty() ? kOPXUninstallerApplicationName : name;
}
// The path as one word for a POSIX shell.
QString shellQuoted(const QString &path)
{
    // Nothing can be escaped inside single quotes, so each quote in the path closes the string,
    // adds an escaped quote and opens it again: it's becomes 'it'\''s'. The copy is needed because
    // replace edits in place.
    QString quoted = path;
    return QLatin1Char('\'') + quoted.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
}
} // namespace

KVUUninstallerViewController::KVUUninstallerViewController(std::shared_ptr<KVUPrivilegedLauncher> launcher, QWidget *parent)
    : QWidget(parent), m_uninstaller(new LUNUninstaller(std::move(launcher), this)), m_title(new QLabel(this)),
      m_subtitle(new QLabel(this)), m_keep(new QCheckBox(this)), m_cancel(new QPushButton(this)),
      m_uninstall(new QPushButton(this)), m_indicator(new QProgressBar(this)),
      m_restorePoints(KVURestorePoints::current()), m_userLines(LUNUninstaller::userLinesGoing())
{
    presentError = [this](const tw::Error &error) { QMessageBox::warning(this, bundleName(), errorText(error)); };
    presentMessage = [this](const QString &message) { QMessageBox::information(this, bundleName(), message); };
    openURL = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    terminate = [] { QCoreApplication::quit(); };

    resize(480, 200);
    setWindowTitle(bundleName());
    QFont big = m_title->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    m_title->setFont(big);
    m_title->setText(bundleName());
    m_title->setGeometry(24, 20, 432, 32);
    m_subtitle->setWordWrap(true);
    m_subtitle->setGeometry(24, 58, 432, 48);
    m_keep->setText(text(QStringLiteral("Keep user data")));
    m_keep->setGeometry(24, 112, 432, 22);
    m_cancel->setText(text(QStringLiteral("Cancel")));
    m_uninstall->setText(text(QStringLiteral("Uninstall")));
    m_uninstall->setDefault(true);
    m_uninstall->setGeometry(356, 150, 100, 30);
    m_cancel->setGeometry(250, 150, 100, 30);
    // Equal minimum and maximum of 0 make Qt show a busy bar without a percentage.
    m_indicator->setRange(0, 0);
    m_indicator->setTextVisible(false);
    m_indicator->resize(24, 24);
    m_indicator->hide();
    connect(m_cancel, &QPushButton::clicked, this, &KVUUninstallerViewController::close);
    connect(m_uninstall, &QPushButton::clicked, this, &KVUUninstallerViewController::uninstall);
    connect(m_uninstaller, &LUNUninstaller::didFinish, this, &KVUUninstallerViewController::didFinish);
    connect(m_keep, &QCheckBox::toggled, this, &KVUUninstallerViewController::updateQuestion);
    // Runs after the geometry above is set, because it measures the subtitle's width and current
    // height. layout() then reads the buttons' y positions as this call left them.
    updateQuestion();
    layout();
}

QString KVUUninstallerViewController::userLinesText(const KVUUserLines &lines, bool made)
{
    QStringList sentences;
    sentences << tw::XdgHandlerStore::changesText(
        lines.lists, lines.listsRefused,
        made ? QStringLiteral("The lines naming the entries Default Apps made were removed from these lists of file "
                              "types' applications: %@.")
             : QStringLiteral("The lines naming the entries Default Apps made go from these lists of file types' "
                              "applications: %@."),
        true, made);
    sentences << tw::XdgHandlerStore::changesText(
        lines.autostart, lines.autostartRefused,
        made ? QStringLiteral("The lines Login Items wrote to hide entries were removed from these autostart entries: %@.")
             : QStringLiteral("The lines Login Items wrote to hide entries go from these autostart entries: %@."),
        false, made);
    // A list with nothing to report is expected to give an empty string; dropping those keeps join
    // from leaving a stray space, and leaves the whole result empty when both are. Callers test
    // for that to decide whether to mention the lines at all.
    sentences.removeAll(QString());
    return sentences.join(QLatin1Char(' '));
}

QString KVUUninstallerViewController::questionText(const KVURestorePoints &points, bool keepsUserData,
                                                   const KVUUserLines &lines)
{
    const QString linesText = userLinesText(lines, false);
    const auto withLines = [&linesText](const QString &question) {
        return linesText.isEmpty() ? question : question + QLatin1Char(' ') + linesText;
    };
    // "Keep user data" keeps the settings and the support folder.
    if (keepsUserData)
        return withLines(text(QStringLiteral("This will remove %@ and its helpers from this computer. Its settings and "
                                             "data (restore points among them) stay."))
                             .replace(QStringLiteral("%@"), kOPXProductName));
    QString question = text(QStringLiteral("MainViewSubtitleFormat")).replace(QStringLiteral("%@"), kOPXProductName);
    // Without restore points the sentence about deleting them is left out, so no count of 0 is
    // shown.
    if (points.count == 0)
        return withLines(question);
    const QString format = LUNUtil::pluralizedString(
        QStringLiteral("RestorePointsDeleted"), quint64(points.count),
        QStringLiteral("It also deletes %@ restore point (%@) holding items that other tools set aside; “%@” keeps it."),
        QStringLiteral("It also deletes %@ restore points (%@) holding items that other tools set aside; “%@” keeps them."));
    // The values follow the order of the placeholders in the English sentences: the count, the
    // size, then the checkbox's own label, localised the same way as on the checkbox.
    return withLines(question + QLatin1Char(' ')
                     + tw::stringWithFormat(format, {QString::number(points.count),
                                                     LUNByteCountFormatter::stringFromByteCount(qint64(points.bytes), 0),
                                                     text(QStringLiteral("Keep user data"))}));
}

void KVUUninstallerViewController::updateQuestion()
{
    m_subtitle->setText(questionText(m_restorePoints, keepsUserData(), m_userLines));
    // The subtitle gets the height its wrapped text needs, but at least the 48 pixels it started
    // with. If the text needs 80, extra is 32: the buttons go from y 150 to 182 and the window
    // grows from 200 to 232. Going back to a short text makes extra -32 and undoes both.
    const int height = std::max(48, m_subtitle->heightForWidth(m_subtitle->width()));
    const int extra = height - m_subtitle->height();
    if (extra == 0)
        return;
    m_subtitle->resize(m_subtitle->width(), height);
    // Each widget placed below the subtitle has to be in this list, or a longer text would run
    // into it.
    for (QWidget *below : {static_cast<QWidget *>(m_keep), static_cast<QWidget *>(m_cancel),
                           static_cast<QWidget *>(m_uninstall), static_cast<QWidget *>(m_indicator)})
        below->move(below->x(), below->y() + extra);
    resize(width(), this->height() + extra);
}

void KVUUninstallerViewController::layout()
{
    // The right edge of the uninstall button stays fixed while both buttons take the width of the
    // wider label plus 12. With a widest hint of 88 both become 100 wide: the right edge is 456,
    // so uninstall starts at 356 and cancel at 256.
    const int right = m_uninstall->x() + m_uninstall->width();
    const int width = std::max(m_uninstall->sizeHint().width(), m_cancel->sizeHint().width()) + 12;
    m_uninstall->resize(width, m_uninstall->height());
    m_cancel->resize(width, m_cancel->height());
    m_uninstall->move(right - width, m_uninstall->y());
    m_cancel->move(m_uninstall->x() - width, m_cancel->y());
    // Sits 3 pixels left of the cancel button and is centred on its height: with buttons 30 high
    // and an indicator of 24, it starts 3 pixels lower than they do.
    m_indicator->move(m_cancel->x() - 3 - m_indicator->width(), m_cancel->y() + (m_cancel->height() - m_indicator->height()) / 2);
}

bool KVUUninstallerViewController::keepsUserData() const
{
    return m_keep->isChecked();
}

// Hides QWidget's function of the same name, which is not virtual: a call through a QWidget
// pointer would not reach this one. The indicator shows exactly while the controls are locked.
void KVUUninstallerViewController::setEnabled(bool enabled)
{
    m_keep->setEnabled(enabled);
    m_cancel->setEnabled(enabled);
    m_uninstall->setEnabled(enabled);
    m_indicator->setVisible(!enabled);
}

void KVUUninstallerViewController::uninstall()
{
    // Locked before the run starts, so a second click cannot start another one. The checkbox's
    // state is handed over before uninstall() for the same reason: the run must begin with the
    // choice that is on screen.
    setEnabled(false);
    m_uninstaller->setKeepsUserData(keepsUserData());
    m_uninstaller->uninstall();
}

// Ends the application through the hook instead of closing the widget as QWidget's own close
// would.
void KVUUninstallerViewController::close()
{
    if (terminate)
        terminate();
}

QString KVUUninstallerViewController::errorText(const tw::Error &error)
{
    // A missing reason reads as an empty string, and then the description stands alone without
    // trailing blank lines.
    const QString reason = error.userInfo.value(kFailureReasonKey).toString();
    return reason.isEmpty() ? error.localizedDescription : error.localizedDescription + QStringLiteral("\n\n") + reason;
}

QString KVUUninstallerViewController::closingText(const QStringList &unremovableKeptFolders)
{
    if (unremovableKeptFolders.isEmpty())
        return {};
    QStringList commands;
    // The "--" ends rm's options, so a folder name cannot be read as one, and the quoting keeps
    // spaces and quotes inside a single argument.
    for (const QString &folder : unremovableKeptFolders)
        commands << QStringLiteral("sudo rm -rf -- ") + shellQuoted(folder);
    // Only the translated sentence goes through arg(). The folders and commands are joined on
    // afterwards, so a "%1" in a folder's name stays as it is.
    return text(QStringLiteral("%1 was uninstalled and your data was kept, with your restore points. These folders in "
                               "it belong to root or to another user, so only an administrator can remove them:"))
               .arg(kOPXProductName)
        + QStringLiteral("\n\n") + unremovableKeptFolders.join(QLatin1Char('\n')) + QStringLiteral("\n\n")
        + text(QStringLiteral("To remove them, an administrator can run in a terminal:")) + QStringLiteral("\n\n")
        + commands.join(QLatin1Char('\n'));
}

QUrl KVUUninstallerViewController::uninstallURL()
{
    return QUrl(KZPPathController::fillURLFormat(KZPPathController::uninstallURLFormat(),
                                                 {kOPXProductCode, LUNServerUtil::userLanguage()}));
}

void KVUUninstallerViewController::didFinish(std::optional<tw::Error> error)
{
    if (error) {
        // Unlocks before the message is shown, and returning without terminate leaves the window
        // open for another try.
        setEnabled(true);
        // A cancelled question too: its sentence says nothing was removed.
        if (presentError)
            presentError(*error);
        return;
    }
    // Both are read from the uninstaller after the run, since they tell what happened, unlike
    // m_userLines, which holds what was expected when the window was made.
    const QStringList kept = m_uninstaller->unremovableKeptFolders();
    const QString lines = userLinesText(m_uninstaller->userLinesChanged(), true);
    if (presentMessage) {
        if (!kept.isEmpty())
            presentMessage(lines.isEmpty() ? closingText(kept) : closingText(kept) + QStringLiteral("\n\n") + lines);
        else if (!lines.isEmpty())
            presentMessage(text(QStringLiteral("%1 was uninstalled from this computer.")).arg(kOPXProductName)
                           + QLatin1Char(' ') + lines);
    }
    // The farewell page says it was done; where no browser opens it, a word
    // here does.
    const bool pageOpened = openURL && openURL(uninstallURL());
    // Shown only if nothing above has told the user about the success: with kept folders or
    // changed lines a message has already appeared, and a second one would repeat it. An empty
    // openURL counts as a page that did not open.
    if (!pageOpened && kept.isEmpty() && lines.isEmpty() && presentMessage)
        presentMessage(text(QStringLiteral("%1 was uninstalled from this computer.")).arg(kOPXProductName));
    // Comes last, so the messages and the page are dealt with before the application is asked to
    // quit.
    if (terminate)
        terminate();
}
