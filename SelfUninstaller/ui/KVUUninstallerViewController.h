#pragma once
// The self-uninstaller's window content, laid out in code: the product's
// name, a subtitle, "Keep user data", "Cancel" and "Uninstall" and a busy
// indicator. "Uninstall" disables the controls and runs the flow; an error
// enables them again and is shown, a dismissed prompt (-60006) too, whose
// sentence says that nothing was removed and what to do; success opens the
// farewell page and quits, after a closing message when kept user data holds
// folders only an administrator can remove. While "Keep user data" is off
// and the user has restore points, the subtitle also says that they will be
// deleted, how many and how large (counted when the window is made), and
// that "Keep user data" keeps them. The subtitle then names the user's files
// whose lines the uninstall takes out (userLinesText, read when the window is
// made), and the closing message the files it edited and those it could not.
// Main thread.

#include "SelfUninstaller/KVURestorePoints.h"
#include "SelfUninstaller/LUNUninstaller.h"

#include <QUrl>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

class KVUUninstallerViewController : public QWidget {
    Q_OBJECT
public:
    explicit KVUUninstallerViewController(std::shared_ptr<KVUPrivilegedLauncher> launcher = {}, QWidget *parent = nullptr);

    bool keepsUserData() const;
    void setEnabled(bool enabled);
    void uninstall();
    void close();
    void layout();
    static QUrl uninstallURL();
    // What an error shows: its description, then what the removal tool or
    // the launcher said about it, when anything.
    static QString errorText(const tw::Error &error);
    // The closing message for kept folders the user cannot remove: which
    // they are and the commands that remove them.
    static QString closingText(const QStringList &unremovableKeptFolders);
    // The subtitle: what the uninstall removes, and the restore points it
    // deletes unless user data is kept; with it kept, that the settings and
    // data stay.
    static QString questionText(const KVURestorePoints &points, bool keepsUserData, const KVUUserLines &lines = {});
    // The sentences naming the lists of file types' applications and the
    // autostart entries whose lines go (`made` false) or went, each list
    // with the file types whose lines change, and each file that cannot be
    // edited, with why. Empty for none.
    static QString userLinesText(const KVUUserLines &lines, bool made);

    LUNUninstaller *uninstaller() const { return m_uninstaller; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *uninstallButton() const { return m_uninstall; }
    QCheckBox *keepCheckBox() const { return m_keep; }
    QProgressBar *indicator() const { return m_indicator; }
    QLabel *subtitleLabel() const { return m_subtitle; }

    // Tests: how errors and the closing message are shown, pages opened and
    // the application ended.
    std::function<void(const tw::Error &)> presentError;
    std::function<void(const QString &)> presentMessage;
    // Opens the farewell page; false when no browser opened it.
    std::function<bool(const QUrl &)> openURL;
    std::function<void()> terminate;

private:
    void didFinish(std::optional<tw::Error> error);
    // Shows questionText() and makes room for it, moving what lies below.
    void updateQuestion();

    LUNUninstaller *m_uninstaller;
    QLabel *m_title;
    QLabel *m_subtitle;
    QCheckBox *m_keep;
    QPushButton *m_cancel;
    QPushButton *m_uninstall;
    QProgressBar *m_indicator;
    KVURestorePoints m_restorePoints;
    KVUUserLines m_userLines;
};
