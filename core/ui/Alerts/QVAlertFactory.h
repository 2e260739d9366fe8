#pragma once
// Ready-made alerts. The sheet builders begin their alert at once on the main
// window (the one registered with setMainWindow) or on the application's
// active window; the presenter owns it until it ends. Completions receive the
// return code of the chosen button (OPXAlertFirstButtonReturn, ...).
// Every text is a string-table key. Main thread only.

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"

using OPXAlertStyle = OPXAlert::Style;

class QVAlertFactory {
public:
    using Completion = OPXAlertPresenter::Completion;

    static void setMainWindow(QWidget *window);
    static QWidget *mainWindow();
    static QWidget *keyWindow();

    // "OK"; on the main window. Warning style for a failure (the default),
    // informational for a result.
    static OPXAlert *alertForMainAppWindowWithTitle(const QString &messageText, const QString &informativeText,
                                                    OPXAlertStyle style = OPXAlertStyle::Warning);
    // "OK" then "Cancel"; on the main window. Question style unless the
    // question follows a failure (warning style).
    static OPXAlert *alertForMainAppWindowWithTitle(const QString &messageText, const QString &informativeText,
                                                    Completion completion,
                                                    OPXAlertStyle style = OPXAlertStyle::Question);
    // No visible button and a spinner over the product logo, on the key
    // window. Only the caller ends it, with alert->done(0).
    static OPXAlert *alertForRequestAnimationWithTitle(const QString &messageText, const QString &informativeText);
    // "OK"; the product logo; informational style; on the main window.
    static OPXAlert *antiTheftServerResponseAlertWithTitle(const QString &messageText, const QString &informativeText);
    // "Replace" then "Cancel"; question style; on the key window.
    static OPXAlert *alertAccountProfileIsAlreadyExists(const QString &profileName, Completion completion);
    // "No" then "Yes", so Return answers "No"; question style; on the key window.
    static OPXAlert *alertAccountDeleteCheckedProfiles(Completion completion, bool isOneProfile);
    // "OK"; warning style; on the key window.
    static OPXAlert *alertAccountProfileWithTheSameNameIsAlreadyExists(const QString &profileName,
                                                                      Completion completion);

    // The logo shown by the waiting and server-response alerts.
    static QPixmap logoImage();
};

// The removal question of the cleaning tools, not yet shown: question style,
// "OK" then "Cancel", with the suppression box when `showsSuppressionButton`. The caller
// runs it (OPXAlertPresenter::runModal or beginSheet) and removes only on
// OPXAlertFirstButtonReturn.
std::unique_ptr<OPXAlert> removalConfirmation(bool showsSuppressionButton = true);

// Changes to an alert after it is built.
namespace OPXAlertInterface {
// Hides or shows every button of the alert.
void setHiddenButtons(OPXAlert *alert, bool hidden);
// Replaces the icon by `image`, enlarged by 30 points.
void setNewImage(OPXAlert *alert, const QPixmap &image);
// Same, with a running spinner of 30 by 30 points over the icon.
void setProgressIndicatorAndNewImage(OPXAlert *alert, const QPixmap &image);
} // namespace OPXAlertInterface
