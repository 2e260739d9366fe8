/*
 * Builds the application's alerts. The QVAlertFactory builders look up their texts, add buttons in
 * the order that fixes the return codes, apply changes such as the logo, and hand the alert to
 * OPXAlertPresenter last, so the sheet opens complete. Its parent is the registered main window or
 * the active window, looked up at the time of the call. removalConfirmation() stops before the
 * presenter and gives the alert to its caller. The OPXAlertInterface functions work on the alert's
 * child widgets and do nothing for a null alert.
 */
#include "core/ui/Alerts/QVAlertFactory.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertText.h"

namespace {

// A QPointer turns null when its window is destroyed, so mainWindow() then falls back to the
// active window instead of using a dangling pointer.
QPointer<QWidget> &registeredMainWindow()
{
    static QPointer<QWidget> window;
    return window;
}

// Keeps the user from dismissing an alert that has no visible button.
class UndismissableFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            return true;
        if (event->type() == QEvent::Close) {
            // A close event starts out accepted, and Qt looks at that flag after the filter
            // returns; without ignore() the alert would close although the event was filtered.
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The alert gets no parent here, so the builder must pass it on to the presenter. Both texts are
// looked up at this point: callers give keys, not finished text.
OPXAlert *makeAlert(const QString &messageKey, const QString &informativeKey, OPXAlert::Style style)
{
    auto *alert = new OPXAlert;
    alert->setMessageText(opxAlertText(messageKey));
    alert->setInformativeText(opxAlertText(informativeKey));
    alert->setAlertStyle(style);
    return alert;
}

QLabel *iconLabel(OPXAlert *alert)
{
    // This is the object name QMessageBox gives its icon label. The result is null when the alert
    // has no such child, so callers check it.
    return alert->findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label"));
}

// Puts `image` into `label`, 30 points larger than the icon it replaces.
// Answers the side of the replaced icon.
int enlargeIcon(QLabel *label, const QPixmap &image)
{
    const QPixmap old = label->pixmap();
    // The pixmap is measured in device pixels and divided by its device pixel ratio: 128 pixels at
    // ratio 2 give a side of 64 and a new label of 94. Without an old icon the side counts as 32,
    // so the label becomes 62.
    const int side = old.isNull() ? 32 : qMax(old.width(), old.height()) / qMax(1, int(old.devicePixelRatio()));
    const int enlarged = side + 30;
    // A null image clears the label, which still takes the enlarged size.
    label->setPixmap(image.isNull() ? image
                                    : image.scaled(enlarged, enlarged, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    label->setFixedSize(enlarged, enlarged);
    return side;
}

} // namespace

void QVAlertFactory::setMainWindow(QWidget *window)
{
    registeredMainWindow() = window;
}

QWidget *QVAlertFactory::mainWindow()
{
    if (QWidget *window = registeredMainWindow())
        return window;
    return QApplication::activeWindow();
}

QWidget *QVAlertFactory::keyWindow()
{
    return QApplication::activeWindow();
}

QPixmap QVAlertFactory::logoImage()
{
    QPixmap logo(QStringLiteral(":/images/Pellamy-Logo.icns"));
    // When the resource can't be loaded, the application icon is used; if that is empty too, the
    // result is a null pixmap and enlargeIcon() clears the label.
    if (logo.isNull())
        logo = QApplication::windowIcon().pixmap(64, 64);
    return logo;
}

OPXAlert *QVAlertFactory::alertForMainAppWindowWithTitle(const QString &messageText, const QString &informativeText,
                                                         OPXAlertStyle style)
{
    OPXAlert *alert = makeAlert(messageText, informativeText, style);
    alert->addButtonWithTitle(QStringLiteral("OK"));
    OPXAlertPresenter::beginSheet(alert, mainWindow());
    return alert;
}

OPXAlert *QVAlertFactory::alertForMainAppWindowWithTitle(const QString &messageText, const QString &informativeText,
                                                         Completion completion, OPXAlertStyle style)
{
    OPXAlert *alert = makeAlert(messageText, informativeText, style);
    alert->addButtonWithTitle(QStringLiteral("OK"));
    alert->addButtonWithTitle(QStringLiteral("Cancel"));
    OPXAlertPresenter::beginSheet(alert, mainWindow(), std::move(completion));
    return alert;
}

OPXAlert *QVAlertFactory::alertForRequestAnimationWithTitle(const QString &messageText,
                                                            const QString &informativeText)
{
    OPXAlert *alert = makeAlert(messageText, informativeText, OPXAlert::Style::Informational);
    // A message box shows "OK" when it has no button at all, so keep one and hide it.
    alert->addButtonWithTitle(QStringLiteral("OK"));
    alert->setEscapeButton(static_cast<QAbstractButton *>(nullptr));
    // The filter is a child of the alert and is deleted with it.
    alert->installEventFilter(new UndismissableFilter(alert));
    // Hiding the button explicitly before the sheet begins lasts, because showing a parent doesn't
    // show children hidden this way.
    OPXAlertInterface::setHiddenButtons(alert, true);
    OPXAlertInterface::setProgressIndicatorAndNewImage(alert, logoImage());
    OPXAlertPresenter::beginSheet(alert, keyWindow());
    return alert;
}

OPXAlert *QVAlertFactory::antiTheftServerResponseAlertWithTitle(const QString &messageText,
                                                                const QString &informativeText)
{
    OPXAlert *alert = makeAlert(messageText, informativeText, OPXAlert::Style::Informational);
    alert->addButtonWithTitle(QStringLiteral("OK"));
    OPXAlertInterface::setNewImage(alert, logoImage());
    OPXAlertPresenter::beginSheet(alert, mainWindow());
    return alert;
}

OPXAlert *QVAlertFactory::alertAccountProfileIsAlreadyExists(const QString &profileName, Completion completion)
{
    auto *alert = new OPXAlert;
    alert->addButtonWithTitle(QStringLiteral("Replace"));
    alert->addButtonWithTitle(QStringLiteral("Cancel"));
    // The format is looked up first and the name put in afterwards, so the name itself is not
    // treated as a key.
    alert->setMessageText(opxAlertFormat(opxAlertText(QStringLiteral("profileIsAlreadyExists.messageText")), profileName));
    alert->setInformativeText(opxAlertText(QStringLiteral("profileIsAlreadyExists.informativeText")));
    alert->setAlertStyle(OPXAlert::Style::Question);
    OPXAlertPresenter::beginSheet(alert, keyWindow(), std::move(completion));
    return alert;
}

OPXAlert *QVAlertFactory::alertAccountDeleteCheckedProfiles(Completion completion, bool isOneProfile)
{
    auto *alert = new OPXAlert;
    // "No" comes first and so has the first return code; unlike in the Replace alert, a completion
    // must not take that code as consent.
    alert->addButtonWithTitle(QStringLiteral("No"));
    alert->addButtonWithTitle(QStringLiteral("Yes"));
    alert->setMessageText(opxAlertText(QStringLiteral("deleteAccountProfile.messageText")));
    alert->setInformativeText(opxAlertText(isOneProfile ? QStringLiteral("deleteAccountProfile.informativeText")
                                                        : QStringLiteral("deleteAccountProfiles.informativeText")));
    alert->setAlertStyle(OPXAlert::Style::Question);
    OPXAlertPresenter::beginSheet(alert, keyWindow(), std::move(completion));
    return alert;
}

OPXAlert *QVAlertFactory::alertAccountProfileWithTheSameNameIsAlreadyExists(const QString &profileName,
                                                                           Completion completion)
{
    auto *alert = new OPXAlert;
    alert->addButtonWithTitle(QStringLiteral("OK"));
    alert->setMessageText(
        opxAlertFormat(opxAlertText(QStringLiteral("profileWithTheSameNameIsAlreadyExists.messageText")), profileName));
    alert->setInformativeText(opxAlertText(QStringLiteral("profileWithTheSameNameIsAlreadyExists.informativeText")));
    alert->setAlertStyle(OPXAlert::Style::Warning);
    OPXAlertPresenter::beginSheet(alert, keyWindow(), std::move(completion));
    return alert;
}

std::unique_ptr<OPXAlert> removalConfirmation(bool showsSuppressionButton)
{
    // Nothing is shown yet, so the unique_ptr keeps the alert until the caller runs or drops it.
    auto alert = std::make_unique<OPXAlert>();
    alert->setMessageText(opxAlertText(QStringLiteral("Are you sure you want to remove all checked items?")));
    alert->setInformativeText(opxAlertText(QStringLiteral("All checked files and folders will be removed.")));
    alert->setAlertStyle(OPXAlert::Style::Question);
    alert->addButtonWithTitle(QStringLiteral("OK"));
    alert->addButtonWithTitle(QStringLiteral("Cancel"));
    alert->setShowsSuppressionButton(showsSuppressionButton);
    return alert;
}

namespace OPXAlertInterface {

void setHiddenButtons(OPXAlert *alert, bool hidden)
{
    if (!alert)
        return;
    for (QAbstractButton *button : alert->findChildren<QAbstractButton *>()) {
        // The suppression box is an abstract button as well, and keeps its own visibility.
        if (button == static_cast<QAbstractButton *>(alert->checkBox()))
            continue;
        button->setHidden(hidden);
    }
}

void setNewImage(OPXAlert *alert, const QPixmap &image)
{
    if (!alert)
        return;
    // The icon now in the label sets the size, so a second call enlarges the already enlarged
    // image again.
    if (QLabel *label = iconLabel(alert))
        enlargeIcon(label, image);
}

void setProgressIndicatorAndNewImage(OPXAlert *alert, const QPixmap &image)
{
    if (!alert)
        return;
    QLabel *label = iconLabel(alert);
    if (!label)
        return;
    const int side = enlargeIcon(label, image);
    // Over the old icon's lower left part: 17 points in and 15 points up.
    auto *spinner = new QProgressBar(label);
    spinner->setObjectName(QStringLiteral("OPXAlertSpinner"));
    // A range of 0 to 0 makes the bar a busy indicator that runs without a value.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setGeometry(15 + 17, side - 15 - 30, 30, 30);
    spinner->show();
}

} // namespace OPXAlertInterface
