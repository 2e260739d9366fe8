/*
 * Asks for a profile name and ends with 1 once the name is accepted, or with 0 on Cancel.
 * importProfileObjectsArray() must supply the known profiles before each opening, since
 * isNewProfileName() checks against that list. A name already taken goes through the replace
 * question, which answers asynchronously through a callback. The sheet itself replaces nothing:
 * the caller gets 1 in both cases and reads profileName().
 */
#include "Classes/Plugins/Battery/ui/QVProfileSaveNameWindowController.h"

#include "Common/LUNRegularExpressionAdditions.h"
#include "Platform/Foundation/StringTable.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/QVAlertFactory.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QVProfileSaveNameWindowController::QVProfileSaveNameWindowController(QWidget *parent)
    : QDialog(parent)
    , m_field(new QLineEdit(this))
{
    setWindowTitle(tw::localizedString(QStringLiteral("Profile name")));
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tw::localizedString(QStringLiteral("Profile name")), this));
    layout->addWidget(m_field);
    auto *buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(tw::localizedString(QStringLiteral("OK")), QDialogButtonBox::AcceptRole);
    auto *cancel = buttons->addButton(tw::localizedString(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    // The field starts empty, so OK starts disabled; from here on textChanged keeps it in step
    // with the name rule.
    m_ok->setEnabled(false);
    m_ok->setDefault(true);
    connect(m_field, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_ok->setEnabled(isCorrectProfileName(text)); });
    connect(m_ok, &QPushButton::clicked, this, &QVProfileSaveNameWindowController::okButtonPressed);
    connect(cancel, &QPushButton::clicked, this, &QVProfileSaveNameWindowController::cancelButtonPressed);
    // Default question; setReplaceQuestion() can put another in its place, for instance one that
    // answers without showing an alert.
    m_replaceQuestion = [this](const QString &name, std::function<void(int)> done) {
        Q_UNUSED(this);
        QVAlertFactory::alertAccountProfileIsAlreadyExists(name, std::move(done));
    };
}

bool QVProfileSaveNameWindowController::isCorrectProfileName(const QString &text)
{
    return lun_isMatchedByRegex(text, QStringLiteral("[A-z0-9]"));
}

void QVProfileSaveNameWindowController::importProfileObjectsArray(const QVProfileList &profiles)
{
    m_profiles = profiles;
    m_field->clear();
}

QString QVProfileSaveNameWindowController::profileName() const
{
    return m_field->text();
}

// The comparison is exact and case-sensitive, so "Home" and "home" count as two names. With an
// empty list each name is new. The list must hold no null pointers.
bool QVProfileSaveNameWindowController::isNewProfileName() const
{
    const QString name = profileName();
    return std::none_of(m_profiles.cbegin(), m_profiles.cend(),
                        [&](const auto &p) { return p->profileName() == name; });
}

void QVProfileSaveNameWindowController::okButtonPressed()
{
    // This method is public and can be called without the button, so the rule is checked again
    // here.
    if (!isCorrectProfileName(profileName()))
        return;
    if (isNewProfileName()) {
        done(1);
        return;
    }
    // The answer may come after the sheet has been deleted; the guarded pointer then turns the
    // callback into a no-op.
    QPointer<QVProfileSaveNameWindowController> self(this);
    m_replaceQuestion(profileName(), [self](int returnCode) {
        if (self)
            self->allertDidEnd(returnCode);
    });
}

// Any answer but the first button leaves the sheet open with the typed name, ready to be changed.
void QVProfileSaveNameWindowController::allertDidEnd(int returnCode)
{
    if (returnCode == OPXAlertFirstButtonReturn)
        done(1);
}

void QVProfileSaveNameWindowController::cancelButtonPressed()
{
    done(0);
}
