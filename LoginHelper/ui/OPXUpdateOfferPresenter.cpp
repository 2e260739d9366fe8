/*
 * Turns an update controller's signals into message boxes. A found update leads to showOffer, a
 * message to showMessage; both show their box without blocking, and the box deletes itself once
 * closed. The offer also tells the controller when it opens and when it ends.
 */
#include "LoginHelper/ui/OPXUpdateOfferPresenter.h"

#include "LoginHelper/OPXHelperStrings.h"
#include "LoginHelper/OPXUpdatesNotificationController.h"
#include "core/KZPPathController.h"
#include "core/OPXConstants.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

OPXUpdateOfferPresenter::OPXUpdateOfferPresenter(OPXUpdatesNotificationController *controller, QObject *parent)
    : QObject(parent), m_controller(controller)
{
    // The signal's second argument is ignored: the offer appears whichever value it has.
    connect(controller, &OPXUpdatesNotificationController::updateFound, this,
            [this](const OPXUpdateFeedItem &item, bool) { showOffer(item); });
    connect(controller, &OPXUpdatesNotificationController::message, this, &OPXUpdateOfferPresenter::showMessage);
}

void OPXUpdateOfferPresenter::showOffer(const OPXUpdateFeedItem &item)
{
    // A question: download it now or later.
    auto *box = new QMessageBox(QMessageBox::Question, kOPXProductName,
                                OPXHelperLocalizedString(QStringLiteral("Tidewell %@ is available"))
                                    .replace(QStringLiteral("%@"), item.shortVersion.isEmpty() ? item.version : item.shortVersion));
    box->setTextFormat(Qt::PlainText);
    // Escaped so that an angle bracket in the feed's title does not start markup.
    box->setInformativeText(item.title.toHtmlEscaped());
    QPushButton *download = box->addButton(OPXHelperLocalizedString(QStringLiteral("Download")), QMessageBox::AcceptRole);
    box->addButton(OPXHelperLocalizedString(QStringLiteral("Later")), QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Set before the box appears; the finished handler clears it whichever way the box ends.
    m_controller->setOfferOpen(true);
    connect(box, &QMessageBox::finished, this, [this, box, download] {
        m_controller->setOfferOpen(false);
        // Escape and the window's close button count as "Later". The box is still valid here,
        // since Qt deletes it later from the event loop.
        if (box->clickedButton() == download)
            QDesktopServices::openUrl(KZPPathController::downloadPageURL());
    });
    box->show();
    box->raise();
}

void OPXUpdateOfferPresenter::showMessage(const QString &text, bool failure)
{
    auto *box = new QMessageBox(failure ? QMessageBox::Warning : QMessageBox::Information, kOPXProductName, text);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    box->raise();
}
