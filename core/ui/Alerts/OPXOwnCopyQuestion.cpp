/*
 * Tries a change, asks the user if a link is in the way, and tries once more with permission. Each
 * path that reaches an answer ends in one call of done.
 */
#include "core/ui/Alerts/OPXOwnCopyQuestion.h"

#include "Platform/Foundation/StringTable.h"
#include "core/ui/Alerts/QVAlertFactory.h"

namespace OPXOwnCopyQuestion {

QString title()
{
    return tw::localizedString(QStringLiteral("Put your own copy in place of the link?"));
}

QString informativeText(const QString &reason)
{
    // Only the fixed part is translated here; reason is shown as given.
    return reason + QLatin1Char(' ')
        + tw::localizedString(QStringLiteral("Tidewell can put your own copy, with this change, in place of the link; "
                                             "what the link leads to stays as it is. Otherwise nothing is changed."));
}

void run(const Apply &apply, const Done &done)
{
    tw::UserFileChange change;
    const bool made = apply(change);
    if (made || !change.needsOwnCopy) {
        done(made, made ? QString() : change.reason);
        return;
    }
    // Captures copies, since the answer may come after run() has returned.
    QVAlertFactory::alertForMainAppWindowWithTitle(title(), informativeText(change.reason), [apply, done](int answer) {
        if (answer != OPXAlertFirstButtonReturn) {
            done(false, QString());
            return;
        }
        // A fresh change, so the reason reported belongs to the second attempt, which asks no
        // further question.
        tw::UserFileChange allowed;
        allowed.ownCopyAllowed = true;
        const bool made = apply(allowed);
        done(made, made ? QString() : allowed.reason);
    });
}

} // namespace OPXOwnCopyQuestion
