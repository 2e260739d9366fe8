#pragma once
// The name sheet: a text field, OK (enabled while the name has a character
// of the rule "[A-z0-9]") and Cancel. OK with a name no profile has ends the
// sheet with 1; a name already in the list asks "Replace"/"Cancel" first.
// Cancel ends it with 0. Window-modal; main thread.

#include "Classes/Plugins/Battery/QVProfileObject.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

class QVProfileSaveNameWindowController : public QDialog {
    Q_OBJECT

public:
    // Asks whether to replace the namesake; answers the chosen return code
    // (1000 "Replace", 1001 "Cancel"). The alert factory's by default.
    using ReplaceQuestion = std::function<void(const QString &name, std::function<void(int)> done)>;

    explicit QVProfileSaveNameWindowController(QWidget *parent = nullptr);

    static bool isCorrectProfileName(const QString &text);

    void importProfileObjectsArray(const QVProfileList &profiles);
    QString profileName() const;
    bool isNewProfileName() const;
    void setReplaceQuestion(ReplaceQuestion question) { m_replaceQuestion = std::move(question); }

    QLineEdit *profileNameTextField() const { return m_field; }
    QPushButton *okButton() const { return m_ok; }
    void okButtonPressed();
    void cancelButtonPressed();

private:
    void allertDidEnd(int returnCode);

    QLineEdit *m_field;
    QPushButton *m_ok;
    QVProfileList m_profiles;
    ReplaceQuestion m_replaceQuestion;
};
