#pragma once
// The sheet in which the user types a name to ignore, or picks a folder (its
// full path becomes the entry). OK with an empty field counts as Cancel; the
// sheet ends with result 1 for OK and -1 for Cancel. A picked folder must be a
// folder on a local disk and not a link; anything else is refused with the
// "OPXErrorDomain" 101 message and the entry is kept. Main thread.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class QVAddFolderNameForIgnoreController : public QDialog {
    Q_OBJECT
public:
    explicit QVAddFolderNameForIgnoreController(QWidget *parent = nullptr);

    QString folderNameForIgnore() const { return m_folderNameForIgnore; }
    void setValueOfFolderNameForIgnore(const QString &value);

    void ok();
    void cancel();
    // The folder button: the chooser (starting at "/"), then the checks.
    void openPanelToSelectFolderForIgnore();
    // A folder chosen in the panel.
    void folderChosen(const QString &path);

    QLineEdit *folderNameForIgnoreTextField() const { return m_textField; }
    QPushButton *openPanelButton() const { return m_openPanelButton; }
    QPushButton *okayButton() const { return m_okayButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QLabel *label() const { return m_label; }

private:
    QString m_folderNameForIgnore;
    QLabel *m_label = nullptr;
    QLineEdit *m_textField = nullptr;
    QPushButton *m_openPanelButton = nullptr;
    QPushButton *m_okayButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
